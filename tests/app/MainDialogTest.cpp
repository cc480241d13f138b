// The main window against the in-process simulated handset: whole jobs, aborts, reports,
// and the settings written at close and read at the next start.

#include "app/MainDialog.h"

#include "app/DialogJobWindow.h"
#include "app/DownloaderApp.h"
#include "app/HandsetNotice.h"
#include "app/OutcomeMark.h"
#include "app/StatusLine.h"
#include "images/PackedHeader.h"
#include "job/FlashValues.h"
#include "job/InterruptSignal.h"
#include "link/HandsetName.h"
#include "link/Protocol.h"
#include "pages/CAdvancedPg.h"
#include "pages/CDownloadPg.h"
#include "pages/CMySheet.h"
#include "pages/FileCheckList.h"
#include "pages/FileNameText.h"
#include "pages/GuiTestMain.h"
#include "pages/McpInfoDialog.h"
#include "settings/SettingsLocation.h"
#include "settings/VersionInfo.h"
#include "sim/SimulatorBus.h"
#include "support/TempDir.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/SimulatedHandset.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {

namespace {

using namespace std::chrono_literals;

// Everything the worker reported, seen as the window takes it, before it is handled.
class ReportRecorder {
public:
    explicit ReportRecorder(MainDialog& dialog)
    {
        dialog.setMessageObserver([this](const JobMessage& message) { record(message); });
    }
    std::vector<QString> statuses;
    std::vector<int> progress;
    std::vector<QString> nandTexts;
    int finished = 0;

private:
    void record(const JobMessage& message)
    {
        if (message.message == WM_JOB_FINISHED)
            ++finished;
        else if (message.kind == REPORT_STATUS)
            statuses.push_back(readableText(message.text));
        else if (message.kind == REPORT_PROGRESS)
            progress.push_back(message.value);
        else if (message.kind == REPORT_NAND_INFO)
            nandTexts.push_back(QString::fromStdString(message.text));
    }
};

// A handset, a working folder with the boot files (the process's current folder meanwhile)
// and a settings file that ticks the given files in it.
struct Bench {
    std::shared_ptr<HandsetModel> handset;
    std::shared_ptr<SimulatorBus> bus;
    std::shared_ptr<FlashValues> flash = std::make_shared<FlashValues>();
    BootFolder folder;
    TempDir settingsDir;
    std::string settingsPath = (settingsDir.path() / "QuorDownloader.ini").string();

    explicit Bench(HandsetConfig config = HandsetConfig::defaults())
        : handset(makeStrictHandset(std::move(config), windowTiming())), bus(std::make_shared<SimulatorBus>(handset))
    {
    }
    // Whatever the test's jobs did, they spoke the protocol as a strict handset wants it.
    ~Bench()
    {
        if (const std::string report = violationReport(*handset); !report.empty())
            QTest::qFail(("the simulated handset saw protocol violations:\n" + report).c_str(), __FILE__, __LINE__);
    }

    void writeSettings(const std::string& lists) { writeSettings(lists, folder.str()); }
    void writeSettings(const std::string& lists, const std::string& workingDir)
    {
        settingsDir.write("QuorDownloader.ini", "[Download]\nWorking Dir=" + workingDir +
                                                    "\nWorking Dirs Number=1\nWorking Dir #0=" + workingDir + "\n" +
                                                    lists);
    }
    // Tests click Abort at once after Start; a double click is a test of its own.
    std::unique_ptr<MainDialog> dialog(JobTiming timing = windowTiming())
    {
        auto made = std::make_unique<MainDialog>(settingsPath, bus, flash, timing);
        made->setStartGuardInterval(0ms);
        return made;
    }
    std::string savedSettings() const { return readFileText(settingsPath); }
};

template <typename T> T* child(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

QPushButton* startButton(const MainDialog& dialog)
{
    return child<QPushButton>(dialog, "startButton_1013");
}
QPushButton* mcpButton(const MainDialog& dialog)
{
    return child<QPushButton>(dialog, "mcpInfoButton_1014");
}
StatusLine* statusLine(const MainDialog& dialog)
{
    return child<StatusLine>(dialog, "statusLine_1015");
}
QString statusText(const MainDialog& dialog)
{
    return statusLine(dialog)->text();
}
JobOutcome outcomeMark(const MainDialog& dialog)
{
    return child<OutcomeMark>(dialog, "outcomeMark")->outcome();
}
QString nandText(const MainDialog& dialog)
{
    return child<QLabel>(*dialog.downloadPage(), "nandInfoText")->text();
}
QProgressBar* progressBar(const MainDialog& dialog)
{
    return child<QProgressBar>(dialog, "progressBar_1016");
}
QString elapsedText(const MainDialog& dialog)
{
    return child<QLabel>(dialog, "elapsedTime_1017")->text();
}

bool idle(const MainDialog& dialog)
{
    return !dialog.isRunning() && startButton(dialog)->isEnabled() && startButton(dialog)->text() == "Start";
}

// Whether the settings file holds this whole line (the file ends its lines with CR LF).
bool hasLine(const std::string& file, const std::string& line)
{
    return QString::fromStdString(file).split(QStringLiteral("\r\n")).contains(QString::fromStdString(line));
}

bool contains(const std::vector<QString>& texts, const QString& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The handset's NAND description as the page shows it: its line ends as plain line breaks.
QString asShownNandText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Where every named control of the window sits (window coordinates), and the window's size.
using Places = std::map<QString, QRect>;
Places controlPlaces(const MainDialog& dialog)
{
    Places places{{QStringLiteral("(window)"), QRect(QPoint(), dialog.size())}};
    for (const QWidget* widget : dialog.findChildren<QWidget*>())
        if (!widget->objectName().isEmpty() && !widget->isWindow() && widget->isVisibleTo(&dialog))
            places[widget->objectName()] = QRect(widget->mapTo(&dialog, QPoint()), widget->size());
    return places;
}
QString movedControls(const Places& before, const Places& after)
{
    QStringList moved;
    for (const auto& [name, place] : before) {
        const auto now = after.find(name);
        if (now == after.end())
            moved << name + QStringLiteral(" gone");
        else if (now->second != place)
            moved << QStringLiteral("%1 %2,%3 %4x%5 -> %6,%7 %8x%9")
                         .arg(name)
                         .arg(place.x())
                         .arg(place.y())
                         .arg(place.width())
                         .arg(place.height())
                         .arg(now->second.x())
                         .arg(now->second.y())
                         .arg(now->second.width())
                         .arg(now->second.height());
    }
    return moved.join(QStringLiteral("; "));
}

// The simulated handset behind a bus that can refuse to open it, as libusb does for a node
// without access.
class RefusingBus : public UsbBus {
public:
    explicit RefusingBus(std::shared_ptr<UsbBus> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> listInterfaces() override { return inner_->listInterfaces(); }
    std::shared_ptr<UsbChannel> open(const std::string& path) override { return tryOpen(path).channel; }
    OpenResult tryOpen(const std::string& path) override
    {
        return refusal.failed() ? OpenResult{nullptr, refusal} : inner_->tryOpen(path);
    }
    OpenFailure refusal;

private:
    std::shared_ptr<UsbBus> inner_;
};

// Answers the next close prompt with `button` and remembers its text; counts prompts.
struct PromptAnswerer {
    int prompts = 0;
    QString text;
    void answerNext(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            auto* prompt = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!prompt)
                return;
            ++prompts;
            text = prompt->text();
            prompt->button(button)->click();
        });
    }
};

// A handset that stalls the flash information command, right after the boot: a job started on
// it runs until it is aborted.
HandsetConfig stallingHandset()
{
    HandsetConfig config = HandsetConfig::defaults();
    config.faults.stallTransfer = 3;
    return config;
}

// Starts the job and waits until it has asked for the flash information, where such a handset
// stalls it.
bool startUntilStalled(MainDialog& dialog, const ReportRecorder& recorder)
{
    startButton(dialog)->click();
    return QTest::qWaitFor(
        [&] { return contains(recorder.statuses, QStringLiteral("getting the information of flash device...")); },
        10000);
}

// The simulated handset listed after one that another program holds.
class BusyFirstBus : public UsbBus {
public:
    explicit BusyFirstBus(std::shared_ptr<UsbBus> inner) : inner_(std::move(inner)) {}
    static constexpr const char* kBusyPath = "libusb:usb#vid_114f&pid_2810#bus-1-port-1.2";
    std::vector<std::string> listInterfaces() override
    {
        std::vector<std::string> paths{kBusyPath};
        for (std::string& path : inner_->listInterfaces())
            paths.push_back(std::move(path));
        return paths;
    }
    std::shared_ptr<UsbChannel> open(const std::string& path) override { return tryOpen(path).channel; }
    OpenResult tryOpen(const std::string& path) override
    {
        if (path == kBusyPath)
            return {nullptr, {OpenFailureKind::Busy, "LIBUSB_ERROR_BUSY"}};
        return inner_->tryOpen(path);
    }
    // As a USB bus probes it: the held handset is busy before anyone tries to open it.
    OpenFailure checkAccess(const std::string& path) override
    {
        if (path == kBusyPath)
            return {OpenFailureKind::Busy, "LIBUSB_ERROR_BUSY"};
        return inner_->checkAccess(path);
    }

private:
    std::shared_ptr<UsbBus> inner_;
};

QString handsetLine(const MainDialog& dialog)
{
    return child<QLabel>(dialog, "handsetNotice")->text();
}

// Key presses reach the window as an operator's do: to its focus widget, with the window active.
void showActive(MainDialog& dialog)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

void pressKey(MainDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
    QTest::keyClick(target, key, modifiers);
}

} // namespace

class MainDialogTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithItsInitialState()
    {
        Bench bench;
        const auto dialog = bench.dialog();
        const ProgramTitle title = programTitleParts();
        QCOMPARE(dialog->windowTitle(), QString::fromStdString(title.name + " v" + title.version));
        QVERIFY(!dialog->windowIcon().isNull());
        QCOMPARE(statusText(*dialog), QString());
        QCOMPARE(progressBar(*dialog)->minimum(), 0);
        QCOMPARE(progressBar(*dialog)->maximum(), 100);
        QCOMPARE(progressBar(*dialog)->value(), 0);
        QCOMPARE(elapsedText(*dialog), QStringLiteral("0 s"));
        QCOMPARE(startButton(*dialog)->text(), QStringLiteral("Start"));
        QCOMPARE(mcpButton(*dialog)->text(), QStringLiteral("View MCP Info."));
        QVERIFY(!mcpButton(*dialog)->isEnabled());
        QCOMPARE(dialog->sheet()->activePage(), dialog->downloadPage());
        QVERIFY(dialog->downloadPage()->isInitialised());
        QVERIFY(dialog->advancedPage()->isInitialised());

        const DownloaderApp app;
        QCOMPARE(app.settingsPath(), settingsFilePath());
        QCOMPARE(app.flashValues()->flashRomSize.load(), 0x1000000u);
        QCOMPARE(app.flashValues()->flashMaxSectorSize.load(), 0x20000u);
        QCOMPARE(app.flashValues()->flashMaxSectorCount.load(), 131u);
    }

    void aboutEntryOpensTheAboutBox()
    {
        Bench bench;
        const auto dialog = bench.dialog();
        auto* about = child<QAction>(*dialog, "aboutAction");
        QCOMPARE(about->text(), QStringLiteral("&About QuorDownloader..."));
        QVERIFY(dialog->actions().contains(about));
        QString title;
        QString text;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            title = box->windowTitle();
            text = child<QLabel>(*box, "aboutText")->text();
            static_cast<QDialog*>(box)->accept();
        });
        about->trigger();
        QCOMPARE(title, QStringLiteral("About QuorDownloader"));
        QCOMPARE(text, QStringLiteral("QuorDownloader Version 1.0"));
    }

    void wholeJobReportsAndEndsIdle()
    {
        Bench bench;
        bench.folder.write("flash.wpb", packedImage(imageBytes(100000, 7), 0x00000100));
        bench.folder.write("nand.wpb", packedImage(imageBytes(40000, 9), 0x01000002));
        bench.writeSettings("Bin Files Number=1\nBin File #0=flash.wpb\nNand Files Number=1\nNand File #0=nand.wpb\n");
        const auto dialog = bench.dialog();
        ReportRecorder recorder(*dialog);
        std::atomic<int> seconds = 0;
        const auto base = std::chrono::steady_clock::now();
        dialog->setClock([&] { return base + std::chrono::seconds(seconds.load()) + 300ms; });

        startButton(*dialog)->click();
        QCOMPARE(startButton(*dialog)->text(), QStringLiteral("Abort"));
        QVERIFY(!mcpButton(*dialog)->isEnabled());
        QCOMPARE(elapsedText(*dialog), QStringLiteral("0 s"));
        QVERIFY(dialog->isElapsedTimerActive());
        seconds = 3;
        dialog->updateElapsed();
        QCOMPARE(elapsedText(*dialog), QStringLiteral("3 s"));

        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(recorder.finished, 1);
        QVERIFY(contains(recorder.statuses, QStringLiteral("getting the information of flash device...")));
        QVERIFY(contains(recorder.statuses, QStringLiteral("flash.wpb is downloaded successfully")));
        QCOMPARE(statusText(*dialog), recorder.statuses.back());
        QCOMPARE(statusText(*dialog), QStringLiteral("nand.wpb is downloaded succesfully"));
        QVERIFY(
            std::any_of(recorder.progress.begin(), recorder.progress.end(), [](int v) { return v > 0 && v <= 100; }));
        QCOMPARE(progressBar(*dialog)->value(), 0);

        QVERIFY(mcpButton(*dialog)->isEnabled());
        QCOMPARE(dialog->mcpInfoDialog().flashInfoValue("FLASH_NAME"), bench.handset->config().flashName);
        QCOMPARE(bench.flash->flashRomSize.load(), static_cast<std::uint32_t>(bench.handset->config().flashSize()));
        QCOMPARE(recorder.nandTexts.size(), std::size_t{1});
        QCOMPARE(nandText(*dialog), asShownNandText(recorder.nandTexts.front()));
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);

        QVERIFY(!dialog->isElapsedTimerActive());
        seconds = 9;
        QTest::qWait(1100); // a tick would show "9 s" if the counter still ran
        QCOMPARE(elapsedText(*dialog), QStringLiteral("3 s"));

        // A second Start clears what the first one left, the flash description included.
        startButton(*dialog)->click();
        QVERIFY(!mcpButton(*dialog)->isEnabled());
        QCOMPARE(statusText(*dialog), QString());
        QCOMPARE(outcomeMark(*dialog), JobOutcome::NotRun);
        QCOMPARE(elapsedText(*dialog), QStringLiteral("0 s"));
        QCOMPARE(nandText(*dialog), QStringLiteral("Nand Device Info."));
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QVERIFY(mcpButton(*dialog)->isEnabled());
    }

    void failedJobKeepsItsFailureText()
    {
        HandsetConfig config = HandsetConfig::defaults();
        config.faults.commandStatus = {CommandFault{CMD_FLASH_INFO, STATUS_LINK_FAILED, 0, 0}};
        Bench bench(config);
        bench.writeSettings("");
        const auto dialog = bench.dialog();
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(statusText(*dialog), QStringLiteral("getting the information of flash device fails"));
        QCOMPARE(progressBar(*dialog)->value(), 0);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Failed);
    }

    // Refusals the job went on after: it completes, and the mark says it had warnings and
    // lists them; the next clean job's mark has none.
    void jobThatWentOnAfterRefusalsShowsItsWarnings()
    {
        HandsetConfig config = HandsetConfig::defaults();
        config.faults.commandStatus = {{2, 1}}; // the whole-flash erase is refused
        Bench bench(config);
        bench.writeSettings("Erase Whole FLASH=1\n");
        const auto dialog = bench.dialog();
        auto* mark = child<OutcomeMark>(*dialog, "outcomeMark");

        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(mark->outcome(), JobOutcome::Completed);
        QCOMPARE(mark->text(), QStringLiteral("Warnings"));
        QCOMPARE(mark->toolTip(), QStringLiteral("Last job: Completed with warnings\nErase whole flash fails"));

        bench.handset->setFaults({});
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(mark->text(), QStringLiteral("Completed"));
        QCOMPARE(mark->toolTip(), QStringLiteral("Last job: Completed"));
    }

    // A whole-flash erase of a million one-byte sectors: the worker reports after each of a
    // million polls, as fast as the handset answers. While the window is busy, what waits
    // merges into one report instead of a million.
    void reportsMergeWhileTheWindowIsBusy()
    {
        constexpr std::uint32_t kSectors = 1000000;
        HandsetConfig config = HandsetConfig::defaults();
        config.regions = {{kSectors, 1}};
        Bench bench(config);
        bench.writeSettings("Erase Whole FLASH=1\n");
        const auto dialog = bench.dialog();
        bool erasing = false;
        bool held = false;
        std::size_t progressAfterHold = 0;
        dialog->setMessageObserver([&](const JobMessage& message) {
            if (message.message != WM_JOB_REPORT)
                return;
            if (message.kind == REPORT_STATUS)
                erasing = erasing || message.text == "Erasing Whole Flash ...";
            if (message.kind != REPORT_PROGRESS || !erasing)
                return;
            if (held) {
                ++progressAfterHold;
                return;
            }
            // The window thread is busy until the handset has done the whole erase.
            held = true;
            QDeadlineTimer deadline(60000);
            while (bench.handset->counters().sectorsErased < kSectors && !deadline.hasExpired())
                QThread::msleep(10);
        });

        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 120000);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
        QCOMPARE(statusText(*dialog), QStringLiteral("Erase whole flash OK"));
        QVERIFY(held);
        QCOMPARE(bench.handset->counters().sectorsErased, std::uint64_t{kSectors});
        QVERIFY2(progressAfterHold < 10, qPrintable(QString::number(progressAfterHold)));
    }

    // The status text stays the job's own; why the handset did not open, and what to do,
    // is in the status line's tip, until the next Start.
    void aHandsetThatCannotBeOpenedIsExplainedInTheStatusTip()
    {
        Bench bench;
        bench.writeSettings("");
        auto bus = std::make_shared<RefusingBus>(bench.bus);
        bus->refusal = {OpenFailureKind::NoPermission, "/dev/bus/usb/001/002: LIBUSB_ERROR_ACCESS"};
        MainDialog dialog(bench.settingsPath, bus, bench.flash, windowTiming());
        dialog.setStartGuardInterval(0ms);

        startButton(dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(dialog), 10000);
        QCOMPARE(statusText(dialog), QStringLiteral("Can't Open Device. Check Your USB Connection"));
        QCOMPARE(outcomeMark(dialog), JobOutcome::Failed);
        const QString tip = statusLine(dialog)->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("Can't Open Device. Check Your USB Connection\n\nNo permission to open "
                                               "the handset (/dev/bus/usb/001/002: LIBUSB_ERROR_ACCESS).\n")),
                 qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("udevadm control --reload-rules")) &&
                     tip.contains(QStringLiteral("plugdev")),
                 qPrintable(tip));

        bus->refusal = {};
        startButton(dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(dialog), 30000);
        QCOMPARE(outcomeMark(dialog), JobOutcome::Completed);
        QVERIFY(statusLine(dialog)->hint().isEmpty());
        QVERIFY(!statusLine(dialog)->toolTip().contains(QStringLiteral("permission")));
    }

    // The Advanced section's Inactivity Timeout gives a handset that stopped answering up;
    // the job ends with its step's text, and the tip says what happened.
    void aStalledHandsetIsGivenUpAfterTheSettingsTimeout()
    {
        Bench bench;
        bench.writeSettings("[Advanced]\nInactivity Timeout=1\n");
        HandsetFaults stall;
        stall.stallCommand = 1;
        bench.handset->setFaults(stall);
        const auto dialog = bench.dialog();

        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QCOMPARE(statusText(*dialog), QStringLiteral("getting the information of flash device fails"));
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Failed);
        QVERIFY2(statusLine(*dialog)->toolTip().contains(
                     QStringLiteral("The handset stopped answering: no transfer completed for 1 s")),
                 qPrintable(statusLine(*dialog)->toolTip()));
        dialog->shutDown();
        QVERIFY(hasLine(bench.savedSettings(), "Inactivity Timeout=1"));
    }

    // A file the job would stop on: the problems in a dialog, and the window as the last job
    // left it, without a word to the handset.
    void startWithAProblemShowsItAndStartsNothing()
    {
        Bench bench;
        bench.folder.write("gone.bin", "x");
        bench.writeSettings("Bin Files Number=1\nBin File #0=gone.bin\n");
        const auto dialog = bench.dialog();
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        const QString lastText = statusText(*dialog);
        QCOMPARE(lastText, QStringLiteral("gone.bin is downloaded successfully"));
        const std::string session = bench.handset->counters().toJson();

        std::filesystem::remove(bench.folder.path() / "gone.bin"); // listed at load, gone at Start
        bench.folder.removeDownloader();
        QString shown;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QCOMPARE(box->objectName(), QStringLiteral("checkProblemsDialog"));
            shown = child<QPlainTextEdit>(*box, "checkProblemsList")->toPlainText();
            static_cast<QDialog*>(box)->accept();
        });
        startButton(*dialog)->click();
        const QString folder = QString::fromStdString(bench.folder.str());
        QCOMPARE(shown, folder + QStringLiteral("/quor_downloader.bin\n    no such file in the boot files folder ") +
                            folder + QStringLiteral("\n") + folder + QStringLiteral("/gone.bin\n    no such file"));
        QVERIFY(idle(*dialog));
        QVERIFY(!dialog->isElapsedTimerActive());
        QCOMPARE(statusText(*dialog), lastText);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
        QCOMPARE(bench.handset->counters().toJson(), session);
    }

    // Files that write over each other are no problem: the overlap is a note beside the window,
    // and the job runs; verify expects the file written last.
    void overlappingFilesAreANoteAndTheJobRuns()
    {
        Bench bench;
        bench.folder.write("long.bin", imageBytes(100000, 6));
        bench.folder.write("short.bin", imageBytes(1000, 7));
        bench.writeSettings("Bin Files Number=2\nBin File #0=long.bin\nBin File #1=short.bin\n");
        const auto dialog = bench.dialog();
        child<QCheckBox>(*dialog->advancedPage(), "verifyAfterDownloadCheck")->click();
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(statusText(*dialog), QStringLiteral("Flash files are verified successfully"));
        const auto notes = dialog->findChildren<QDialog*>(QStringLiteral("checkProblemsDialog"));
        QCOMPARE(notes.size(), 1);
        QVERIFY(!notes.front()->isModal());
        QCOMPARE(
            child<QPlainTextEdit>(*notes.front(), "checkProblemsList")->toPlainText(),
            QStringLiteral("long.bin overlaps short.bin from 0x00000000 to 0x000003EB; short.bin is written last"));
    }

    void verifyBoxMakesTheJobCompareTheFlashAfterTheDownloads()
    {
        Bench bench;
        bench.folder.write("flash.wpb", packedImage(imageBytes(100000, 7), 0x00000100));
        bench.writeSettings("Bin Files Number=1\nBin File #0=flash.wpb\n");
        {
            const auto dialog = bench.dialog();
            ReportRecorder recorder(*dialog);
            child<QCheckBox>(*dialog->advancedPage(), "verifyAfterDownloadCheck")->click();
            startButton(*dialog)->click();
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            QVERIFY(contains(recorder.statuses, QStringLiteral("flash.wpb is downloaded successfully")));
            QVERIFY(contains(recorder.statuses, QStringLiteral("flash.wpb is verified")));
            QCOMPARE(statusText(*dialog), QStringLiteral("Flash files are verified successfully"));
            QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
            dialog->reject();
        }
        QVERIFY(hasLine(bench.savedSettings(), "Verify After Download=1"));
        const auto again = bench.dialog();
        QVERIFY(child<QCheckBox>(*again->advancedPage(), "verifyAfterDownloadCheck")->isChecked());
    }

    void abortBetweenStepsEndsSayingSo()
    {
        Bench bench;
        bench.writeSettings("");
        // The request must be in before the worker's check after the boot; the pause after the
        // boot holds the worker there, the long wait covers a loaded machine.
        JobTiming timing = windowTiming();
        timing.downloaderPause = 1500ms;
        timing.abortWait = 10000ms;
        const auto dialog = bench.dialog(timing);
        ReportRecorder recorder(*dialog);

        startButton(*dialog)->click();
        startButton(*dialog)->click(); // at once: the worker acknowledges at its first check
        QCOMPARE(statusText(*dialog), QStringLiteral("Please wait a moment"));
        QVERIFY(!startButton(*dialog)->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QCOMPARE(recorder.finished, 1);
        QVERIFY(!contains(recorder.statuses, QStringLiteral("getting the information of flash device...")));
        // The worker ended between two steps without a word; boot texts came after the request.
        QVERIFY(!contains(recorder.statuses, QStringLiteral("Process is aborted by user")));
        QCOMPARE(statusText(*dialog), QStringLiteral("Process is aborted by user"));
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Aborted);
        QCOMPARE(progressBar(*dialog)->maximum(), 100);
        QCOMPARE(progressBar(*dialog)->value(), 0);
        QVERIFY(!mcpButton(*dialog)->isEnabled());
    }

    // A stalled handset never acknowledges: the window waits its abort wait, alive, then stops
    // the worker. Meanwhile nothing starts a second job or asks again.
    void abortWaitKeepsTheWindowAliveAndTakesNoSecondStart()
    {
        Bench bench(stallingHandset());
        bench.writeSettings("");
        JobTiming timing = windowTiming();
        timing.abortWait = 1500ms;
        const auto dialog = bench.dialog(timing);
        dialog->show();
        ReportRecorder recorder(*dialog);

        QVERIFY(startUntilStalled(*dialog, recorder));
        QElapsedTimer clock;
        clock.start();
        startButton(*dialog)->click();
        QVERIFY(clock.elapsed() < 500); // the wait does not hold the window thread

        QVERIFY(dialog->isAborting());
        QCOMPARE(statusText(*dialog), QStringLiteral("Please wait a moment"));
        QCOMPARE(progressBar(*dialog)->maximum(), 0); // a moving bar: waiting
        bool ticked = false;
        QTimer::singleShot(200, [&] { ticked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, 1000);
        QVERIFY(dialog->isAborting());

        // No re-entry: neither the button nor a direct call starts or aborts anything now.
        QVERIFY(!startButton(*dialog)->isEnabled());
        startButton(*dialog)->click();
        dialog->onStartAbort();
        dialog->onStartAbort();
        QVERIFY(dialog->isAborting());
        QCOMPARE(
            std::count(recorder.statuses.begin(), recorder.statuses.end(), QStringLiteral("Downloading Bootstrap...")),
            1);

        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(statusText(*dialog), QStringLiteral("Process is aborted by user"));
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Aborted);
        QCOMPARE(progressBar(*dialog)->maximum(), 100);
        QCOMPARE(progressBar(*dialog)->value(), 0);
        QVERIFY(!dialog->isElapsedTimerActive());
        QTest::qWait(300); // nothing of the stopped run arrives any more
        QCOMPARE(statusText(*dialog), QStringLiteral("Process is aborted by user"));
        QCOMPARE(recorder.finished, 0);
        QCOMPARE(
            std::count(recorder.statuses.begin(), recorder.statuses.end(), QStringLiteral("Downloading Bootstrap...")),
            1);

        // The next job runs normally on the same handset.
        bench.handset->setFaults({});
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QVERIFY(mcpButton(*dialog)->isEnabled());
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
    }

    void reportsOfAnotherRunAreDroppedButReleaseTheirSender()
    {
        Bench bench;
        const auto dialog = bench.dialog();
        bool released = false;
        JobMessage message{WM_JOB_REPORT, REPORT_STATUS, 0, "stale", 7, ReplyToken([&] { released = true; })};
        QVERIFY(dialog->jobWindow().deliver(std::move(message)));
        QCoreApplication::sendPostedEvents(dialog.get());
        QVERIFY(released);
        QCOMPARE(statusText(*dialog), QString());
    }

    // Shutting the window down from the program (not the operator) stops the job and saves.
    void shuttingDownWhileRunningStopsTheJobAndSaves()
    {
        Bench bench(stallingHandset());
        bench.writeSettings("");
        const auto dialog = bench.dialog();
        ReportRecorder recorder(*dialog);
        QVERIFY(startUntilStalled(*dialog, recorder));

        QElapsedTimer clock;
        clock.start();
        dialog->reject();
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(hasLine(bench.savedSettings(), "Working Dir=" + bench.folder.str()));
    }

    // The operator's ways out: Esc never closes; the close button asks while a job runs, and
    // only Yes aborts the job (the handshake, then the stop) and quits.
    void closingWhileRunningAsksFirst()
    {
        Bench bench(stallingHandset());
        bench.writeSettings("");
        JobTiming timing = windowTiming();
        timing.abortWait = 500ms;
        const auto dialog = bench.dialog(timing);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        ReportRecorder recorder(*dialog);
        PromptAnswerer answerer;

        QTest::keyClick(dialog.get(), Qt::Key_Escape); // idle: still no way out by Esc
        QVERIFY(dialog->isVisible());

        QVERIFY(startUntilStalled(*dialog, recorder));
        answerer.answerNext(QMessageBox::No); // would answer a prompt Esc wrongly raised
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QTest::qWait(50);
        QCOMPARE(answerer.prompts, 0);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isRunning());

        answerer.answerNext(QMessageBox::No);
        QVERIFY(!dialog->close());
        QCOMPARE(answerer.prompts, 1);
        QCOMPARE(answerer.text, QStringLiteral("A download is in progress. Abort it and quit?"));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isRunning());
        QVERIFY(!dialog->isAborting());

        answerer.answerNext(QMessageBox::Yes);
        QVERIFY(!dialog->close()); // not at once: the job is asked to abort first
        QCOMPARE(answerer.prompts, 2);
        QVERIFY(dialog->isAborting());
        QCOMPARE(statusText(*dialog), QStringLiteral("Please wait a moment"));
        QVERIFY(!dialog->close()); // asked again meanwhile: no second prompt, still on its way out
        QCOMPARE(answerer.prompts, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
        QCOMPARE(dialog->result(), static_cast<int>(QDialog::Rejected));
        QVERIFY(hasLine(bench.savedSettings(), "Working Dir=" + bench.folder.str()));
    }

    // A request to end from outside (a signal) has nobody to ask: whatever dialog is open is
    // dismissed, a running job is aborted through the handshake, and the window closes with
    // its settings saved once the job has stopped.
    void aRequestToEndAbortsWithoutAskingAndSaves()
    {
        for (const bool promptOpen : {false, true}) {
            Bench bench(stallingHandset());
            bench.writeSettings("");
            JobTiming timing = windowTiming();
            timing.abortWait = 500ms;
            const auto dialog = bench.dialog(timing);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            ReportRecorder recorder(*dialog);
            QVERIFY(startUntilStalled(*dialog, recorder));

            if (promptOpen) {
                QTimer::singleShot(100, dialog.get(), &MainDialog::quitOnRequest);
                QVERIFY(!dialog->close()); // returns once the request dismissed the prompt
                QVERIFY(dialog->isVisible());
            } else {
                PromptAnswerer answerer;
                answerer.answerNext(QMessageBox::No);
                dialog->quitOnRequest();
                QVERIFY(dialog->isAborting());
                QTest::qWait(20);
                QCOMPARE(answerer.prompts, 0);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
            QCOMPARE(outcomeMark(*dialog), JobOutcome::Aborted);
            QVERIFY(hasLine(bench.savedSettings(), "Working Dir=" + bench.folder.str()));
        }
    }

    // SIGTERM (as a logout or a service manager sends it) reaches the running program's window
    // through its event loop: an idle window closes, the about box open over it dismissed, and
    // so is the one the code that had opened it opens next.
    void theProgramQuitsAndSavesOnSigterm()
    {
        Bench bench;
        bench.writeSettings("");
        InterruptSignal endRequests;
        DownloaderApp app(bench.settingsPath, bench.bus);
        QTimer::singleShot(100, [] {
            QAction* about = child<QAction>(*QApplication::activeModalWidget(), "aboutAction");
            about->trigger();
            about->trigger();
        });
        QTimer::singleShot(300, [] { ::raise(SIGTERM); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(app.run(&endRequests), 0);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(hasLine(bench.savedSettings(), "Working Dir=" + bench.folder.str()));
    }

    void closingWhenIdleAsksNothing()
    {
        Bench bench;
        const auto dialog = bench.dialog();
        dialog->show();
        PromptAnswerer answerer;
        answerer.answerNext(QMessageBox::No);
        QVERIFY(dialog->close());
        QTest::qWait(20);
        QCOMPARE(answerer.prompts, 0);
        QVERIFY(!dialog->isVisible());
    }

    // A full job with a NAND image, an abort and a failed parameter file in a deep folder: the
    // window keeps its size and every control its place, and the failure's reason stays
    // readable on the status line.
    void controlsStayPutAndTextsStayReadable()
    {
        Bench bench;
        const std::string below =
            "a_rather_long_folder_name_for_the_handset_files/another_level_of_folders_below_it/and_the_release_folder";
        std::filesystem::create_directories(bench.folder.path() / below);
        const std::string workingDir = (bench.folder.path() / below).string();
        bench.folder.write(below + "/flash.wpb", packedImage(imageBytes(100000, 7), 0x00000100));
        bench.folder.write(below + "/nand.wpb", packedImage(imageBytes(40000, 9), 0x01000002));
        bench.folder.write(below + "/params.e2p", std::string("WBattLev2\n7\n"));
        bench.writeSettings("Bin Files Number=1\nBin File #0=flash.wpb\nNand Files Number=1\nNand File #0=nand.wpb\n",
                            workingDir);
        JobTiming timing = windowTiming();
        timing.abortWait = 500ms;
        const auto dialog = bench.dialog(timing);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const Places before = controlPlaces(*dialog);

        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(nandText(*dialog).startsWith(QStringLiteral("NAND_NAME")) || idle(*dialog), 30000);
        QCoreApplication::processEvents();
        QVERIFY2(movedControls(before, controlPlaces(*dialog)).isEmpty(),
                 qPrintable(movedControls(before, controlPlaces(*dialog))));
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
        QCOMPARE(nandText(*dialog).count(QLatin1Char('\n')), 3);
        QVERIFY2(movedControls(before, controlPlaces(*dialog)).isEmpty(),
                 qPrintable(movedControls(before, controlPlaces(*dialog))));

        HandsetFaults stall;
        stall.stallTransfer = 3;
        bench.handset->setFaults(stall);
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*dialog) == QStringLiteral("getting the information of flash device..."),
                                 10000);
        startButton(*dialog)->click();
        QVERIFY2(movedControls(before, controlPlaces(*dialog)).isEmpty(),
                 qPrintable(movedControls(before, controlPlaces(*dialog))));
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Aborted);
        QVERIFY2(movedControls(before, controlPlaces(*dialog)).isEmpty(),
                 qPrintable(movedControls(before, controlPlaces(*dialog))));

        // The handset refuses the parameter: the longest text a job posts, with the file's path.
        HandsetFaults refusal;
        refusal.commandStatus = {CommandFault{CMD_PARAM_DATA, STATUS_LINK_FAILED, 0, 0}};
        bench.handset->setFaults(refusal);
        auto* binaries = child<FileCheckList>(*dialog->downloadPage(), "binaryList");
        auto* nands = child<FileCheckList>(*dialog->downloadPage(), "cusNandList");
        auto* parameters = child<FileCheckList>(*dialog->downloadPage(), "e2pList");
        binaries->setTicked(binaries->findFile("flash.wpb"), false);
        nands->setTicked(nands->findFile("nand.wpb"), false);
        parameters->setTicked(parameters->findFile("params.e2p"), true);
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Failed);
        QVERIFY2(movedControls(before, controlPlaces(*dialog)).isEmpty(),
                 qPrintable(movedControls(before, controlPlaces(*dialog))));

        StatusLine* status = statusLine(*dialog);
        const QString whole = QString::fromStdString("While parsing " + workingDir +
                                                     "/params.e2p, at line 2, There's an error on communication");
        QCOMPARE(status->text(), whole);
        const QString shown = status->shownText();
        QVERIFY2(status->isElided(), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY2(shown.startsWith(QStringLiteral("While parsing /")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("/params.e2p, at line 2, There's an error on communication")),
                 qPrintable(shown));
        QCOMPARE(status->toolTip(), whole);
        status->setFocus();
        status->selectAll();
        status->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
    }

    // A file whose name is not UTF-8 is listed readably, ticked, opened by the job and saved
    // under its own bytes; a UTF-8 name is saved exactly as before.
    void nameThatIsNotUtf8IsDownloadedAndSavedAsItsBytes()
    {
        const std::string latin1 = "latin1_\xE9t\xE9.bin";
        const std::string utf8 = "utf8_\xC3\xA9t\xC3\xA9.bin";
        Bench bench;
        bench.folder.write(latin1, std::string(3000, 'L'));
        bench.folder.write(utf8, std::string(2000, 'U'));
        bench.writeSettings("");
        {
            const auto dialog = bench.dialog();
            auto* binaries = child<FileCheckList>(*dialog->downloadPage(), "binaryList");
            QVERIFY(binaries->entries().contains(QStringLiteral("latin1_\u00E9t\u00E9.bin")));
            QVERIFY(binaries->entries().contains(QStringLiteral("utf8_\u00E9t\u00E9.bin")));
            binaries->setTicked(binaries->findFile(latin1), true);
            binaries->setTicked(binaries->findFile(utf8), true);
            ReportRecorder recorder(*dialog);
            startButton(*dialog)->click();
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
            QVERIFY(contains(recorder.statuses, QStringLiteral("latin1_\u00E9t\u00E9.bin is downloaded successfully")));
            QCOMPARE(statusText(*dialog), QStringLiteral("utf8_\u00E9t\u00E9.bin is downloaded successfully"));
            dialog->reject();
        }
        const std::string saved = bench.savedSettings();
        QVERIFY(saved.find("\r\nBin File #0=" + latin1 + "\r\n") != std::string::npos);
        QVERIFY(saved.find("\r\nBin File #1=" + utf8 + "\r\n") != std::string::npos);
    }

    void settingsAreWrittenAtCloseAndReadAtNextStart()
    {
        Bench bench;
        bench.folder.write("a.bin", "plain");
        {
            const auto dialog = bench.dialog();
            dialog->folderBrowser().setChooser(
                [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(bench.folder.str()); });
            CDownloadPg& download = *dialog->downloadPage();
            child<QPushButton>(download, "workingDirBrowseButton")->click();
            auto* binaries = child<FileCheckList>(download, "binaryList");
            binaries->setTicked(binaries->findEntry(QStringLiteral("a.bin")), true);
            child<QCheckBox>(download, "eraseObjectsCheck")->click();
            CAdvancedPg& advanced = *dialog->advancedPage();
            child<QCheckBox>(advanced, "uploadEnableCheck")->click();
            child<QCheckBox>(advanced, "uploadWholeFlashCheck")->click();
            child<QLineEdit>(advanced, "uploadStartAddressEdit")->setText(QStringLiteral("1000"));
            dialog->reject();
        }
        const std::string saved = bench.savedSettings();
        for (const std::string& line :
             {"Working Dir=" + bench.folder.str(), "Working Dir #0=" + bench.folder.str(),
              std::string("Bin File #0=a.bin"), std::string("Erase Objects=1"), std::string("Upload=1"),
              std::string("Upload Whole=0"), std::string("Upload Start Address=0x00001000")})
            QVERIFY2(hasLine(saved, line), line.c_str());

        const auto again = bench.dialog();
        CDownloadPg& download = *again->downloadPage();
        QCOMPARE(child<QComboBox>(download, "workingDirBox")->currentText(),
                 QString::fromStdString(bench.folder.str()));
        QCOMPARE(child<FileCheckList>(download, "binaryList")->tickedEntries(), QStringList{"a.bin"});
        QVERIFY(child<QCheckBox>(download, "eraseObjectsCheck")->isChecked());
        CAdvancedPg& advanced = *again->advancedPage();
        QVERIFY(child<QCheckBox>(advanced, "uploadEnableCheck")->isChecked());
        QVERIFY(child<QLineEdit>(advanced, "uploadStartAddressEdit")->isEnabled());
        QCOMPARE(child<QLineEdit>(advanced, "uploadStartAddressEdit")->text(), QStringLiteral("0x00001000"));
    }

    // Start and Abort share the button: a second click just after Start belongs to it and
    // aborts nothing. The keys do one half each: Ctrl+Return starts, Shift+Esc aborts.
    void startAndAbortKeepToTheirOwnHalvesOfTheButton()
    {
        Bench bench(stallingHandset());
        bench.writeSettings("");
        const auto dialog = bench.dialog();
        showActive(*dialog);
        ReportRecorder recorder(*dialog);

        pressKey(*dialog, Qt::Key_Escape, Qt::ShiftModifier); // idle: nothing to abort, and the window stays
        QVERIFY(dialog->isVisible());
        QVERIFY(idle(*dialog));

        dialog->setStartGuardInterval(60s);
        pressKey(*dialog, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(dialog->isRunning());
        startButton(*dialog)->click(); // the double click's second half
        pressKey(*dialog, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(dialog->isRunning());
        QVERIFY(!dialog->isAborting());
        QCOMPARE(startButton(*dialog)->text(), QStringLiteral("Abort"));

        QVERIFY(QTest::qWaitFor(
            [&] { return contains(recorder.statuses, QStringLiteral("getting the information of flash device...")); },
            10000));
        pressKey(*dialog, Qt::Key_Escape, Qt::ShiftModifier); // no click on the button: never held back
        QVERIFY(dialog->isAborting());
        QCOMPARE(statusText(*dialog), QStringLiteral("Please wait a moment"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Aborted);

        // Once the moment has passed, the button aborts as it always did.
        bench.handset->setFaults(stallingHandset().faults);
        dialog->setStartGuardInterval(0ms);
        startButton(*dialog)->click();
        QVERIFY(dialog->isRunning());
        startButton(*dialog)->click();
        QVERIFY(dialog->isAborting());
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
    }

    // Under the status line the window names the handset the job took and the busy one it
    // passed over; a handset that leaves a transfer unanswered is said to be silent, for how
    // long, until the job ends.
    void theHandsetLineSaysWhichHandsetAndHowLongItIsSilent()
    {
        Bench bench(stallingHandset());
        bench.writeSettings("");
        auto bus = std::make_shared<BusyFirstBus>(bench.bus);
        MainDialog dialog(bench.settingsPath, bus, bench.flash, windowTiming());
        dialog.setStartGuardInterval(0ms);
        std::atomic<std::chrono::steady_clock::rep> ticks{0};
        dialog.handsetActivity().setClock(
            [&] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); });
        ReportRecorder recorder(dialog);
        QCOMPARE(handsetLine(dialog), QString());

        QVERIFY(startUntilStalled(dialog, recorder));
        const QString handset = QString::fromStdString(handsetName(bench.bus->listInterfaces().front()));
        const QString named =
            QStringLiteral("Handset %1 \u2022 1-1.2 passed over: busy with another program").arg(handset);
        QTRY_COMPARE_WITH_TIMEOUT(handsetLine(dialog), named, 5000);
        ticks += std::chrono::steady_clock::duration(7s).count();
        dialog.handsetNotice()->refresh();
        QCOMPARE(handsetLine(dialog), named + QStringLiteral(" \u2022 no answer from the handset for 7 s"));
        QVERIFY(!statusText(dialog).contains(QStringLiteral("no answer"))); // the job's own text stays

        startButton(dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(dialog), 10000);
        QCOMPARE(handsetLine(dialog), named);
        bench.handset->setFaults({});
    }

    // The Advanced page's boot files folder is where the job boots from, wherever the program
    // runs, and its USB capture writes one file per handset into the folder chosen; the
    // handset line says where. The boot files themselves are no binaries to tick.
    void bootFilesFolderAndUsbCaptureComeFromTheAdvancedPage()
    {
        Bench bench;
        TempDir boot;
        TempDir captures;
        boot.write("bootrom_c.bin", readFileText(bench.folder.path() / "bootrom_c.bin"));
        boot.write("quor_downloader.bin", readFileText(bench.folder.path() / "quor_downloader.bin"));
        bench.folder.write("firmware.bin", std::string(3000, 'F'));
        bench.writeSettings("Bin Files Number=1\nBin File #0=firmware.bin\n");
        const auto dialog = bench.dialog();
        QCOMPARE(child<FileCheckList>(*dialog->downloadPage(), "binaryList")->entries(), QStringList{"firmware.bin"});
        bench.folder.removeBootstrap();
        bench.folder.removeDownloader();
        CAdvancedPg& advanced = *dialog->advancedPage();
        child<QLineEdit>(advanced, "bootDirEdit")->setText(QString::fromStdString(boot.str()));
        child<QCheckBox>(advanced, "usbCaptureCheck")->click();
        child<QLineEdit>(advanced, "usbCaptureDirEdit")->setText(QString::fromStdString(captures.str()));

        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(outcomeMark(*dialog), JobOutcome::Completed);
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(captures.path()))
            files.push_back(entry.path());
        QCOMPARE(files.size(), std::size_t(1));
        const std::string handset = handsetName(bench.bus->listInterfaces().front());
        QVERIFY(files.front().filename().string().starts_with(handset + "-"));
        QVERIFY(std::filesystem::file_size(files.front()) > 1000);
        QVERIFY2(handsetLine(*dialog).endsWith(QStringLiteral("USB capture: ") + QString::fromStdString(files.front())),
                 qPrintable(handsetLine(*dialog)));

        dialog->shutDown();
        const std::string saved = bench.savedSettings();
        for (const std::string& line :
             {"Boot Files Folder=" + boot.str(), std::string("USB Capture=1"), "USB Capture Folder=" + captures.str()})
            QVERIFY2(hasLine(saved, line), line.c_str());
    }

    // Every control can be reached with the keyboard and has a name a screen reader can say,
    // the two "..." buttons and the lists included; a file is ticked with the space bar.
    void everyControlIsReachableByKeyboardAndNamed()
    {
        Bench bench;
        bench.folder.write("a.bin", "x");
        bench.writeSettings("");
        const auto dialog = bench.dialog();
        QStringList unreachable;
        QStringList unnamed;
        for (QWidget* widget : dialog->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                                 qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                                 qobject_cast<QAbstractItemView*>(widget);
            if (!control || widget->isWindow() || widget->window() != dialog.get() ||
                qobject_cast<QComboBox*>(widget->parentWidget()) || widget->objectName().startsWith("qt_") ||
                qobject_cast<QAbstractItemView*>(widget->parentWidget())) // a view's own headers and corner
                continue;
            // The status line is text to read (its name says it) and to copy after a click.
            const auto* edit = qobject_cast<QLineEdit*>(widget);
            if (!(widget->focusPolicy() & Qt::TabFocus) && !(edit && edit->isReadOnly()))
                unreachable << widget->objectName();
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            const QString name =
                widget->accessibleName().isEmpty() && button ? button->text() : widget->accessibleName();
            if (name.isEmpty() || name == QStringLiteral("..."))
                unnamed << widget->objectName();
        }
        for (const char* shown : {"progressBar_1016", "elapsedTime_1017"})
            if (child<QWidget>(*dialog, shown)->accessibleName().isEmpty())
                unnamed << QString::fromLatin1(shown);
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(", ")));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        QCOMPARE(child<FileCheckList>(*dialog->downloadPage(), "binaryList")->accessibleName(),
                 QStringLiteral("Binary"));

        showActive(*dialog);
        auto* binaries = child<FileCheckList>(*dialog->downloadPage(), "binaryList");
        binaries->setFocus();
        binaries->setCurrentRow(binaries->findEntry(QStringLiteral("a.bin")));
        QTest::keyClick(binaries, Qt::Key_Space);
        QVERIFY(binaries->isTicked(binaries->findEntry(QStringLiteral("a.bin"))));
    }

    // A 1600 x 900 screen at 144 DPI is, in the window's own pixels, a 1067 x 600 screen with
    // the fonts as at 96 DPI. At the size it takes there the four file lists show more than
    // three and a half entries each, a name wider than its list included.
    void theFileListsShowSeveralEntriesAtLargeFonts()
    {
        Bench bench;
        for (int i = 0; i < 12; ++i)
            bench.folder.write("file" + std::to_string(i) + ".bin", "x");
        for (const char* wide : {"maps_europe_west_full_detail_with_points_of_interest_2026.bin",
                                 "maps_europe_west_full_detail_with_points_of_interest_2026.e2p",
                                 "maps_europe_west_full_detail_with_points_of_interest_2026.fdi",
                                 "maps_europe_west_full_detail_with_points_of_interest_2026.wpb"})
            bench.folder.write(wide, "x");
        bench.writeSettings("");
        const auto dialog = bench.dialog();
        const QSize room = QSize(1600 * 2 / 3, 900 * 2 / 3) - MainDialog::kFrameAllowance;
        dialog->resize(dialog->sizeHint().boundedTo(room).expandedTo(dialog->minimumSizeHint()));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* binaries = child<FileCheckList>(*dialog->downloadPage(), "binaryList");
        const int entry = binaries->visualItemRect(binaries->item(0)).height();
        for (const char* name : {"binaryList", "e2pList", "cusFlashList", "cusNandList"}) {
            const QWidget* viewport = child<FileCheckList>(*dialog->downloadPage(), name)->viewport();
            QVERIFY2(
                viewport->height() * 2 > entry * 7,
                qPrintable(
                    QStringLiteral("%1: %2 px for entries of %3 px").arg(name).arg(viewport->height()).arg(entry)));
        }
    }
};

QUOR_GUI_TEST(MainDialogTest);

} // namespace quor::test

#include "MainDialogTest.moc"
