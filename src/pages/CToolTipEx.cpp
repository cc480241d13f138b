/*
 * Draws a tip box sized from its text. setText trims the trailing white space, and drawnLines cuts
 * the text at line feeds and, with a wrap width set, breaks each line to fit. boxSize and
 * paintEvent both measure those same lines, so the box matches what is painted. showAt places the
 * window once per showing: shown_ refuses a second call until hiding, through the setVisible
 * override, clears it.
 */
#include "pages/CToolTipEx.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

#include <algorithm>

namespace quor {

namespace {

QFont tipFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    return font;
}

// Cut at every line feed: a text with k line feeds has k + 1 lines.
QStringList linesOf(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

bool isBreakAfter(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char('/');
}

// Breaks one line into pieces no wider than `width`, after a blank or a name separator when
// the piece has one, otherwise between two characters. Nothing is dropped.
void appendWrapped(const QString& line, const QFontMetrics& metrics, int width, QStringList& out)
{
    qsizetype start = 0;
    while (metrics.horizontalAdvance(line.mid(start)) > width) {
        qsizetype end = start + 1; // at least one character per piece
        while (end < line.size() && metrics.horizontalAdvance(line.mid(start, end - start + 1)) <= width)
            ++end;
        qsizetype cut = end;
        // The last blank or separator inside the piece is used only if it keeps at least half the
        // piece. When ten characters fit, "abcdef_ghijklm" is cut after the '_' as "abcdef_".
        // "abc_defghijklmno" is cut after ten characters, because a cut after "abc_" would keep
        // fewer than five.
        for (qsizetype i = end; i > start; --i)
            if (isBreakAfter(line.at(i - 1)) && i - start >= (end - start) / 2) {
                cut = i;
                break;
            }
        out << line.mid(start, cut - start);
        start = cut;
    }
    out << line.mid(start);
}

} // namespace

CToolTipEx::CToolTipEx(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner), font_(tipFont())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(font_);
}

void CToolTipEx::setText(const QString& text)
{
    // "a\nb\n " becomes "a\nb", so no empty last line is drawn.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text_ = text.left(end);
}

int CToolTipEx::lineHeight() const
{
    return QFontMetrics(font_).height();
}

QStringList CToolTipEx::drawnLines() const
{
    const QStringList lines = linesOf(text_);
    if (wrapWidth_ <= 0)
        return lines;
    const QFontMetrics metrics(font_);
    QStringList drawn;
    for (const QString& line : lines)
        appendWrapped(line, metrics, wrapWidth_, drawn);
    return drawn;
}

QSize CToolTipEx::boxSize() const
{
    const QFontMetrics metrics(font_);
    const QStringList lines = drawnLines();
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The 7 and 2 leave room for the one-pixel outline and the text's offset of 3 from the left
    // and 1 from the top in paintEvent.
    return {widest + 7, static_cast<int>(lines.size()) * metrics.height() + 2};
}

bool CToolTipEx::showAt(const QPoint& point)
{
    if (text_.isEmpty() || shown_)
        return false;
    point_ = point;
    shown_ = true;
    // Without an owner, the point is taken as already global.
    const QPoint topLeft = owner_ ? owner_->mapToGlobal(point) : point;
    // The box starts one pixel right of and below the point.
    setGeometry(QRect(topLeft + QPoint(1, 1), boxSize()));
    QWidget::setVisible(true);
    raise();
    update();
    return true;
}

void CToolTipEx::setVisible(bool visible)
{
    if (!visible)
        shown_ = false;
    QWidget::setVisible(visible);
}

void CToolTipEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    const QPalette colours = QToolTip::palette();
    // The box is measured again rather than taken from rect(), so the outline follows the text
    // even if the window was resized.
    const QRect box(QPoint(0, 0), boxSize());
    painter.fillRect(box, colours.color(QPalette::ToolTipBase));
    painter.setPen(QPen(Qt::black, 1));
    // Shrunk by one so that the right and bottom edges of the outline fall inside the widget.
    painter.drawRect(box.adjusted(0, 0, -1, -1));

    painter.setPen(colours.color(QPalette::ToolTipText));
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(font_);
    const int height = metrics.height();
    const QStringList lines = drawnLines();
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(3, 1 + i * height + metrics.ascent(), lines.at(i));
}

} // namespace quor
