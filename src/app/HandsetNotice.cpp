/*
 * Builds the handset line's text from a HandsetFacts and keeps a label showing it. While
 * following, a 500 ms timer calls the Source again and redraws; stopping shows the last facts once
 * more without the silence. The label's height is fixed to one line of its current font and
 * measured again on a font change, so an empty line takes the same room as a full one. Text is set
 * only when it differs, and the same text goes into the tooltip so a cut-off line can still be
 * read whole.
 */
#include "app/HandsetNotice.h"

#include "link/HandsetName.h"
#include "pages/FileNameText.h"

#include <QEvent>
#include <QStringList>

namespace quor {

namespace {

// Twice a second, the rate the header promises for refresh while following.
constexpr int kRefreshMilliseconds = 500;

QString nameOf(const std::string& interfacePath)
{
    return readableText(handsetName(interfacePath));
}

} // namespace

QString handsetNoticeText(const HandsetFacts& facts)
{
    QStringList parts;
    const HandsetActivity::Snapshot& activity = facts.activity;
    if (!activity.handset.empty())
        parts << HandsetNotice::tr("Handset %1").arg(nameOf(activity.handset));
    for (const std::string& busy : activity.passedOver)
        parts << HandsetNotice::tr("%1 passed over: busy with another program").arg(nameOf(busy));
    // Silence shorter than kUnansweredNotice is left out. For example, 2.9 s shows nothing, and
    // 4.7 s shows "4 s" because duration_cast to seconds truncates.
    if (activity.unanswered && *activity.unanswered >= kUnansweredNotice) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*activity.unanswered).count();
        parts << HandsetNotice::tr("no answer from the handset for %1 s").arg(seconds);
    }
    for (const std::string& file : facts.captureFiles)
        parts << HandsetNotice::tr("USB capture: %1").arg(readableFileName(file));
    for (const std::string& problem : facts.captureProblems)
        parts << HandsetNotice::tr("no USB capture: %1").arg(readableFileName(problem));
    // No facts give no parts and so an empty string, which clears the line.
    return parts.join(QStringLiteral(" \u2022 "));
}

HandsetNotice::HandsetNotice(Source source, QWidget* parent) : QLabel(parent), source_(std::move(source))
{
    setObjectName(QStringLiteral("handsetNotice"));
    setTextFormat(Qt::PlainText);
    setAccessibleName(tr("Handset"));
    // A long line must not widen the window: what does not fit is in the tip.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fitHeight();
    timer_.setInterval(kRefreshMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &HandsetNotice::refresh);
}

void HandsetNotice::startFollowing()
{
    clearNotice();
    timer_.start();
}

void HandsetNotice::stopFollowing()
{
    timer_.stop();
    HandsetFacts facts = source_();
    // The job has ended, so no transfer is waiting; without this reset a stale silence would stay
    // on the final line.
    facts.activity.unanswered.reset();
    showText(handsetNoticeText(facts));
}

void HandsetNotice::clearNotice()
{
    showText({});
}

void HandsetNotice::refresh()
{
    showText(handsetNoticeText(source_()));
}

// As high with a text as without one, so that nothing below it moves.
void HandsetNotice::fitHeight()
{
    const QString shown = text();
    // Measures with a one-character text so the height is a line's even while the label is empty.
    setText(QStringLiteral("X"));
    setFixedHeight(sizeHint().height());
    setText(shown);
}

void HandsetNotice::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

QSize HandsetNotice::minimumSizeHint() const
{
    // A zero minimum width lets the layout shrink the label below its text, together with the
    // Ignored horizontal policy.
    return {0, height()};
}

void HandsetNotice::showText(const QString& text)
{
    // The timer redraws every 500 ms; an unchanged text is skipped so the label and tooltip are
    // not set again.
    if (text == this->text())
        return;
    setText(text);
    setToolTip(text);
}

} // namespace quor
