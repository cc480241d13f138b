#include "app/StatusElision.h"

#include <QFontMetrics>
#include <QStringList>

namespace quor {

namespace {

struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The path the text names: from the first "/" at the start of a word to the next ", ".
Span pathSpan(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('/') || (i > 0 && text.at(i - 1) != QLatin1Char(' ')))
            continue;
        const qsizetype end = text.indexOf(QStringLiteral(", "), i);
        return {i, (end < 0 ? text.size() : end) - i};
    }
    return {};
}

// Without a path, the longest word is the file's name: the other words are plain English.
Span longestWord(const QString& text)
{
    Span longest;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char(' '), start);
        if (end < 0)
            end = text.size();
        if (end - start > longest.length)
            longest = {start, end - start};
        start = end + 1;
    }
    return longest;
}

bool fits(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.horizontalAdvance(text) <= width;
}

// The text with only the span shortened, or an empty text when even "…" in its place is too
// wide.
QString elideSpan(const QString& text, Span span, const QFontMetrics& metrics, int width)
{
    if (span.length < 2)
        return {};
    const QString head = text.left(span.start);
    const QString tail = text.mid(span.start + span.length);
    const QString middle = text.mid(span.start, span.length);
    // Widths of the pieces do not add up exactly (kerning); shrink until the whole fits.
    for (int room = width - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail); room > 0; room -= 2) {
        const QString shortened = metrics.elidedText(middle, Qt::ElideMiddle, room);
        if (shortened.isEmpty())
            return {};
        const QString candidate = head + shortened + tail;
        if (fits(candidate, metrics, width))
            return candidate;
    }
    return {};
}

// The folders of a path: all of it up to its last "/", so that the file's name stays whole.
Span foldersOf(const QString& text, Span path)
{
    const qsizetype lastSeparator = text.lastIndexOf(QLatin1Char('/'), path.start + path.length - 1);
    return {path.start, lastSeparator - path.start};
}

} // namespace

QString elideStatusText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (fits(text, metrics, width))
        return text;
    const Span path = pathSpan(text);
    const Span candidates[] = {path.length > 0 ? foldersOf(text, path) : Span{},
                               path.length > 0 ? path : longestWord(text)};
    for (const Span& span : candidates) {
        const QString shortened = elideSpan(text, span, metrics, width);
        if (!shortened.isEmpty())
            return shortened;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

} // namespace quor
