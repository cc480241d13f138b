#pragma once
// File names as the file system holds them: bytes, not text. Names from disks written by other
// systems are often not valid UTF-8; the lists keep the bytes for opening and storing, and show
// a rendering an operator can read.

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace quor {

// Valid UTF-8 reads as itself. A byte that starts no valid sequence reads as its Latin-1
// character when that is printable (0xA1-0xFF but the soft hyphen, the usual case for names
// from older systems), otherwise as "\xNN"; control characters read as "\xNN" too.
QString readableFileName(std::string_view bytes);

// A text that may carry file names, such as a status text: valid UTF-8 reads as itself, line
// breaks and tabs included; only bytes that start no valid sequence are rendered as above.
QString readableText(std::string_view bytes);

inline QByteArray fileNameBytes(const std::string& name)
{
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

inline std::string fileNameString(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace quor
