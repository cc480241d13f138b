#include "app/MainDialog.h"

#include "engine/DownloadJob.h"
#include "job/FlashValues.h"
#include "pages/CAdvancedPg.h"
#include "pages/CDownloadPg.h"
#include "pages/CMySheet.h"
#include "pages/Caption.h"
#include "pages/McpInfoDialog.h"
#include "settings/DownloadSettings.h"
#include "settings/SettingsLocation.h"
#include "settings/VersionInfo.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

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
      job_(std::make_unique<DownloadJob>(*settings_, std::move(bus), flash_)),
      jobWindow_(this),
      mcpInfo_(new McpInfoDialog(this))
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
    statusLine_ = textControl("Status Msg", "statusLine_1015", monitoring);
    // A long status text must not widen the window.
    statusLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLine_->setMinimumWidth(200);
    progress_ = new QProgressBar(monitoring);
    progress_->setObjectName(QStringLiteral("progressBar_1016"));
    progress_->setTextVisible(false);
    elapsed_ = textControl("0 s", "elapsedTime_1017", monitoring);
    startButton_ = new QPushButton(QStringLiteral("Start"), monitoring);
    startButton_->setObjectName(QStringLiteral("startButton_1013"));
    mcpButton_ = new QPushButton(QStringLiteral("View MCP Info."), monitoring);
    mcpButton_->setObjectName(QStringLiteral("mcpInfoButton_1014"));
    mcpButton_->setEnabled(false);
    // Enter must never start or abort a job by accident.
    for (QPushButton* button : {startButton_, mcpButton_})
        button->setAutoDefault(false);

    auto* grid = new QGridLayout(monitoring);
    grid->addWidget(captionFor(QStringLiteral("Status :"), statusLine_, monitoring), 0, 0);
    grid->addWidget(statusLine_, 0, 1, 1, 3);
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
    if (running_ == 0)
        startJob();
    else
        abortJob();
}

void MainDialog::startJob()
{
    progress_->setValue(0);
    statusLine_->clear();
    elapsed_->setText(QStringLiteral("0 s"));
    downloadPage_->setNandInfo(QStringLiteral("Nand Device Info."));

    downloadPage_->storeToSettings();
    advancedPage_->storeToSettings();

    startElapsedTimer();

    jobWindow_.beginRun(++run_);
    job_->start(&jobWindow_);

    running_ = 1;
    startButton_->setText(QStringLiteral("Abort"));
    mcpButton_->setEnabled(false);
}

void MainDialog::abortJob()
{
    startButton_->setEnabled(false);
    statusLine_->setText(QStringLiteral("Please wait a moment"));
    // The wait below blocks this thread; show the text before it starts.
    statusLine_->repaint();

    if (job_->requestAbort())
        return; // the worker ends by itself, and its WM_JOB_FINISHED restores the window

    // The worker was stopped: whatever it still had in the queue is of no interest now.
    ++run_;
    running_ = 0;
    startButton_->setEnabled(true);
    startButton_->setText(QStringLiteral("Start"));
    statusLine_->setText(QStringLiteral("Process is aborted by user"));
    stopElapsedTimer();
}

bool MainDialog::event(QEvent* event)
{
    if (event->type() != kJobReportEvent && event->type() != kJobFinishedEvent)
        return QDialog::event(event);
    auto* report = static_cast<JobEvent*>(event);
    // Dropped or handled, the event's destruction releases a waiting worker.
    if (report->run != run_ || shutDown_)
        return true;
    if (event->type() == kJobReportEvent)
        handleReport(report->message);
    else
        handleFinished();
    return true;
}

void MainDialog::handleReport(JobMessage& message)
{
    switch (message.kind) {
    case REPORT_PROGRESS:
        if (message.value >= 0 && message.value <= 100)
            progress_->setValue(message.value);
        break;
    case REPORT_STATUS:
        statusLine_->setText(QString::fromStdString(message.text));
        break;
    case REPORT_FLASH_INFO:
        mcpInfo_->storeFlashInfo(message.text, *flash_);
        mcpButton_->setEnabled(true);
        break;
    case REPORT_NAND_INFO:
        downloadPage_->setNandInfo(QString::fromStdString(message.text));
        break;
    default:
        break;
    }
}

void MainDialog::handleFinished()
{
    progress_->setValue(0);
    stopElapsedTimer();
    running_ = 0;
    startButton_->setEnabled(true);
    startButton_->setText(QStringLiteral("Start"));
    emit jobFinished();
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
