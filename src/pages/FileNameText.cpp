/*
 * Turns a file name's raw bytes into display text. Each valid UTF-8 sequence becomes its
 * character. Any other byte shows as itself if it is printable Latin-1, otherwise as a \xHH
 * escape. readableFileName also escapes control characters byte by byte, while readableText keeps
 * them. Every byte appears in some form.
 */
#include "pages/FileNameText.h"

#include <cstdint>

namespace quor {

namespace {

// Length of the valid UTF-8 sequence at the start of `bytes` and its code point; 0 when the
// first byte starts none (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut).
std::size_t utf8Sequence(std::string_view bytes, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    // The lead byte's top bits give the length: 110xxxxx is two bytes, so 0xC3 0xA9 gives (0x03 <<
    // 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // An overlong form such as 0xC0 0x80 decodes to 0, below the two-byte minimum, and is refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(char32_t c)
{
    // The C0 controls, DEL and the C1 controls.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The no-break space and the soft hyphen would read as nothing.
bool isPrintableLatin1(std::uint8_t byte)
{
    return byte > 0xA0 && byte != 0xAD;
}

void appendEscaped(QString& text, std::uint8_t byte)
{
    text += QString::asprintf("\\x%02X", byte);
}

QString render(std::string_view bytes, bool escapeControls)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        std::size_t length = utf8Sequence(bytes, codePoint);
        // A byte that starts no valid sequence takes one position: a lone 0xE9 shows as itself, a
        // lone 0x80 as \x80.
        if (length == 0) {
            const auto byte = static_cast<std::uint8_t>(bytes.front());
            if (isPrintableLatin1(byte))
                text += QChar(byte);
            else
                appendEscaped(text, byte);
            length = 1;
        } else if (escapeControls && isControl(codePoint)) {
            // A tab shows as \x09, and U+0085 as \xC2\x85.
            for (std::size_t i = 0; i < length; ++i)
                appendEscaped(text, static_cast<std::uint8_t>(bytes[i]));
        } else {
            text += QString::fromUcs4(&codePoint, 1);
        }
        bytes.remove_prefix(length);
    }
    return text;
}

} // namespace

QString readableFileName(std::string_view bytes)
{
    return render(bytes, true);
}

QString readableText(std::string_view bytes)
{
    return render(bytes, false);
}

} // namespace quor
