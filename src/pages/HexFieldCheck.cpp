#include "pages/HexFieldCheck.h"

#include "base/HexNumber.h"

#include <QLineEdit>

#include <cctype>

namespace quor {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Optional blanks, an optional "0x", one to eight significant hexadecimal digits (leading
// zeros are free), optional blanks.
bool isPlainHex(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    if (text.substr(pos, 2) == "0x" || text.substr(pos, 2) == "0X")
        pos += 2;
    const std::size_t digitsStart = pos;
    while (pos < text.size() && isHexDigit(text[pos]))
        ++pos;
    const std::string_view digits = text.substr(digitsStart, pos - digitsStart);
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    if (digits.empty() || pos != text.size())
        return false;
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    return firstSignificant == std::string_view::npos || digits.size() - firstSignificant <= 8;
}

} // namespace

HexReading readHexField(std::string_view text)
{
    return {parseHex32(text), isPlainHex(text)};
}

QString hexReadingTip(const HexReading& reading)
{
    const QString value = QString::fromStdString(formatHex32(reading.value));
    if (reading.plain)
        return QStringLiteral("Hexadecimal: saved as ") + value;
    return QStringLiteral("Not a hexadecimal number of 32 bits: it will be saved as ") + value;
}

void markHexField(QLineEdit& box)
{
    const HexReading reading = readHexField(box.text().toStdString());
    box.setToolTip(hexReadingTip(reading));
    const bool malformed = !reading.plain;
    if (box.property("malformedHex").toBool() == malformed && box.property("malformedHex").isValid())
        return;
    box.setProperty("malformedHex", malformed);
    box.setStyleSheet(malformed ? QStringLiteral("QLineEdit { border: 2px solid #d00000; }") : QString());
}

} // namespace quor
