// The main window against the in-process simulated handset: whole jobs, aborts, reports,
// and the settings written at close and read at the next start.

#include "app/DialogJobWindow.h"
#include "app/DownloaderApp.h"
#include "app/MainDialog.h"
#include "job/FlashValues.h"
#include "images/PackedHeader.h"
#include "pages/CAdvancedPg.h"
#include "pages/CDownloadPg.h"
#include "pages/CMySheet.h"
#include "pages/FileCheckList.h"
#include "pages/GuiTestMain.h"
#include "pages/McpInfoDialog.h"
#include "settings/SettingsLocation.h"
#include "settings/VersionInfo.h"
#include "sim/SimulatorBus.h"
#include "support/TempDir.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/PackedImage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {

namespace {

using namespace std::chrono_literals;

// Quick boots; the abort and stop waits short enough for a stalled handset to be given up fast.
JobTiming quickTiming()
{
    JobTiming timing;
    timing.bootstrapPause = 0ms;
    timing.downloaderPause = 0ms;
    timing.abortWait = 2000ms;
    timing.stopWait = 2000ms;
    return timing;
}

// Everything the worker reported, seen before the window handled it.
class ReportRecorder : public QObject {
public:
    explicit ReportRecorder(QObject* dialog) { dialog->installEventFilter(this); }
    std::vector<QString> statuses;
    std::vector<int> progress;
    std::vector<QString> nandTexts;
    int finished = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == kJobFinishedEvent)
            ++finished;
        if (event->type() != kJobReportEvent)
            return false;
        const JobMessage& message = static_cast<JobEvent*>(event)->message;
        if (message.kind == REPORT_STATUS)
            statuses.push_back(QString::fromStdString(message.text));
        else if (message.kind == REPORT_PROGRESS)
            progress.push_back(message.value);
        else if (message.kind == REPORT_NAND_INFO)
            nandTexts.push_back(QString::fromStdString(message.text));
        return false;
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
        : handset(std::make_shared<HandsetModel>(config)), bus(std::make_shared<SimulatorBus>(handset))
    {
    }

