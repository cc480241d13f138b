#pragma once
// The program's one window: the sheet with the two option pages, Start/Abort, the progress
// bar, the status line, the elapsed-time counter and the button that shows the flash
// description. It owns the settings and the job and is the only receiver of the worker's
// reports, which its JobPresenter turns into what the controls show; its QuitSequence decides
// when a close or a request to end may close it. Shutting it down stops the job, writes both
// pages back and saves the settings.

#include "app/AbortWaiter.h"
#include "app/CaptureFolderBus.h"
#include "app/DesktopRecords.h"
#include "app/DialogJobWindow.h"
#include "app/HandsetActivity.h"
#include "app/HistoryWindow.h"
#include "app/JobLogView.h"
#include "app/JobPresenter.h"
#include "app/QuitSequence.h"
#include "app/RepeatClickGuard.h"
#include "job/JobLog.h"
#include "job/JobLogWindow.h"
#include "job/JobRun.h"
#include "pages/FolderBrowser.h"

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QPushButton;

namespace quor {

class CAdvancedPg;
class CDownloadPg;
class CMySheet;
class DownloadJob;
class DownloadSettings;
class HandsetNotice;
class McpInfoDialog;
class OutcomeMark;
class Station;
class StationPanel;
class StatusLine;
struct FlashValues;
class UsbBus;

class MainDialog : public QDialog, private JobPresenter::Window, private QuitSequence::Window {
    Q_OBJECT
public:
    using Clock = JobPresenter::Clock;

    MainDialog(std::string settingsPath, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash,
               JobTiming timing = {}, QWidget* parent = nullptr);
    ~MainDialog() override;

    // Start when idle, Abort while a job runs (button 1013). Ignored while an abort is under
    // way, and just after Start (a double click starts, it does not abort).
    void onStartAbort();
    // Ctrl+Return starts, Shift+Esc aborts: each does only its own half of the button.
    void startByKey();
    void abortByKey();
    // For tests that abort at once.
    void setStartGuardInterval(std::chrono::milliseconds interval) { startGuard_.setInterval(interval); }
    HandsetActivity& handsetActivity() { return *activity_; }
    HandsetNotice* handsetNotice() const { return handsetNotice_; }
    // Opens the flash information dialog modally (button 1014).
    void onViewMcpInfo();
    void showAbout();
    // Opens the job history of the records the settings name (modeless; one at a time).
    void showHistory();
    // Opens the last job's log (modeless; one at a time, following the log as it grows).
    void showJobLog();
    const std::shared_ptr<JobLog>& jobLog() const { return log_; }
    JobLogView* jobLogView() const { return logView_; }
    // Control 1017 := whole seconds since Start.
    void updateElapsed() { presenter_.updateElapsed(); }

    // The window's job, or any of the station's.
    bool isRunning() const override;
    // From Abort until the job has ended and the wait for the worker is over.
    bool isAborting() const override;
    bool isElapsedTimerActive() const { return presenter_.elapsedTimerActive(); }

    FolderBrowser& folderBrowser() { return browser_; }
    McpInfoDialog& mcpInfoDialog() { return *mcpInfo_; }
    CDownloadPg* downloadPage() const { return downloadPage_; }
    CAdvancedPg* advancedPage() const { return advancedPage_; }
    CMySheet* sheet() const { return sheet_; }
    Station& station() const { return *station_; }
    StationPanel* stationPanel() const { return stationPanel_; }
    // Station mode: each handset is flashed as it arrives, with the options of the last Start.
    void setStationMode(bool on);
    // What a window opened in station mode (`--station`, or the mode saved) does once it is up:
    // it starts the station with the saved selection as Start would, check and problems dialog
    // included, so that handsets are flashed without a click. With nothing selected to do, or
    // station mode off, it waits for Start.
    void startStationOnOpen();
    void setClock(Clock clock) { presenter_.setClock(std::move(clock)); }
    // For tests: sees every message the window takes from the worker, before it is handled
    // or dropped.
    void setMessageObserver(std::function<void(const JobMessage&)> observer) { observer_ = std::move(observer); }
    // The window the worker reports to.
    JobWindow& jobWindow() { return jobWindow_; }

    // How many of the worker's messages are handled before the window looks at its other
    // events again.
    static constexpr std::size_t kMessageBatch = 64;

