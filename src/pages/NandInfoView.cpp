#include "pages/NandInfoView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>

namespace quor {

namespace {

QString withPlainLineBreaks(QString text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r"));
    text.replace(lineEnd, QStringLiteral("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

NandInfoView::NandInfoView(QWidget* parent) : QScrollArea(parent), label_(new QLabel)
{
    setObjectName(QStringLiteral("nandInfoArea"));
    label_->setObjectName(QStringLiteral("nandInfoText"));
    label_->setTextFormat(Qt::PlainText); // the handset's text, never markup
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(label_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Plain text on the page's own background, like the label it replaces.
    label_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NandInfoView::setText(const QString& text)
{
    label_->setText(withPlainLineBreaks(text));
}

QString NandInfoView::text() const
{
    return label_->text();
}

int NandInfoView::fixedHeight() const
{
    const QFontMetrics metrics(label_->font());
    const QString lines = QStringList(kLines, QStringLiteral("X")).join(QLatin1Char('\n'));
    return metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, lines).height() + 2 * frameWidth();
}

QSize NandInfoView::sizeHint() const
{
    return {QScrollArea::sizeHint().width(), fixedHeight()};
}

QSize NandInfoView::minimumSizeHint() const
{
    return {80, fixedHeight()};
}

} // namespace quor
