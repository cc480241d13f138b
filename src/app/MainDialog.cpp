/*
 * Builds and runs the program's main window: the monitoring controls first, then the station and
 * its panel, then the option sheet once the settings are loaded. Start and Abort are routed either
 * to the window's own DownloadJob or to the Station. Worker reports arrive as custom events, and
 * event() drains them in batches from jobWindow_ and hands each to presenter_. presenter_ drives
 * the controls only through the JobPresenter::Window setters near the end of the file. An abort
 * goes through abortWaiter_, whose end event either lets the job's own finish stand or ends a
 * stopped job here. shutDown runs once, from done or the destructor, and stops the job and the
 * station before the pages are written back and the settings saved.
 */
#include "app/MainDialog.h"

#include "app/AboutBox.h"
#include "app/CheckProblemsDialog.h"
#include "app/HandsetNotice.h"
#include "app/HistoryWindow.h"
#include "app/OutcomeMark.h"
#include "app/PlainTextLabel.h"
#include "app/ProgramIcon.h"
#include "app/StatusLine.h"
#include "app/station/Station.h"
#include "app/station/StationPanel.h"
#include "engine/DownloadJob.h"
#include "job/FlashValues.h"
#include "pages/CAdvancedPg.h"
#include "pages/CDownloadPg.h"
#include "pages/CMySheet.h"
#include "pages/Caption.h"
#include "pages/McpInfoDialog.h"
#include "request/SettingsRequest.h"
#include "settings/DownloadSettings.h"
#include "settings/SettingsLocation.h"
#include "settings/VersionInfo.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quor {

// Members are built in their declaration order, so captureBus_ wraps the bus before activity_
// watches it, and job_ gets both activity_ and flash_. A null flash is replaced by a default
// FlashValues, so *flash_ is always valid.
MainDialog::MainDialog(std::string settingsPath, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash,
                       JobTiming timing, QWidget* parent)
    : QDialog(parent), settingsPath_(std::move(settingsPath)),
      flash_(flash ? std::move(flash) : std::make_shared<FlashValues>()),
      settings_(std::make_unique<DownloadSettings>()), captureBus_(std::make_shared<CaptureFolderBus>(std::move(bus))),
      activity_(std::make_shared<HandsetActivity>(captureBus_)), job_(std::make_unique<DownloadJob>(activity_, flash_)),
      jobWindow_(this), mcpInfo_(new McpInfoDialog(this)), abortWaiter_(this), presenter_(*this), quit_(*this, *this)
{
    job_->setTiming(timing);
    setObjectName(QStringLiteral("mainDialog"));
    setWindowTitle(QStringLiteral("QuorDownloader (USB)"));
    // The style hint lets Qt fall back to some sans-serif family where this one is not installed.
    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // The order is required: buildControls creates the row layout that buildStation appends the
    // panel to, and initialiseDialog inserts the sheet into column_ and then calls setStationMode,
    // which needs station_.
    buildControls();
    buildStation(captureBus_, timing);
    initialiseDialog();
}

MainDialog::~MainDialog()
{
    // A no-op when done() has already shut the window down.
    shutDown();
}

