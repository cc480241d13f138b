#pragma once
// Fitting a status text into the width of the status line. Status texts name a file and say
// what happened to it ("While parsing <path>, at line 3, parse error", "Fails to open <name>");
// when the text is too long, the file's path or name is shortened in its middle and the words
// around it, the reason above all, stay whole.

#include <QString>

class QFontMetrics;

namespace quor {

// The text as it fits `width` pixels: unchanged when it fits; otherwise with "…" in the middle
// of the path's folders (the path runs from the first "/" that starts a word to the next ", "
// or the end), then of the whole path, or, without a path, of the longest word; the middle of
// the whole text only when that is not enough.
QString elideStatusText(const QString& text, const QFontMetrics& metrics, int width);

} // namespace quor
