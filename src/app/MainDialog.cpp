#include "app/MainDialog.h"

#include "app/CheckProblemsDialog.h"
#include "app/OutcomeMark.h"
#include "app/StatusLine.h"
#include "engine/DownloadJob.h"
#include "job/FlashValues.h"
#include "link/OpenFailure.h"
#include "pages/CAdvancedPg.h"
#include "pages/CDownloadPg.h"
#include "pages/CMySheet.h"
#include "pages/Caption.h"
#include "pages/FileNameText.h"
#include "pages/McpInfoDialog.h"
#include "request/SettingsRequest.h"
#include "settings/DownloadSettings.h"
#include "settings/SettingsLocation.h"
#include "settings/VersionInfo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// Resources of a static library are registered by name, outside any namespace.
static void initialiseResources()
{
    Q_INIT_RESOURCE(quordownloader);
}

namespace quor {

namespace {

QLabel* textControl(const char* text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Texts from the worker name files and come from the handset: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QIcon programIcon()
{
    initialiseResources();
    return QIcon(QStringLiteral(":/quordownloader/quordownloader.png"));
}

QDialog* createAboutDialog(QWidget* parent)
{
    auto* about = new QDialog(parent);
    about->setObjectName(QStringLiteral("aboutDialog"));
    about->setWindowTitle(QStringLiteral("About QuorDownloader"));
    about->setWindowIcon(programIcon());
    auto* icon = new QLabel(about);
    icon->setPixmap(programIcon().pixmap(32, 32));
    auto* text = textControl("QuorDownloader Version 1.0", "aboutText", about);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, about, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(about);
    layout->addLayout(row);
    layout->addWidget(buttons);
    return about;
}

MainDialog::MainDialog(std::string settingsPath, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash,
                       JobTiming timing, QWidget* parent)
    : QDialog(parent),
      settingsPath_(std::move(settingsPath)),
      flash_(flash ? std::move(flash) : std::make_shared<FlashValues>()),
      settings_(std::make_unique<DownloadSettings>()),
      job_(std::make_unique<DownloadJob>(std::move(bus), flash_)),
      jobWindow_(this),
      mcpInfo_(new McpInfoDialog(this)),
      abortWaiter_(this)
{
    job_->setTiming(timing);
    setObjectName(QStringLiteral("mainDialog"));
    setWindowTitle(QStringLiteral("QuorDownloader (USB)"));
    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    buildControls();
    initialiseDialog();
}

MainDialog::~MainDialog()
{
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
    elapsed_ = textControl("0 s", "elapsedTime_1017", monitoring);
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

    auto* grid = new QGridLayout(monitoring);
    grid->addWidget(captionFor(QStringLiteral("Status :"), statusLine_, monitoring), 0, 0);
    grid->addWidget(statusLine_, 0, 1, 1, 2);
    grid->addWidget(outcomeMark_, 0, 3);
    grid->addWidget(progress_, 1, 0, 1, 4);
    grid->addWidget(captionFor(QStringLiteral("Elasped Time :"), elapsed_, monitoring), 2, 0);
    grid->addWidget(elapsed_, 2, 1);
    grid->addWidget(mcpButton_, 2, 2);
    grid->addWidget(startButton_, 2, 3);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(monitoring);

    connect(startButton_, &QPushButton::clicked, this, &MainDialog::onStartAbort);
    connect(mcpButton_, &QPushButton::clicked, this, &MainDialog::onViewMcpInfo);
}

void MainDialog::initialiseDialog()
{
    // The platform's window menu is not ours to extend; the entry lives in the context menu.
    aboutAction_ = new QAction(QStringLiteral("&About QuorDownloader..."), this);
    aboutAction_->setObjectName(QStringLiteral("aboutAction"));
    aboutAction_->setData(kAboutCommand);
    connect(aboutAction_, &QAction::triggered, this, &MainDialog::showAbout);
    addAction(aboutAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(programIcon());

    const ProgramTitle title = programTitleParts();
    setWindowTitle(QString::asprintf("%s v%s", title.name.c_str(), title.version.c_str()));

    statusLine_->clear();
    progress_->setRange(0, 100);
    progress_->setValue(0);

    settings_->setDefaults();
    settings_->loadSettings(settingsPath_);

    advancedPage_ = new CAdvancedPg(*settings_, browser_);
    downloadPage_ = new CDownloadPg(*settings_, browser_);
    sheet_ = new CMySheet(this);
    sheet_->addPage(downloadPage_);
    sheet_->addPage(advancedPage_);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, sheet_, 1);
    sheet_->initialiseSheet();
    sheet_->setActivePage(0);
}

void MainDialog::onStartAbort()
{
    if (isAborting() || shutDown_)
        return;
    if (running_ == 0)
        startJob();
    else
        abortJob();
}

void MainDialog::startJob()
{
    downloadPage_->storeToSettings();
    advancedPage_->storeToSettings();
    // The run's snapshot: later edits of the pages are for later jobs.
    JobOptions options = requestFromSettings(*settings_);
    // A file the job would stop on is found before the handset is touched; the window stays
    // as the last job left it.
    auto proofs = jobPassesCheck(options, this);
    if (!proofs)
        return;
    options.provenImages = std::move(*proofs);

    progress_->setValue(0);
    statusLine_->clear();
    statusLine_->setHint({});
    outcomeMark_->clear();
    elapsed_->setText(QStringLiteral("0 s"));
    downloadPage_->setNandInfo(QStringLiteral("Nand Device Info."));

    startElapsedTimer();

    finishedThisRun_ = false;
    heldStatus_.reset();
    job_->start(&jobWindow_, std::move(options));
    acceptedRun_ = job_->runNumber();

    running_ = 1;
    updateStartButton();
    mcpButton_->setEnabled(false);
}

void MainDialog::abortJob()
{
    aborting_ = true;
    updateStartButton();
    heldStatus_ = statusLine_->text();
    statusLine_->setText(QStringLiteral("Please wait a moment"));
    // A moving bar while the worker gets its chance to stop: the window is alive and waiting.
    progress_->setRange(0, 0);
    abortWaiter_.begin(*job_);
}

bool MainDialog::event(QEvent* event)
{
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
    for (JobMessage& message : jobWindow_.take(kMessageBatch)) {
        if (observer_)
            observer_(message);
        // Dropped or handled, the message's destruction releases a waiting worker.
        if (message.run != acceptedRun_ || shutDown_)
            continue;
        if (message.message == WM_JOB_FINISHED)
            handleFinished(static_cast<JobOutcome>(message.value), message.warnings);
        else
            handleReport(message);
    }
}

void MainDialog::handleReport(JobMessage& message)
{
    switch (message.kind) {
    case REPORT_PROGRESS:
        // While aborting, the bar shows the wait instead.
        if (!aborting_ && message.value >= 0 && message.value <= 100)
            progress_->setValue(message.value);
        break;
    case REPORT_STATUS:
        // The text names files by their bytes, which need not be UTF-8.
        if (aborting_)
            heldStatus_ = readableText(message.text);
        else
            statusLine_->setText(readableText(message.text));
        explainLinkTrouble();
        break;
    case REPORT_FLASH_INFO:
        mcpInfo_->storeFlashInfo(message.text, *flash_);
        mcpButton_->setEnabled(true);
        break;
    case REPORT_NAND_INFO:
        downloadPage_->setNandInfo(readableText(message.text));
        break;
    default:
        break;
    }
}

void MainDialog::handleFinished(JobOutcome outcome, const std::vector<std::string>& warnings)
{
    finishedThisRun_ = true;
    showProgressIdle();
    stopElapsedTimer();
    running_ = 0;
    // However the worker got there and whatever it reported last, an aborted job says so.
    if (outcome == JobOutcome::Aborted)
        statusLine_->setText(QStringLiteral("Process is aborted by user"));
    else if (aborting_ && heldStatus_)
        statusLine_->setText(*heldStatus_);
    aborting_ = false;
    heldStatus_.reset();
    outcomeMark_->setOutcome(outcome, warnings);
    explainLinkTrouble();
    updateStartButton();
    emit jobFinished();
    quitIfAsked();
}

void MainDialog::explainLinkTrouble()
{
    // The link notes why it did not open before the job posts its text, so the status that
    // follows a failed open finds the reason.
    if (!statusLine_->hint().isEmpty())
        return;
    if (const OpenFailure failure = job_->lastOpenFailure(); failure.failed()) {
        const OpenFailureAdvice advice = adviceFor(failure);
        QString reason = QString::fromStdString(advice.reason);
        reason[0] = reason[0].toUpper();
        statusLine_->setHint(reason + QStringLiteral(".\n") + QString::fromStdString(advice.remedy));
    } else if (job_->linkTimedOut()) {
        statusLine_->setHint(
            QStringLiteral("The handset stopped answering: no transfer completed for %1 s, so the link was closed as if "
                           "it had been unplugged.\nInactivity Timeout in the [Advanced] section of the settings file "
                           "sets the time; 0 waits for ever.")
                .arg(settings_->inactivityTimeout));
    }
}

void MainDialog::handleAbortWaitEnded(bool acknowledged)
{
    if (finishedThisRun_ || acknowledged) {
        // Either the job has ended (what it reported stands) or it ends by itself shortly.
        updateStartButton();
        quitIfAsked();
        return;
    }
    endStoppedJob();
}

// The worker did not acknowledge in time and was stopped: no WM_JOB_FINISHED will come.
void MainDialog::endStoppedJob()
{
    // Whatever the stopped run still had in the queue is of no interest now.
    acceptedRun_ = 0;
    jobWindow_.clear();
    running_ = 0;
    aborting_ = false;
    heldStatus_.reset();
    showProgressIdle();
    statusLine_->setText(QStringLiteral("Process is aborted by user"));
    outcomeMark_->setOutcome(JobOutcome::Aborted, job_->lastWarnings());
    stopElapsedTimer();
    updateStartButton();
    emit jobFinished();
    quitIfAsked();
}

void MainDialog::showProgressIdle()
{
    progress_->setRange(0, 100);
    progress_->setValue(0);
}

void MainDialog::updateStartButton()
{
    startButton_->setText(running_ ? QStringLiteral("Abort") : QStringLiteral("Start"));
    startButton_->setEnabled(!isAborting());
}

// Once the abort wait is over the worker has either acknowledged (it ends at once; shutting
// down waits for it) or been stopped.
void MainDialog::quitIfAsked()
{
    if (!quitWhenIdle_ || abortWaiter_.waiting() || shutDown_)
        return;
    // A dialog opened while the job was on its way out goes first.
    if (dismissModalDialogs())
        afterNestedLoopsEnd(&MainDialog::quitIfAsked);
    else
        done(QDialog::Rejected);
}

bool MainDialog::askAbortAndQuit()
{
    QMessageBox prompt(QMessageBox::Warning, windowTitle(),
                       QStringLiteral("A download is in progress. Abort it and quit?"),
                       QMessageBox::Yes | QMessageBox::No, this);
    prompt.setObjectName(QStringLiteral("closePrompt"));
    prompt.setInformativeText(QStringLiteral("The handset may be left partly programmed."));
    prompt.setDefaultButton(QMessageBox::No);
    prompt.setEscapeButton(QMessageBox::No);
    closePromptOpen_ = true;
    const bool yes = prompt.exec() == QMessageBox::Yes;
    closePromptOpen_ = false;
    return yes;
}

void MainDialog::closeEvent(QCloseEvent* event)
{
    if (shutDown_ || (running_ == 0 && !isAborting())) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    if (closePromptOpen_ || quitWhenIdle_)
        return;
    if (isAborting()) {
        // Already on its way out; quit when it is.
        quitWhenIdle_ = true;
        return;
    }
    if (!askAbortAndQuit())
        return;
    quitWhenIdle_ = true;
    // The job may have ended while the question was open.
    if (running_ != 0 && !isAborting())
        abortJob();
    else
        quitIfAsked();
}

void MainDialog::quitOnRequest()
{
    if (shutDown_)
        return;
    quitWhenIdle_ = true;
    if (dismissModalDialogs()) {
        afterNestedLoopsEnd(&MainDialog::quitOnRequest);
        return;
    }
    if (running_ != 0 && !isAborting())
        abortJob();
    else
        quitIfAsked();
}

// The close prompt answers No when dismissed, which leaves the abort to the caller.
bool MainDialog::dismissModalDialogs()
{
    bool dismissed = false;
    for (QWidget* last = nullptr; QWidget* modal = QApplication::activeModalWidget(); last = modal) {
        if (modal == this || modal == last || !modal->close())
            break;
        dismissed = true;
    }
    return dismissed;
}

// A dismissed dialog's event loop ends only once the current event has been handled, and the
// code that opened it (a page choosing a folder, say) then goes on with its work: the window
// must not be torn down under it before that.
void MainDialog::afterNestedLoopsEnd(void (MainDialog::*then)())
{
    afterLoopsFrom(QThread::currentThread()->loopLevel(), then);
}

void MainDialog::afterLoopsFrom(int level, void (MainDialog::*then)())
{
    QTimer::singleShot(kUnwindPoll, this, [this, then, level] {
        if (QThread::currentThread()->loopLevel() < level) {
            (this->*then)();
            return;
        }
        // The code a dismissed dialog returned to may have opened another one.
        dismissModalDialogs();
        afterLoopsFrom(level, then);
    });
}

void MainDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainDialog::showEvent(QShowEvent* event)
{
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
    if (!display)
        return;
    const QSize room = display->availableGeometry().size() - kFrameAllowance;
    resize(sizeHint().boundedTo(room).expandedTo(minimumSizeHint()));
}

void MainDialog::onViewMcpInfo()
{
    mcpInfo_->exec();
}

void MainDialog::showAbout()
{
    QDialog* about = createAboutDialog(this);
    about->exec();
    delete about;
}

void MainDialog::startElapsedTimer()
{
    if (timerActive_)
        elapsedTimer_.stop();
    elapsedTimer_.start(1000, this);
    timerStart_ = clock_();
    timerActive_ = 1;
}

void MainDialog::stopElapsedTimer()
{
    elapsedTimer_.stop();
    timerActive_ = 0;
}

void MainDialog::updateElapsed()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_() - timerStart_).count();
    elapsed_->setText(QString::asprintf("%d s", static_cast<int>(seconds)));
}

void MainDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == elapsedTimer_.timerId())
        updateElapsed();
    else
        QDialog::timerEvent(event);
}

void MainDialog::done(int result)
{
    shutDown();
    QDialog::done(result);
}

void MainDialog::shutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    stopElapsedTimer();
    abortWaiter_.finish(); // nothing else may touch the job while an abort request runs
    jobWindow_.detach();
    job_.reset(); // stops the worker: link closed, at most the stop wait for it to end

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

    ensureSettingsFolder(settingsPath_);
    settings_->saveSettings(settingsPath_);
    settings_.reset();
}

} // namespace quor