void MainDialog::buildControls()
{
    auto* monitoring = new QGroupBox(QStringLiteral("Monitoring"), this);
    monitoring->setObjectName(QStringLiteral("monitoringGroup"));
    statusLine_ = new StatusLine(monitoring);
    statusLine_->setObjectName(QStringLiteral("statusLine_1015"));
    statusLine_->setText(QStringLiteral("Status Msg"));
    outcomeMark_ = new OutcomeMark(monitoring);
    progress_ = new QProgressBar(monitoring);
    progress_->setObjectName(QStringLiteral("progressBar_1016"));
    progress_->setTextVisible(false);
    elapsed_ = plainTextLabel("0 s", "elapsedTime_1017", monitoring);
    startButton_ = new QPushButton(QStringLiteral("Abort"), monitoring);
    startButton_->setObjectName(QStringLiteral("startButton_1013"));
    // As wide as its wider caption, so that nothing moves when the caption changes.
    const int abortWidth = startButton_->sizeHint().width();
    startButton_->setText(QStringLiteral("Start"));
    startButton_->setMinimumWidth(std::max(abortWidth, startButton_->sizeHint().width()));
    mcpButton_ = new QPushButton(QStringLiteral("View MCP Info."), monitoring);
    mcpButton_->setObjectName(QStringLiteral("mcpInfoButton_1014"));
    mcpButton_->setEnabled(false);
    // Enter must never start or abort a job by accident.
    for (QPushButton* button : {startButton_, mcpButton_})
        button->setAutoDefault(false);
    startButton_->setToolTip(tr("Start: Ctrl+Return. Abort: Shift+Esc."));
    progress_->setAccessibleName(tr("Job progress"));
    elapsed_->setAccessibleName(tr("Elapsed time"));
    // The notice gets a callback, not values: each call reads the current activity snapshot and
    // the capture bus's files and problems.
    handsetNotice_ = new HandsetNotice(
        [this] {
            return HandsetFacts{activity_->snapshot(), captureBus_->files(), captureBus_->problems()};
        },
        monitoring);

    // Row 0 holds the status caption, the status line over columns 1–2 and the mark in column 3.
    // Row 1 holds the progress bar across all four columns. Row 2 holds the counter, the MCP
    // button and Start.
    auto* grid = new QGridLayout(monitoring);
    grid->addWidget(captionFor(QStringLiteral("Status :"), statusLine_, monitoring), 0, 0);
    grid->addWidget(statusLine_, 0, 1, 1, 2);
    grid->addWidget(outcomeMark_, 0, 3);
    grid->addWidget(progress_, 1, 0, 1, 4);
    grid->addWidget(captionFor(QStringLiteral("Elasped Time :"), elapsed_, monitoring), 2, 0);
    // The handset's line shares the counter's row: the file lists keep the height.
    elapsed_->setMinimumWidth(elapsed_->fontMetrics().horizontalAdvance(QStringLiteral("00000 s")));
    auto* counterRow = new QHBoxLayout;
    counterRow->addWidget(elapsed_);
    counterRow->addWidget(handsetNotice_, 1);
    grid->addLayout(counterRow, 2, 1);
    grid->addWidget(mcpButton_, 2, 2);
    grid->addWidget(startButton_, 2, 3);
    grid->setColumnStretch(1, 1);

    // The handsets view, when it shows, goes beside the pages: below them it would not fit a
    // small screen at large fonts. Hidden, it leaves the column as it always was.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Holds only the monitoring group for now; initialiseDialog later inserts the sheet above it
    // at index 0.
    column_ = new QVBoxLayout;
    column_->setContentsMargins(4, 4, 4, 4);
    column_->addWidget(monitoring);
    row->addLayout(column_);

    connect(startButton_, &QPushButton::clicked, this, &MainDialog::onStartAbort);
    connect(mcpButton_, &QPushButton::clicked, this, &MainDialog::onViewMcpInfo);
    // Both the main Return key and the keypad Enter start a job.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &MainDialog::startByKey);
    // Esc alone stays harmless: an operator closing a popup must not abort the job behind it.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Escape), this), &QShortcut::activated, this,
            &MainDialog::abortByKey);
}

