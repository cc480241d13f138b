#pragma once
// Where a list's hover tip goes: beside the list, level with the entry it describes, wholly on
// the screen, and never over the list itself (the operator is reading it).

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quor {

// All rectangles in screen coordinates; `screen` is the part of the screen windows may use.
// Tries right of the list, left of it, below it, above it, in that order; when the tip fits in
// none of these places it is pushed onto the screen even if it then covers the list.
QPoint tipTopLeft(const QRect& list, int entryTop, const QSize& tip, const QRect& screen);

} // namespace quor
