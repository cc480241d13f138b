#include "app/StatusLine.h"

#include "app/StatusElision.h"

#include <QFocusEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quor {

namespace {

// The line edit's own inner margins around its text, which it does not publish.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

} // namespace

StatusLine::StatusLine(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFrame(false);
    // Reached by a click only: Tab goes from control to control as before.
    setFocusPolicy(Qt::ClickFocus);
    // Looks like the label it stands for: no box of its own.
    QPalette colours = palette();
    colours.setBrush(QPalette::Base, Qt::transparent);
    setPalette(colours);
    // A long text must not widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(this, &QLineEdit::textChanged, this, &StatusLine::updateTip);
}

QRect StatusLine::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area = area.marginsRemoved(textMargins());
    return area.adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
}

QString StatusLine::shownText() const
{
    return elideStatusText(text(), fontMetrics(), textArea().width());
}

QSize StatusLine::sizeHint() const
{
    return {200, QLineEdit::sizeHint().height()};
}

QSize StatusLine::minimumSizeHint() const
{
    return {200, QLineEdit::minimumSizeHint().height()};
}

void StatusLine::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (hasFocus() || shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    updateTip();
}

void StatusLine::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The context menu takes the focus too; its Copy needs the selection.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    deselect();
    // Back to the start, so the next click shows the text from its beginning.
    setCursorPosition(0);
    update();
}

void StatusLine::setHint(const QString& hint)
{
    hint_ = hint;
    updateTip();
}

void StatusLine::updateTip()
{
    if (!hint_.isEmpty())
        setToolTip(text() + QStringLiteral("\n\n") + hint_);
    else
        setToolTip(isElided() ? text() : QString());
}

} // namespace quor