void MainDialog::initialiseDialog()
{
    // The platform's window menu is not ours to extend; the entry lives in the context menu.
    aboutAction_ = new QAction(QStringLiteral("&About QuorDownloader..."), this);
    aboutAction_->setObjectName(QStringLiteral("aboutAction"));
    aboutAction_->setData(kAboutCommand);
    connect(aboutAction_, &QAction::triggered, this, &MainDialog::showAbout);
    addAction(aboutAction_);
    historyAction_ = new QAction(QStringLiteral("Job &History..."), this);
    historyAction_->setObjectName(QStringLiteral("historyAction"));
    historyAction_->setData(kHistoryCommand);
    connect(historyAction_, &QAction::triggered, this, &MainDialog::showHistory);
    addAction(historyAction_);
    logAction_ = new QAction(tr("Job &Log..."), this);
    logAction_->setObjectName(QStringLiteral("jobLogAction"));
    logAction_->setData(kJobLogCommand);
    logAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(logAction_, &QAction::triggered, this, &MainDialog::showJobLog);
    addAction(logAction_);
    // Every action added to the dialog shows in its right-click menu, including the station-mode
    // action added in buildStation.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(programIcon());

    const ProgramTitle title = programTitleParts();
    // Replaces the plain title set in the constructor with the name and version.
    setWindowTitle(QString::asprintf("%s v%s", title.name.c_str(), title.version.c_str()));

    statusLine_->clear();
    progress_->setRange(0, 100);
    progress_->setValue(0);

    // Defaults are set first, then the file at settingsPath_ is loaded over them.
    settings_->setDefaults();
    settings_->loadSettings(settingsPath_);

    // The pages are built only after loading, so they show the saved values; both share browser_.
    advancedPage_ = new CAdvancedPg(*settings_, browser_);
    downloadPage_ = new CDownloadPg(*settings_, browser_);
    sheet_ = new CMySheet(this);
    sheet_->addPage(downloadPage_);
    sheet_->addPage(advancedPage_);
    // Index 0 puts the sheet above the monitoring group, and stretch 1 gives it the spare height.
    column_->insertWidget(0, sheet_, 1);
    sheet_->initialiseSheet();
    sheet_->setActivePage(0);
    // Any nonzero value turns station mode on; for example, 2 counts as on.
    setStationMode(settings_->flashOnArrival != 0);
}

void MainDialog::buildStation(std::shared_ptr<UsbBus> bus, JobTiming timing)
{
    station_ = new Station(std::move(bus), timing, this);
    // The station asks for a record sink per job from the current settings, takes the host name
    // and program version as its facts, and reports each job's end to records_.
    station_->setRecords({[this] { return records_.sinkFor(*settings_); },
                          [] {
                              return StationFacts{stationHostName(), programTitleParts().version, {}};
                          },
                          [this] { records_.jobEnded(*settings_); }});
    stationPanel_ = new StationPanel(*station_, this);
    // layout() is the horizontal row made in buildControls, so the panel sits beside column_. With
    // stretch 1 against the column's 0, it takes the spare width.
    layout()->addWidget(stationPanel_);
    static_cast<QBoxLayout*>(layout())->setStretchFactor(stationPanel_, 1);
    connect(station_, &Station::rowChanged, this, &MainDialog::showStationState);
    // The station's last job ending may also let a pending quit proceed.
    connect(station_, &Station::allEnded, this, [this] {
        showStationState();
        quit_.quitIfAsked();
    });

    stationModeAction_ = new QAction(tr("Flash Each Handset as It &Arrives"), this);
    stationModeAction_->setObjectName(QStringLiteral("stationModeAction"));
    stationModeAction_->setCheckable(true);
    connect(stationModeAction_, &QAction::toggled, this, &MainDialog::setStationMode);
    // The two connections keep the action and the station in step. setChecked emits toggled only
    // when the state changes, so the loop stops after one round.
    connect(station_, &Station::stationModeChanged, stationModeAction_, &QAction::setChecked);
    addAction(stationModeAction_);
}

void MainDialog::setStationMode(bool on)
{
    station_->setStationMode(on);
}

void MainDialog::startStationOnOpen()
{
    // Starts only in station mode, with nothing running or aborting, before shutdown, and only
    // when the saved options do more than boot.
    if (!station_->stationMode() || isRunning() || isAborting() || shutDown_ ||
        !doesMoreThanBoot(requestFromSettings(*settings_)))
        return;
    // Goes through startJob, so the pages, the file check and the station routing all apply as for
    // a click.
    startJob();
}

void MainDialog::startStation(const JobOptions& options)
{
    // Files are captured only when the setting asks for it; otherwise an empty folder is passed.
    captureBus_->startJob(settings_->usbCapture ? settings_->usbCaptureDir : std::string());
    station_->startAll(options);
    showStationState();
}