    void writeSettings(const std::string& lists)
    {
        settingsDir.write("QuorDownloader.ini", "[Download]\nWorking Dir=" + folder.str() +
                                                    "\nWorking Dirs Number=1\nWorking Dir #0=" + folder.str() +
                                                    "\n" + lists);
    }
    std::unique_ptr<MainDialog> dialog(JobTiming timing = quickTiming())
    {
        return std::make_unique<MainDialog>(settingsPath, bus, flash, timing);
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
QString statusText(const MainDialog& dialog)
{
    return child<QLabel>(dialog, "statusLine_1015")->text();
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
        ReportRecorder recorder(dialog.get());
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
        QVERIFY(std::any_of(recorder.progress.begin(), recorder.progress.end(), [](int v) { return v > 0 && v <= 100; }));
        QCOMPARE(progressBar(*dialog)->value(), 0);

        QVERIFY(mcpButton(*dialog)->isEnabled());
        QCOMPARE(dialog->mcpInfoDialog().flashInfoValue("FLASH_NAME"), bench.handset->config().flashName);
        QCOMPARE(bench.flash->flashRomSize.load(), static_cast<std::uint32_t>(bench.handset->config().flashSize()));
        QCOMPARE(recorder.nandTexts.size(), std::size_t{1});
        QCOMPARE(child<QLabel>(*dialog->downloadPage(), "nandInfoText")->text(), recorder.nandTexts.front());

        QVERIFY(!dialog->isElapsedTimerActive());
        seconds = 9;
        QTest::qWait(1100); // a tick would show "9 s" if the counter still ran
        QCOMPARE(elapsedText(*dialog), QStringLiteral("3 s"));

        // A second Start clears what the first one left, the flash description included.
        startButton(*dialog)->click();
        QVERIFY(!mcpButton(*dialog)->isEnabled());
        QCOMPARE(statusText(*dialog), QString());
        QCOMPARE(elapsedText(*dialog), QStringLiteral("0 s"));
        QCOMPARE(child<QLabel>(*dialog->downloadPage(), "nandInfoText")->text(), QStringLiteral("Nand Device Info."));
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QVERIFY(mcpButton(*dialog)->isEnabled());
    }

    void failedJobKeepsItsFailureText()
    {
        Bench bench;
        bench.writeSettings("Bin Files Number=1\nBin File #0=missing.bin\n");
        bench.folder.write("missing.bin", "x");
        const auto dialog = bench.dialog();
        std::filesystem::remove(bench.folder.path() / "missing.bin"); // listed at load, gone at Start
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(statusText(*dialog), QStringLiteral("Fails to open missing.bin"));
        QCOMPARE(progressBar(*dialog)->value(), 0);
    }

    void abortBetweenStepsEndsWithoutAbortText()
    {
        Bench bench;
        bench.writeSettings("");
        // The request must be in before the worker's check after the boot: a worker that got
        // past it blocks on the flash information text while the window waits, and the window
        // falls back to stopping it (another test's case). The pause after the boot holds the
        // worker there; the long wait covers a loaded machine.
        JobTiming timing = quickTiming();
        timing.downloaderPause = 1500ms;
        timing.abortWait = 10000ms;
        const auto dialog = bench.dialog(timing);
        ReportRecorder recorder(dialog.get());

        startButton(*dialog)->click();
        startButton(*dialog)->click(); // at once: the worker acknowledges at its first check
        QCOMPARE(statusText(*dialog), QStringLiteral("Please wait a moment"));
        QVERIFY(!startButton(*dialog)->isEnabled());
        const std::size_t postedBeforeAbort = recorder.statuses.size();

        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QCOMPARE(recorder.finished, 1);
        QVERIFY(!contains(recorder.statuses, QStringLiteral("Process is aborted by user")));
        QVERIFY(!contains(recorder.statuses, QStringLiteral("getting the information of flash device...")));
        // Boot texts posted while the window waited still arrive; nothing comes after them.
        QCOMPARE(statusText(*dialog),
                 recorder.statuses.size() > postedBeforeAbort ? recorder.statuses.back() : QStringLiteral("Please wait a moment"));
        QVERIFY(!mcpButton(*dialog)->isEnabled());
    }

    void abortDuringStalledTransferStopsTheWorker()
    {
        HandsetConfig config = HandsetConfig::defaults();
        config.faults.stallTransfer = 3; // the flash information command, right after the boot
        Bench bench(config);
        bench.writeSettings("");
        JobTiming timing = quickTiming();
        timing.abortWait = 200ms;
        const auto dialog = bench.dialog(timing);
        ReportRecorder recorder(dialog.get());

        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(contains(recorder.statuses, QStringLiteral("getting the information of flash device...")), 10000);
        QElapsedTimer clock;
        clock.start();
        startButton(*dialog)->click();
        QVERIFY(clock.elapsed() < 2000);

        QVERIFY(idle(*dialog));
        QCOMPARE(statusText(*dialog), QStringLiteral("Process is aborted by user"));
        QVERIFY(!dialog->isElapsedTimerActive());
        QTest::qWait(300); // nothing of the stopped run arrives any more
        QCOMPARE(statusText(*dialog), QStringLiteral("Process is aborted by user"));
        QCOMPARE(recorder.finished, 0);

        // The next job runs normally on the same handset.
        bench.handset->setFaults({});
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        QVERIFY(mcpButton(*dialog)->isEnabled());
    }

    void reportsOfAnotherRunAreDroppedButReleaseTheirSender()
    {
        Bench bench;
        const auto dialog = bench.dialog();
        bool released = false;
        JobMessage message{WM_JOB_REPORT, REPORT_STATUS, 0, "stale", 7, ReplyToken([&] { released = true; })};
        QCoreApplication::postEvent(dialog.get(), new JobEvent(std::move(message), 12345));
        QCoreApplication::sendPostedEvents(dialog.get());
        QVERIFY(released);
        QCOMPARE(statusText(*dialog), QString());
    }

    void closingWhileRunningStopsTheJobAndSaves()
    {
        HandsetConfig config = HandsetConfig::defaults();
        config.faults.stallTransfer = 3;
        Bench bench(config);
        bench.writeSettings("");
        const auto dialog = bench.dialog();
        ReportRecorder recorder(dialog.get());
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(contains(recorder.statuses, QStringLiteral("getting the information of flash device...")), 10000);

        QElapsedTimer clock;
        clock.start();
        dialog->reject();
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(hasLine(bench.savedSettings(), "Working Dir=" + bench.folder.str()));
    }

    void settingsAreWrittenAtCloseAndReadAtNextStart()
    {
        Bench bench;
        bench.folder.write("a.bin", "plain");
        {
            const auto dialog = bench.dialog();
            dialog->folderBrowser().setChooser([&](QWidget*, const QString&, const QString&) {
                return QString::fromStdString(bench.folder.str());
            });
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
             {"Working Dir=" + bench.folder.str(), "Working Dir #0=" + bench.folder.str(), std::string("Bin File #0=a.bin"),
              std::string("Erase Objects=1"), std::string("Upload=1"), std::string("Upload Whole=0"),
              std::string("Upload Start Address=0x00001000")})
            QVERIFY2(hasLine(saved, line), line.c_str());

        const auto again = bench.dialog();
        CDownloadPg& download = *again->downloadPage();
        QCOMPARE(child<QComboBox>(download, "workingDirBox")->currentText(), QString::fromStdString(bench.folder.str()));
        QCOMPARE(child<FileCheckList>(download, "binaryList")->tickedEntries(), QStringList{"a.bin"});
        QVERIFY(child<QCheckBox>(download, "eraseObjectsCheck")->isChecked());
        CAdvancedPg& advanced = *again->advancedPage();
        QVERIFY(child<QCheckBox>(advanced, "uploadEnableCheck")->isChecked());
        QVERIFY(child<QLineEdit>(advanced, "uploadStartAddressEdit")->isEnabled());
        QCOMPARE(child<QLineEdit>(advanced, "uploadStartAddressEdit")->text(), QStringLiteral("0x00001000"));
    }
};

QUOR_GUI_TEST(MainDialogTest);

} // namespace quor::test

#include "MainDialogTest.moc"
