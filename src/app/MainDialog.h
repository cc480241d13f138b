#pragma once
// The program's one window: the sheet with the two option pages, Start/Abort, the progress
// bar, the status line, the elapsed-time counter and the button that shows the flash
// description. It owns the settings and the job and is the only receiver of the worker's
// reports. Shutting it down stops the job, writes both pages back and saves the settings.

#include "app/DialogJobWindow.h"
#include "job/JobRun.h"
#include "pages/FolderBrowser.h"

#include <QBasicTimer>
#include <QDialog>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
struct FlashValues;
class UsbBus;

class MainDialog : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    MainDialog(std::string settingsPath, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash,
               JobTiming timing = {}, QWidget* parent = nullptr);
    ~MainDialog() override;

    // Start when idle, Abort while a job runs (button 1013).
    void onStartAbort();
    // Opens the flash information dialog modally (button 1014).
    void onViewMcpInfo();
    void showAbout();
    // Control 1017 := whole seconds since Start.
    void updateElapsed();

    bool isRunning() const { return running_ != 0; }
    bool isElapsedTimerActive() const { return timerActive_ != 0; }

    FolderBrowser& folderBrowser() { return browser_; }
    McpInfoDialog& mcpInfoDialog() { return *mcpInfo_; }
    CDownloadPg* downloadPage() const { return downloadPage_; }
    CAdvancedPg* advancedPage() const { return advancedPage_; }
    CMySheet* sheet() const { return sheet_; }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Stops the job, writes the pages back and saves the settings; runs once.
    void shutDown();

    static constexpr int kAboutCommand = 0x10;

public slots:
    void done(int result) override;

signals:
    // The worker's last report has been handled and the window is idle again.
    void jobFinished();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void initialiseDialog();
    void buildControls();
    void startJob();
    void abortJob();
    void handleReport(JobMessage& message);
    void handleFinished();
    void startElapsedTimer();
    void stopElapsedTimer();

    std::string settingsPath_;
    std::shared_ptr<FlashValues> flash_;
    std::unique_ptr<DownloadSettings> settings_;
    std::unique_ptr<DownloadJob> job_;
    DialogJobWindow jobWindow_;
    std::uint64_t run_ = 0;

    FolderBrowser browser_;
    McpInfoDialog* mcpInfo_;
    CMySheet* sheet_ = nullptr;
    CDownloadPg* downloadPage_ = nullptr;
    CAdvancedPg* advancedPage_ = nullptr;

    QPushButton* startButton_ = nullptr;
    QPushButton* mcpButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QAction* aboutAction_ = nullptr;

    int running_ = 0;
    int timerActive_ = 0;
    QBasicTimer elapsedTimer_;
    std::chrono::steady_clock::time_point timerStart_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    bool shutDown_ = false;
};

// The About box: icon, "QuorDownloader Version 1.0" and OK.
QDialog* createAboutDialog(QWidget* parent);
QIcon programIcon();

} // namespace quor