// The Start button stands for the station's jobs while any runs: Abort stops them all.
void MainDialog::showStationState()
{
    // While the window's own job runs, presenter_ owns the button.
    if (presenter_.running())
        return;
    if (station_->anyRunning())
        setStartButton(QStringLiteral("Abort"), !isAborting());
    else
        presenter_.updateStartButton();
}

bool MainDialog::isRunning() const
{
    return presenter_.running() || (station_ && station_->anyRunning());
}

bool MainDialog::isAborting() const
{
    return presenter_.aborting() || (station_ && station_->aborting());
}

bool MainDialog::abortWaitOngoing() const
{
    return abortWaiter_.waiting() || (station_ && station_->abortWaitOngoing());
}

void MainDialog::onStartAbort()
{
    // Clicks are dropped during an abort and after shutdown.
    if (isAborting() || shutDown_)
        return;
    // The guard applies only to a running job: a second click just after Start is dropped rather
    // than taken as Abort.
    if (isRunning() && startGuard_.tooSoon())
        return;
    if (!isRunning())
        startJob();
    else
        abortJob();
}

void MainDialog::startByKey()
{
    // Never aborts, even if a job started since the key was pressed.
    if (!isRunning())
        onStartAbort();
}

void MainDialog::abortByKey()
{
    if (isRunning() && !isAborting() && !shutDown_)
        abortJob();
}

void MainDialog::startJob()
{
    // The pages write back first, so the snapshot holds the latest edits.
    downloadPage_->storeToSettings();
    advancedPage_->storeToSettings();
    // The run's snapshot: later edits of the pages are for later jobs.
    JobOptions options = requestFromSettings(*settings_);
    // A file the job would stop on is found before the handset is touched; the window stays
    // as the last job left it.
    auto proofs = jobPassesCheck(options, this);
    if (!proofs)
        return;
    // The images the check proved travel with the options to the job or the station.
    options.provenImages = std::move(*proofs);
    // When the station takes the start, the window's own job and presenter_ stay idle.
    if (station_->takesStart()) {
        startStation(options);
        return;
    }

    // presenter_ enters its starting state before the capture folder, activity, notice and log are
    // reset for this run.
    presenter_.starting();
    captureBus_->startJob(settings_->usbCapture ? settings_->usbCaptureDir : std::string());
    activity_->reset();
    handsetNotice_->startFollowing();
    log_->clear();
    // The sink and the facts are set before start(), so the run records against the current
    // settings.
    job_->setRecordSink(records_.sinkFor(*settings_));
    job_->setStationFacts({stationHostName(), programTitleParts().version, {}});
    job_->start(&logWindow_, std::move(options));
    // The run number is read from the job after start() returns.
    presenter_.started(job_->runNumber());
    // The double-click window counts from the moment the job has started.
    startGuard_.started();
}

void MainDialog::abortJob()
{
    // The station's jobs are aborted first; the window's own job is then handled only if it runs
    // too.
    if (station_->anyRunning()) {
        station_->abortAll();
        showStationState();
    }
    if (!presenter_.running())
        return;
    presenter_.abortRequested();
    // The waiter's end comes back as kAbortWaitEndedEvent in event().
    abortWaiter_.begin(*job_);
}

bool MainDialog::event(QEvent* event)
{
    // After shutdown the event is still consumed but ignored, because shutDown has already
    // finished the waiter.
    if (event->type() == kAbortWaitEndedEvent) {
        if (!shutDown_) {
            abortWaiter_.finish();
            handleAbortWaitEnded(static_cast<AbortWaitEndedEvent*>(event)->acknowledged);
        }
        return true;
    }
    if (event->type() == kJobMessagesEvent) {
        handleJobMessages();
        return true;
    }
    return QDialog::event(event);
}

