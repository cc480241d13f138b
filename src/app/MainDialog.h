#pragma once
// The program's one window: the sheet with the two option pages, Start/Abort, the progress
// bar, the status line, the elapsed-time counter and the button that shows the flash
// description. It owns the settings and the job and is the only receiver of the worker's
// reports. Shutting it down stops the job, writes both pages back and saves the settings.

#include "app/AbortWaiter.h"
#include "app/DialogJobWindow.h"
#include "job/JobRun.h"
#include "pages/FolderBrowser.h"

#include <QBasicTimer>
#include <QDialog>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quor {

class CAdvancedPg;
class CDownloadPg;
class CMySheet;
class DownloadJob;
class DownloadSettings;
class McpInfoDialog;
class OutcomeMark;
class StatusLine;
struct FlashValues;
class UsbBus;

class MainDialog : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    MainDialog(std::string settingsPath, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash,
               JobTiming timing = {}, QWidget* parent = nullptr);
    ~MainDialog() override;

    // Start when idle, Abort while a job runs (button 1013). Ignored while an abort is under
    // way: the window neither starts a second job nor asks twice.
    void onStartAbort();
    // Opens the flash information dialog modally (button 1014).
    void onViewMcpInfo();
    void showAbout();
    // Control 1017 := whole seconds since Start.
    void updateElapsed();

    bool isRunning() const { return running_ != 0; }
    // From Abort until the job has ended and the wait for the worker is over.
    bool isAborting() const { return aborting_ || abortWaiter_.waiting(); }
    bool isElapsedTimerActive() const { return timerActive_ != 0; }

    FolderBrowser& folderBrowser() { return browser_; }
    McpInfoDialog& mcpInfoDialog() { return *mcpInfo_; }
    CDownloadPg* downloadPage() const { return downloadPage_; }
    CAdvancedPg* advancedPage() const { return advancedPage_; }
    CMySheet* sheet() const { return sheet_; }
    void setClock(Clock clock) { clock_ = std::move(clock); }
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
    void timerEvent(QTimerEvent* event) override;
    // While a job runs, closing asks first; only Yes aborts it (the normal handshake) and quits.
    void closeEvent(QCloseEvent* event) override;
    // Esc never closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initialiseDialog();
    void buildControls();
    void startJob();
    void abortJob();
    void handleJobMessages();
    void handleReport(JobMessage& message);
    // What the link knows beyond the job's texts, in the status line's tip: why the handset
    // did not open, or that it was given up for not answering.
    void explainLinkTrouble();
    void handleFinished(JobOutcome outcome, const std::vector<std::string>& warnings);
    void handleAbortWaitEnded(bool acknowledged);
    void endStoppedJob();
    void showProgressIdle();
    void updateStartButton();
    void quitIfAsked();
    // Closes every dialog open over the window; true when there was one.
    bool dismissModalDialogs();
    // Calls `then` once the event loops running now at this level and deeper have ended.
    void afterNestedLoopsEnd(void (MainDialog::*then)());
    void afterLoopsFrom(int level, void (MainDialog::*then)());
    static constexpr std::chrono::milliseconds kUnwindPoll{10};
    bool askAbortAndQuit();
    void fitToScreen();
    void startElapsedTimer();
    void stopElapsedTimer();

    std::string settingsPath_;
    std::shared_ptr<FlashValues> flash_;
    std::unique_ptr<DownloadSettings> settings_;
    std::unique_ptr<DownloadJob> job_;
    DialogJobWindow jobWindow_;
    // The job's run whose messages the window takes; 0 while none (a stopped run's late
    // messages are dropped).
    std::uint64_t acceptedRun_ = 0;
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
    QAction* aboutAction_ = nullptr;

    int running_ = 0;
    int timerActive_ = 0;
    AbortWaiter abortWaiter_;
    // The operator asked to abort the current job, which has not ended yet.
    bool aborting_ = false;
    // The current run's WM_JOB_FINISHED has been handled.
    bool finishedThisRun_ = false;
    // The worker's last status text while the line says "Please wait a moment"; shown if the
    // job then ends otherwise than aborted.
    std::optional<QString> heldStatus_;
    bool quitWhenIdle_ = false;
    bool closePromptOpen_ = false;
    bool fittedToScreen_ = false;
    QBasicTimer elapsedTimer_;
    std::chrono::steady_clock::time_point timerStart_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    bool shutDown_ = false;
};

// The About box: icon, "QuorDownloader Version 1.0" and OK.
QDialog* createAboutDialog(QWidget* parent);
QIcon programIcon();

} // namespace quor
