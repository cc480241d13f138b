#include "pages/TipPlacement.h"

#include <algorithm>
#include <array>

namespace quor {

namespace {

// Keeps [start, start + length) inside [low, high]; a span longer than the range starts at low.
int clampSpan(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

} // namespace

QPoint tipTopLeft(const QRect& list, int entryTop, const QSize& tip, const QRect& screen)
{
    const int besideY = clampSpan(entryTop, tip.height(), screen.top(), screen.bottom());
    const int alongX = clampSpan(list.left(), tip.width(), screen.left(), screen.right());
    const std::array<QPoint, 4> candidates = {
        QPoint(list.right() + 2, besideY),
        QPoint(list.left() - tip.width() - 1, besideY),
        QPoint(alongX, list.bottom() + 2),
        QPoint(alongX, list.top() - tip.height() - 1),
    };
    for (const QPoint& place : candidates)
        if (screen.contains(QRect(place, tip)))
            return place;
    return {clampSpan(list.right() + 2, tip.width(), screen.left(), screen.right()), besideY};
}

} // namespace quor