void MainDialog::handleJobMessages()
{
    // At most kMessageBatch messages are taken per event.
    for (JobMessage& message : jobWindow_.take(kMessageBatch)) {
        // The observer sees every message, including those about to be dropped.
        if (observer_)
            observer_(message);
        // Dropped or handled, the message's destruction releases a waiting worker.
        if (!presenter_.accepts(message) || shutDown_)
            continue;
        // For a finish message, value holds the JobOutcome.
        if (message.message == WM_JOB_FINISHED)
            handleFinished(static_cast<JobOutcome>(message.value), message.warnings);
        else
            presenter_.report(message);
    }
}

void MainDialog::handleFinished(JobOutcome outcome, const std::vector<std::string>& warnings)
{
    // The finish is shown, the link trouble logged and the record closed before jobFinished is
    // emitted. A pending quit comes last, so it sees the job fully ended.
    presenter_.finished(outcome, warnings);
    handsetNotice_->stopFollowing();
    noteLinkTrouble();
    records_.jobEnded(*settings_);
    emit jobFinished();
    quit_.quitIfAsked();
}

void MainDialog::handleAbortWaitEnded(bool acknowledged)
{
    // The abort stands if the finish report was already handled or the worker acknowledged and
    // will send it.
    if (presenter_.finishedThisRun() || acknowledged) {
        // Either the job has ended (what it reported stands) or it ends by itself shortly.
        presenter_.updateStartButton();
        quit_.quitIfAsked();
        return;
    }
    // Otherwise the worker neither finished nor acknowledged, so the window ends the run itself.
    endStoppedJob();
}

// The worker did not acknowledge in time and was stopped: no WM_JOB_FINISHED will come.
void MainDialog::endStoppedJob()
{
    // Whatever the stopped run still had in the queue is of no interest now.
    jobWindow_.clear();
    // The warnings the job had gathered before it was stopped.
    const std::vector<std::string> warnings = job_->lastWarnings();
    presenter_.stopped(warnings);
    handsetNotice_->stopFollowing();
    noteLinkTrouble();
    log_->noteStopped(warnings);
    // Emitted here as in handleFinished, so listeners see one end either way.
    emit jobFinished();
    quit_.quitIfAsked();
}

void MainDialog::closeEvent(QCloseEvent* event)
{
    // quit_ decides; a refused close is ignored and handed back to quit_.
    if (quit_.mayClose()) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    quit_.closeRefused();
}

void MainDialog::quitOnRequest()
{
    quit_.quitOnRequest();
}