    // Stops the job, writes the pages back and saves the settings; runs once.
    void shutDown();

    static constexpr int kAboutCommand = 0x10;
    static constexpr int kHistoryCommand = 0x20;
    static constexpr int kJobLogCommand = 0x30;
    // What the first size leaves free on the screen for the window manager's frame.
    static constexpr QSize kFrameAllowance{16, 64};

public slots:
    // Closes for good without asking: the program's own way out. The operator's ways (close
    // button, window manager) go through closeEvent.
    void done(int result) override;
    // A request to end from outside (SIGTERM from a logout or a service manager, SIGHUP, Ctrl-C
    // in the terminal that started the program): nobody is there to answer a question, so the
    // open dialogs are dismissed, a running job is aborted through the handshake, and the window
    // closes, its settings saved, once the job has stopped.
    void quitOnRequest();

signals:
    // The job has ended (its last report handled, or the worker stopped) and the window is
    // idle again.
    void jobFinished();

protected:
    bool event(QEvent* event) override;
    // While a job runs, closing asks first; only Yes aborts it (the normal handshake) and quits.
    void closeEvent(QCloseEvent* event) override;
    // Esc never closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initialiseDialog();
    void buildControls();
    void startJob();
    void abortJob() override;
    void handleJobMessages();
    void handleFinished(JobOutcome outcome, const std::vector<std::string>& warnings);
    void buildStation(std::shared_ptr<UsbBus> bus, JobTiming timing);
    // Start with the station: one job per selected handset.
    void startStation(const JobOptions& options);
    void showStationState();
    void handleAbortWaitEnded(bool acknowledged);
    void endStoppedJob();
    // Why the handset did not open or was given up, into the job's log.
    void noteLinkTrouble();
    void fitToScreen();

    // JobPresenter::Window
    QString statusText() const override;
    void setStatusText(const QString& text) override;
    void clearStatus() override;
    QString statusHint() const override;
    void setStatusHint(const QString& hint) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgress(int percent) override;
    void setElapsedText(const QString& text) override;
    void setStartButton(const QString& caption, bool enabled) override;
    void setFlashInfoAvailable(bool available) override;
    void storeFlashInfo(const std::string& text) override;
    void setNandInfo(const QString& text) override;
    void setOutcome(JobOutcome outcome, const std::vector<std::string>& warnings) override;
    void clearOutcome() override;
    bool abortWaitOngoing() const override;
    LinkTrouble linkTrouble() const override;
    // QuitSequence::Window
    bool isShutDown() const override { return shutDown_; }

    std::string settingsPath_;
    std::shared_ptr<FlashValues> flash_;
    std::unique_ptr<DownloadSettings> settings_;
    DesktopRecords records_; // outlives the job, whose worker writes to it
    std::shared_ptr<CaptureFolderBus> captureBus_;
    std::shared_ptr<HandsetActivity> activity_; // the job's bus, watched for the window
    std::unique_ptr<DownloadJob> job_;
    DialogJobWindow jobWindow_;
    std::shared_ptr<JobLog> log_ = std::make_shared<JobLog>();
    JobLogWindow logWindow_{jobWindow_, log_}; // what the worker reports to
    std::function<void(const JobMessage&)> observer_;

    FolderBrowser browser_;
    McpInfoDialog* mcpInfo_;
    CMySheet* sheet_ = nullptr;
    CDownloadPg* downloadPage_ = nullptr;
    CAdvancedPg* advancedPage_ = nullptr;

    QPushButton* startButton_ = nullptr;
    QPushButton* mcpButton_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    OutcomeMark* outcomeMark_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* elapsed_ = nullptr;
    HandsetNotice* handsetNotice_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* historyAction_ = nullptr;
    QPointer<HistoryWindow> history_;
    QAction* logAction_ = nullptr;
    QPointer<JobLogView> logView_;
    Station* station_ = nullptr;
    StationPanel* stationPanel_ = nullptr;
    QVBoxLayout* column_ = nullptr; // the pages over the monitoring group
    QAction* stationModeAction_ = nullptr;

    AbortWaiter abortWaiter_;
    RepeatClickGuard startGuard_;
    JobPresenter presenter_;
    QuitSequence quit_;
    bool fittedToScreen_ = false;
    bool shutDown_ = false;
};

} // namespace quor
