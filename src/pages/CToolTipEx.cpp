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

} // namespace

CToolTipEx::CToolTipEx(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      owner_(owner), font_(tipFont())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(font_);
}

void CToolTipEx::setText(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text_ = text.left(end);
}

int CToolTipEx::lineHeight() const
{
    return QFontMetrics(font_).height();
}

QSize CToolTipEx::boxSize() const
{
    const QFontMetrics metrics(font_);
    const QStringList lines = linesOf(text_);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return {widest + 7, static_cast<int>(lines.size()) * metrics.height() + 2};
}

bool CToolTipEx::showAt(const QPoint& point)
{
    if (text_.isEmpty() || shown_)
        return false;
    point_ = point;
    shown_ = true;
    const QPoint topLeft = owner_ ? owner_->mapToGlobal(point) : point;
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
    const QRect box(QPoint(0, 0), boxSize());
    painter.fillRect(box, colours.color(QPalette::ToolTipBase));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(box.adjusted(0, 0, -1, -1));

    painter.setPen(colours.color(QPalette::ToolTipText));
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(font_);
    const int height = metrics.height();
    const QStringList lines = linesOf(text_);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(3, 1 + i * height + metrics.ascent(), lines.at(i));
}

} // namespace quor
