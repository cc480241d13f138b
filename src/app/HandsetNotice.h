#pragma once
// The line under the progress bar that names the handset a job talks to, the handsets it passed
// over because another program held them, where its USB capture goes, and, once the handset
// has left a transfer unanswered for a few seconds, how long it has been silent. The job's
// status line says what the job does; this line says what the handset does, so a job that
// hangs on a silent handset is told from one that works slowly. The line keeps its place and
// height whether it has something to say or not.

#include "app/HandsetActivity.h"

#include <QLabel>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quor {

// What the line is made of.
struct HandsetFacts {
    HandsetActivity::Snapshot activity;
    std::vector<std::string> captureFiles;
    std::vector<std::string> captureProblems;
};

// Silence shorter than this is a handset at work (an erase answers after a while).
inline constexpr std::chrono::seconds kUnansweredNotice{3};

QString handsetNoticeText(const HandsetFacts& facts);

class HandsetNotice : public QLabel {
    Q_OBJECT
public:
    using Source = std::function<HandsetFacts()>;

    HandsetNotice(Source source, QWidget* parent = nullptr);

    // While a job runs, the line follows the handset; afterwards it keeps what it last said,
    // without the silence, which ended with the job.
    void startFollowing();
    void stopFollowing();
    void clearNotice();
    // Reads the facts again now (the timer does it twice a second while following).
    void refresh();

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showText(const QString& text);
    void fitHeight();

    Source source_;
    QTimer timer_;
};

} // namespace quor