void MainDialog::keyPressEvent(QKeyEvent* event)
{
    // Plain Esc is swallowed so QDialog does not reject and close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainDialog::showEvent(QShowEvent* event)
{
    // Only the first show is fitted; later shows keep the size the operator left.
    if (!fittedToScreen_) {
        fittedToScreen_ = true;
        fitToScreen();
    }
    QDialog::showEvent(event);
}

// The first size: what the controls would like, but never more than the screen can show with
// room for the window manager's title bar and borders (unknown until the window is mapped).
void MainDialog::fitToScreen()
{
    const QScreen* display = screen();
    // With no screen known, the size is left as it is.
    if (!display)
        return;
    // For example, an available area of 1920×1040 less 16×64 leaves 1904×976. A hint of 800×1100
    // becomes 800×976, then is raised to minimumSizeHint if it falls below it.
    const QSize room = display->availableGeometry().size() - kFrameAllowance;
    resize(sizeHint().boundedTo(room).expandedTo(minimumSizeHint()));
}

void MainDialog::onViewMcpInfo()
{
    // exec() blocks until the dialog closes.
    mcpInfo_->exec();
}

void MainDialog::showHistory()
{
    // With WA_DeleteOnClose the QPointer becomes null once the window closes, so the next call
    // builds a new one.
    if (history_) {
        history_->refresh();
        history_->raise();
        history_->activateWindow();
        return;
    }
    std::string problem;
    history_ = new HistoryWindow(records_.store(*settings_, problem), this);
    history_->setAttribute(Qt::WA_DeleteOnClose);
    history_->show();
}

void MainDialog::showJobLog()
{
    // The same pattern as the history window: reused while open, rebuilt after a close, and shown
    // and raised each time.
    if (!logView_) {
        logView_ = new JobLogView(log_, tr("Job Log"), this);
        logView_->setAttribute(Qt::WA_DeleteOnClose);
    }
    logView_->show();
    logView_->raise();
    logView_->activateWindow();
}

void MainDialog::noteLinkTrouble()
{
    // The inactivity timeout setting is passed as a number of seconds.
    log_->noteLinkTrouble(job_->lastOpenFailure(), job_->linkTimedOut(),
                          std::chrono::seconds(settings_->inactivityTimeout));
}

void MainDialog::showAbout()
{
    showAboutBox(this);
}

// The JobPresenter::Window methods below map the presenter's requests directly onto the controls.
QString MainDialog::statusText() const
{
    return statusLine_->text();
}

void MainDialog::setStatusText(const QString& text)
{
    statusLine_->setText(text);
}

void MainDialog::clearStatus()
{
    statusLine_->clear();
}

QString MainDialog::statusHint() const
{
    return statusLine_->hint();
}

void MainDialog::setStatusHint(const QString& hint)
{
    statusLine_->setHint(hint);
}

void MainDialog::setProgressRange(int minimum, int maximum)
{
    progress_->setRange(minimum, maximum);
}

void MainDialog::setProgress(int percent)
{
    progress_->setValue(percent);
}

void MainDialog::setElapsedText(const QString& text)
{
    elapsed_->setText(text);
}

void MainDialog::setStartButton(const QString& caption, bool enabled)
{
    startButton_->setText(caption);
    startButton_->setEnabled(enabled);
}

void MainDialog::setFlashInfoAvailable(bool available)
{
    mcpButton_->setEnabled(available);
}

void MainDialog::storeFlashInfo(const std::string& text)
{
    // The text is parsed against the shared flash_ values.
    mcpInfo_->storeFlashInfo(text, *flash_);
}

void MainDialog::setNandInfo(const QString& text)
{
    downloadPage_->setNandInfo(text);
}

void MainDialog::setOutcome(JobOutcome outcome, const std::vector<std::string>& warnings)
{
    outcomeMark_->setOutcome(outcome, warnings);
}

void MainDialog::clearOutcome()
{
    outcomeMark_->clear();
}

LinkTrouble MainDialog::linkTrouble() const
{
    // The same facts noteLinkTrouble logs, with the timeout left as the raw setting.
    return {job_->lastOpenFailure(), job_->linkTimedOut(), settings_->inactivityTimeout};
}

void MainDialog::done(int result)
{
    // shutDown runs before QDialog::done, so the settings are saved however the program closes,
    // and the destructor's call then does nothing.
    shutDown();
    QDialog::done(result);
}

void MainDialog::shutDown()
{
    if (shutDown_)
        return;
    // Set first, so queued events and re-entrant calls already see the window as shut down.
    shutDown_ = true;
    presenter_.stopElapsedTimer();
    abortWaiter_.finish(); // nothing else may touch the job while an abort request runs
    // The report window is detached before job_ is destroyed, and the station is shut down after
    // it.
    jobWindow_.detach();
    job_.reset(); // stops the worker: link closed, at most the stop wait for it to end
    station_->shutDown();

    // sheet_ is non-null only after initialiseDialog. Each page stores its values before it is
    // removed and deleted, so the edits reach the saved settings.
    if (sheet_) {
        downloadPage_->storeToSettings();
        sheet_->removePage(downloadPage_);
        delete downloadPage_;
        downloadPage_ = nullptr;
        advancedPage_->storeToSettings();
        sheet_->removePage(advancedPage_);
        delete advancedPage_;
        advancedPage_ = nullptr;
        delete sheet_;
        sheet_ = nullptr;
    }

    // A flag read as 2 stays 2 while the box agrees with it.
    if (station_->stationMode() != (settings_->flashOnArrival != 0))
        settings_->flashOnArrival = station_->stationMode() ? 1 : 0;
    ensureSettingsFolder(settingsPath_);
    settings_->saveSettings(settingsPath_);
    // settings_ is null from here on; the shutDown_ flag keeps later calls from reaching it.
    settings_.reset();
}

} // namespace quor
