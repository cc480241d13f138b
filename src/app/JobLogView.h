#pragma once
// A job's log as the operator reads it after (or while) the job runs: read-only text that
// follows the log as the worker fills it, with Copy and Save as text for a bug report or a
// quality record. Modeless; the log outlives the view.

#include "job/JobLog.h"

#include <QBasicTimer>
#include <QDialog>

#include <cstdint>
#include <memory>

class QPlainTextEdit;
class QPushButton;

namespace quor {

class JobLogView : public QDialog {
    Q_OBJECT
public:
    // `title` names whose log it is (the handset, for a station row).
    JobLogView(std::shared_ptr<JobLog> log, const QString& title, QWidget* parent = nullptr);

    // Reads the log again if it changed since the last look.
    void refresh();
    // Puts the whole log on the clipboard.
    void copyAll();
    // Writes the log as text; false when the file cannot be written.
    bool saveAs(const QString& path);
    QString shownText() const;
    // The log shown; a station row hands over the log of its next job.
    void setLog(std::shared_ptr<JobLog> log);

    static constexpr int kRefreshMs = 250;

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void chooseFile();

    std::shared_ptr<JobLog> log_;
    std::uint64_t shownRevision_ = 0;
    bool shownOnce_ = false;
    QPlainTextEdit* text_ = nullptr;
    QBasicTimer refreshTimer_;
};

} // namespace quor
