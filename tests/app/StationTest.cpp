// The main window as a station: several in-process handsets of different flash geometry at
// once, one row and one job each, handsets that come and go, and the job logs.

#include "app/station/Station.h"

#include "app/JobLogView.h"
#include "app/MainDialog.h"
#include "app/OutcomeMark.h"
#include "app/StatusLine.h"
#include "app/station/StationPanel.h"
#include "link/HandsetUsb.h"
#include "link/Protocol.h"
#include "pages/GuiTestMain.h"
#include "sim/SimulatorBus.h"
#include "support/TempDir.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/SimulatedHandset.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quor::test {

namespace {

using namespace std::chrono_literals;

// Handsets plugged into and pulled out of the machine while the window runs.
class Workbench : public UsbBus {
public:
    // Adds a handset's bus to the plugged list under the mutex, so the window's enumeration, which
    // may run on another thread, never sees the vector half-changed.
    void plug(const std::shared_ptr<SimulatorBus>& handset)
    {
        std::lock_guard lock(mutex_);
        plugged_.push_back(handset);
    }
    // std::erase removes every entry equal to this pointer; pulling a bus that is not plugged
    // changes nothing.
    void pull(const std::shared_ptr<SimulatorBus>& handset)
    {
        std::lock_guard lock(mutex_);
        std::erase(plugged_, handset);
    }
    // Gathers every interface of every plugged bus, in plug order; with nothing plugged the list
    // is empty.
    std::vector<std::string> listInterfaces() override
    {
        std::vector<std::string> paths;
        for (const auto& bus : buses())
            for (std::string& path : bus->listInterfaces())
                paths.push_back(std::move(path));
        return paths;
    }
    // Keeps only the channel of tryOpen, so a failed open gives a null channel and loses the
    // failure kind and text.
    std::shared_ptr<UsbChannel> open(const std::string& path) override { return tryOpen(path).channel; }
    // A path whose bus has been pulled is answered as Gone with the text "pulled out" rather than
    // being passed to any bus.
    OpenResult tryOpen(const std::string& path) override
    {
        if (const auto bus = busOf(path))
            return bus->tryOpen(path);
        return {nullptr, {OpenFailureKind::Gone, "pulled out"}};
    }

private:
    // Returns a copy of the list under the lock, so callers loop over it and call into each bus
    // without holding the mutex while plug or pull runs.
    std::vector<std::shared_ptr<SimulatorBus>> buses()
    {
        std::lock_guard lock(mutex_);
        return plugged_;
    }
    // Finds the bus that still lists this path's interface; nullptr means the handset behind it
    // has been pulled.
    std::shared_ptr<SimulatorBus> busOf(const std::string& path)
    {
        // The interface is the part before kPipeSeparator; if the path has no separator, find
        // gives npos and the whole path is taken.
        const std::string interface = path.substr(0, path.find(kPipeSeparator));
        for (const auto& bus : buses()) {
            const auto listed = bus->listInterfaces();
            if (std::find(listed.begin(), listed.end(), interface) != listed.end())
                return bus;
        }
        return nullptr;
    }

    // Guards plugged_ only; each SimulatorBus is reached outside the lock through the copied
    // pointers.
    std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatorBus>> plugged_;
};

// Three geometries: the default 32 MiB with small sectors first, 16 MiB of 64 KiB sectors, and
// 8 MiB of 128 KiB sectors with small ones last.
HandsetConfig geometry(int which)
{
    // Any value other than 1 or 2, including 0, keeps the default geometry unchanged.
    HandsetConfig config = HandsetConfig::defaults();
    if (which == 1) {
        config.flashName = "QUORSIM NOR 16M";
        // 256 sectors of 0x10000 bytes: 256 × 64 KiB = 16 MiB.
        config.regions = {{256, 0x10000}};
    } else if (which == 2) {
        config.flashName = "QUORSIM NOR 8M";
        // 63 × 128 KiB = 8064 KiB, plus 8 × 16 KiB = 128 KiB, gives the 8192 KiB (8 MiB) the name
        // states.
        config.regions = {{63, 0x20000}, {8, 0x4000}};
    }
    return config;
}

// One test's world: a boot folder with an image, a settings file naming it, the shared Workbench,
// and the handsets plugged by name.
struct StationBench {
    BootFolder folder;
    TempDir settingsDir;
    // Declared after settingsDir, so member order makes the directory exist before its path is
    // read here.
    std::string settingsPath = (settingsDir.path() / "QuorDownloader.ini").string();
    std::shared_ptr<Workbench> bus = std::make_shared<Workbench>();
    // Handset models by port name; a later plug under the same name replaces the entry, and a pull
    // leaves it in place.
    std::map<std::string, std::shared_ptr<HandsetModel>> handsets;
    // One SimulatorBus per port name, kept so pull can hand the very pointer plug registered back
    // to the Workbench.
    std::map<std::string, std::shared_ptr<SimulatorBus>> ports;

    StationBench()
    {
        // The default image every test flashes unless it writes a larger one under the same name.
        folder.write("flash.wpb", packedImage(imageBytes(100000, 7), 0x00000100));
        // Selects the boot folder as working directory and flash.wpb as the single file to
        // download, so a Start has something to run.
        settingsDir.write("QuorDownloader.ini", "[Download]\nWorking Dir=" + folder.str() +
                                                    "\nWorking Dirs Number=1\nWorking Dir #0=" + folder.str() +
                                                    "\nBin Files Number=1\nBin File #0=flash.wpb\n");
    }
    // After the test, every handset still in the map is checked for protocol violations, and any
    // report fails the test.
    ~StationBench()
    {
        for (const auto& [name, handset] : handsets)
            if (const std::string report = violationReport(*handset); !report.empty())
                QTest::qFail((name + " saw protocol violations:\n" + report).c_str(), __FILE__, __LINE__);
    }
    // A new handset in the port of this name (a handset plugged into the port another left is a
    // new one).
    void plug(const std::string& name, HandsetConfig config)
    {
        // A new model every time, so a handset plugged into a port another left starts with fresh
        // flash and fresh violation records.
        handsets[name] = makeStrictHandset(std::move(config), windowTiming());
        ports[name] = std::make_shared<SimulatorBus>(handsets[name], name);
        bus->plug(ports[name]);
    }
    // ports.at throws for a name never plugged.
    void pull(const std::string& name) { bus->pull(ports.at(name)); }
    // Each call builds a new window that reads the settings file as it is at that moment, so tests
    // rewrite the file before calling this.
    std::unique_ptr<MainDialog> dialog(JobTiming timing = windowTiming())
    {
        return std::make_unique<MainDialog>(settingsPath, bus, nullptr, timing);
    }
};

template <typename T> T* child(const QObject& parent, const char* name)
{
    // qFatal stops the whole run when the control is missing, so callers never receive a null
    // pointer.
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

QPushButton* startButton(const MainDialog& dialog)
{
    return child<QPushButton>(dialog, "startButton_1013");
}

// Only rows whose handset is still present match; once a handset leaves, callers must look its row
// up by a saved id instead.
const StationRow* rowNamed(const MainDialog& dialog, const std::string& name)
{
    for (const StationRow& row : dialog.station().session().rows())
        if (row.name == name && row.present)
            return &row;
    return nullptr;
}

JobOutcome outcomeOf(const MainDialog& dialog, const std::string& name)
{
    const StationRow* row = rowNamed(dialog, name);
    // A name with no present row reads as NotRun, the same as a row whose job never ran.
    return row ? row->outcome : JobOutcome::NotRun;
}

// What the row's cells say: name, access, status, outcome word.
QStringList cellsOf(const MainDialog& dialog, const std::string& name)
{
    // An absent handset gives an empty list, which a QCOMPARE against four cells then fails.
    const StationRow* row = rowNamed(dialog, name);
    if (!row)
        return {};
    StationPanel* panel = dialog.stationPanel();
    const int at = panel->tableRowOf(row->id);
    QTableWidget* table = panel->table();
    // The outcome cell holds a widget rather than an item, and the cast takes it to be an
    // OutcomeMark.
    auto* mark = static_cast<OutcomeMark*>(table->cellWidget(at, StationPanel::OutcomeColumn));
    return {table->item(at, StationPanel::HandsetColumn)->text(), table->item(at, StationPanel::AccessColumn)->text(),
            table->item(at, StationPanel::StatusColumn)->text(), mark->text()};
}

QPushButton* rowButton(const MainDialog& dialog, const std::string& name, const char* button)
{
    StationPanel* panel = dialog.stationPanel();
    // Dereferences the row directly, so the handset must be present when this is called.
    const int at = panel->tableRowOf(rowNamed(dialog, name)->id);
    return child<QPushButton>(*panel->table()->cellWidget(at, StationPanel::ActionsColumn), button);
}

// Idle needs all three: no job running, no abort in progress, and the button back to "Start" after
// reading "Abort" during a run.
bool idle(const MainDialog& dialog)
{
    return !dialog.isRunning() && !dialog.isAborting() && startButton(dialog)->text() == "Start";
}

// Sets fullSpeed link timing; the tests using it need jobs still in progress when they click Abort
// or ask the window to quit.
HandsetConfig slow(HandsetConfig config)
{
    config.timing = LinkTiming::fullSpeed();
    return config;
}

} // namespace

class StationTest : public QObject {
    Q_OBJECT
private slots:
    // One handset: no handsets view, and Start runs the window's own job as ever.
    void oneHandsetKeepsTheSingleWindow()
    {
        StationBench bench;
        bench.plug("alpha", geometry(0));
        const auto dialog = bench.dialog();
        // With a single handset the per-handset panel stays hidden.
        QVERIFY(!dialog->stationPanel()->isVisibleTo(dialog.get()));
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(child<StatusLine>(*dialog, "statusLine_1015")->text(),
                 QStringLiteral("flash.wpb is downloaded successfully"));
        // The download ran as the window's own job, so the station holds no job for alpha's row.
        QVERIFY(dialog->station().job(rowNamed(*dialog, "alpha")->id) == nullptr);
    }

    // Three handsets of three geometries, one of which refuses to describe its flash: a row and
    // a job each, all at once, each ending its own way.
    void everyHandsetGetsARowAndItsOwnJob()
    {
        StationBench bench;
        bench.plug("alpha", geometry(0));
        bench.plug("bravo", geometry(1));
        HandsetConfig faulty = geometry(2);
        // charlie answers the flash-information command with STATUS_LINK_FAILED, so its job fails
        // early while the other two go on.
        faulty.faults.commandStatus = {CommandFault{CMD_FLASH_INFO, STATUS_LINK_FAILED, 0, 0}};
        bench.plug("charlie", faulty);
        const auto dialog = bench.dialog();
        QVERIFY(dialog->stationPanel()->isVisibleTo(dialog.get()));
        QCOMPARE(dialog->stationPanel()->table()->rowCount(), 3);
        // Before Start a row shows name and access, with empty status and outcome.
        QCOMPARE(cellsOf(*dialog, "bravo"), (QStringList{"bravo", "ok", "", ""}));

        startButton(*dialog)->click();
        QCOMPARE(startButton(*dialog)->text(), QStringLiteral("Abort"));
        QVERIFY(dialog->isRunning());
        // One Start launches all three jobs; idle returns only after the last of them has ended.
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);

        QCOMPARE(cellsOf(*dialog, "alpha"),
                 (QStringList{"alpha", "ok", "flash.wpb is downloaded successfully", "Completed"}));
        QCOMPARE(cellsOf(*dialog, "bravo"),
                 (QStringList{"bravo", "ok", "flash.wpb is downloaded successfully", "Completed"}));
        QCOMPARE(cellsOf(*dialog, "charlie"),
                 (QStringList{"charlie", "ok", "getting the information of flash device fails", "Failed"}));
        QCOMPARE(dialog->stationPanel()->tallyLabel()->text(),
                 QStringLiteral("Completed: 2   With warnings: 0   Failed: 1"));
        // The window's own status line belongs to its single job, which did not run.
        QCOMPARE(child<StatusLine>(*dialog, "statusLine_1015")->text(), QString());

        JobLogView* log = dialog->stationPanel()->showLog(rowNamed(*dialog, "charlie")->id);
        QVERIFY(log);
        QVERIFY(log->shownText().contains(QStringLiteral("getting the information of flash device fails")));
        // The per-row log holds the failure text and ends with the closing line of a failed job.
        QVERIFY(log->shownText().endsWith(QStringLiteral("Job failed\n")));
        log->close();
    }

    // Abort on one row stops that job; the others go on to the end. Abort All stops them all.
    void abortOfOneRowLeavesTheOthersRunning()
    {
        StationBench bench;
        // A 600000-byte image keeps jobs running long enough for the Abort click to land mid-job.
        bench.folder.write("flash.wpb", packedImage(imageBytes(600000, 7), 0x00000100));
        for (const char* name : {"alpha", "bravo", "charlie"})
            bench.plug(name, slow(geometry(name[0] - 'a')));
        const auto dialog = bench.dialog();
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowButton(*dialog, "alpha", "rowAbort")->isEnabled(), 5000);
        rowButton(*dialog, "alpha", "rowAbort")->click();
        // The row's Abort button goes disabled at the click, before the job has stopped, so it
        // cannot be pressed twice.
        QVERIFY(!rowButton(*dialog, "alpha", "rowAbort")->isEnabled()); // asked once
        QTRY_COMPARE_WITH_TIMEOUT(outcomeOf(*dialog, "alpha"), JobOutcome::Aborted, 10000);
        QCOMPARE(cellsOf(*dialog, "alpha").at(2), QStringLiteral("Process is aborted by user"));
        // Aborting one row leaves the window running, because bravo and charlie have not finished.
        QVERIFY(dialog->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(outcomeOf(*dialog, "bravo"), JobOutcome::Completed);
        QCOMPARE(outcomeOf(*dialog, "charlie"), JobOutcome::Completed);
        QCOMPARE(dialog->stationPanel()->tallyLabel()->text(),
                 QStringLiteral("Completed: 2   With warnings: 0   Failed: 0"));

        startButton(*dialog)->click();
        // A second Start reruns all three; Abort All must leave every outcome Aborted.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->stationPanel()->abortAllButton()->isEnabled(), 5000);
        dialog->stationPanel()->abortAllButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 10000);
        for (const char* name : {"alpha", "bravo", "charlie"})
            QCOMPARE(outcomeOf(*dialog, name), JobOutcome::Aborted);
    }

    // A handset that drops off the bus in the middle of its job fails; the others complete.
    void aHandsetPulledMidJobFailsAlone()
    {
        StationBench bench;
        HandsetConfig dropping = geometry(1);
        // bravo drops off the bus once 40000 bytes have passed, mid-download.
        dropping.faults.disconnectAfterBytes = 40000;
        bench.plug("alpha", geometry(0));
        bench.plug("bravo", dropping);
        const auto dialog = bench.dialog();
        // The id is saved now because rowNamed will not find bravo once it is no longer present.
        const std::uint64_t bravo = rowNamed(*dialog, "bravo")->id;
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        QCOMPARE(outcomeOf(*dialog, "alpha"), JobOutcome::Completed);
        // look() makes the station notice the departure; until then the row would still read as
        // present.
        dialog->station().look();
        const StationRow* gone = dialog->station().session().row(bravo);
        QVERIFY(gone);
        QVERIFY(!gone->present);
        QCOMPARE(gone->outcome, JobOutcome::Failed);
        QCOMPARE(dialog->stationPanel()
                     ->table()
                     ->item(dialog->stationPanel()->tableRowOf(bravo), StationPanel::AccessColumn)
                     ->text(),
                 QStringLiteral("unplugged"));
        // Cleared, the row of the handset that left goes.
        dialog->stationPanel()->clearButton()->click();
        // Clear removes the departed handset's row from the session, not just from the table.
        QVERIFY(!dialog->station().session().row(bravo));
    }

    // Station mode: a handset is flashed once while it stays attached; the next one in the same
    // port is flashed again; finished rows stay until cleared; the box is saved.
    void stationModeFlashesEachArrivalOnce()
    {
        StationBench bench;
        bench.plug("alpha", geometry(0));
        {
            const auto dialog = bench.dialog();
            // Triggering the menu action also ticks the panel's box and shows the panel, even with
            // one handset.
            child<QAction>(*dialog, "stationModeAction")->trigger();
            QVERIFY(dialog->station().stationMode());
            QVERIFY(dialog->stationPanel()->stationModeBox()->isChecked());
            QVERIFY(dialog->stationPanel()->isVisibleTo(dialog.get()));

            startButton(*dialog)->click();
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            QCOMPARE(outcomeOf(*dialog, "alpha"), JobOutcome::Completed);
            dialog->station().look();
            // A handset already flashed and still attached is not started again by look().
            QVERIFY(!dialog->isRunning()); // still attached: not flashed again

            bench.plug("bravo", geometry(1));
            dialog->station().look();
            // A new arrival in station mode starts its job within look() itself, without a click.
            QVERIFY(dialog->isRunning());
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            QCOMPARE(outcomeOf(*dialog, "bravo"), JobOutcome::Completed);

            bench.pull("alpha");
            dialog->station().look();
            // Pulling alpha keeps its finished row; the re-plug below adds a third row for the new
            // handset in the same port.
            QCOMPARE(dialog->stationPanel()->table()->rowCount(), 2); // the finished row stays
            bench.plug("alpha", geometry(2));
            dialog->station().look();
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            QCOMPARE(outcomeOf(*dialog, "alpha"), JobOutcome::Completed);
            QCOMPARE(dialog->stationPanel()->table()->rowCount(), 3);
            QCOMPARE(dialog->stationPanel()->tallyLabel()->text(),
                     QStringLiteral("Completed: 3   With warnings: 0   Failed: 0"));

            dialog->stationPanel()->clearButton()->click();
            // The comparisons here show Clear leaves two rows, empties alpha's outcome word, and
            // that look() afterwards starts nothing for handsets already flashed.
            QCOMPARE(dialog->stationPanel()->table()->rowCount(), 2);
            QCOMPARE(cellsOf(*dialog, "alpha").at(3), QString()); // cleared, and not flashed again
            dialog->station().look();
            QVERIFY(!dialog->isRunning());
            // The block ends the window before a new one is built, so the second window sees
            // station mode only through the saved settings file.
            dialog->reject();
        }
        const auto again = bench.dialog();
        QVERIFY(again->station().stationMode());
    }

    // A window opened in station mode with a saved selection flashes the handsets attached and
    // those that arrive later, each once, without a click; with nothing selected it waits.
    void aWindowOpenedInStationModeFlashesWithoutAClick()
    {
        StationBench bench;
        const std::string folder = "[Download]\nWorking Dir=" + bench.folder.str() +
                                   "\nWorking Dirs Number=1\nWorking Dir #0=" + bench.folder.str();
        // Flash On Arrival=1 opens the window in station mode; the file must be written before
        // bench.dialog() reads it.
        bench.settingsDir.write("QuorDownloader.ini",
                                folder +
                                    "\nBin Files Number=1\nBin File #0=flash.wpb\n[Advanced]\nFlash On Arrival=1\n");
        bench.plug("alpha", geometry(0));
        bench.plug("bravo", geometry(1));
        {
            const auto dialog = bench.dialog();
            QVERIFY(dialog->station().stationMode());
            // With a file selected, opening in station mode starts jobs for the handsets already
            // attached.
            dialog->startStationOnOpen();
            QVERIFY(dialog->isRunning());
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            bench.plug("charlie", geometry(2));
            dialog->station().look();
            QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
            for (const char* name : {"alpha", "bravo", "charlie"})
                QCOMPARE(outcomeOf(*dialog, name), JobOutcome::Completed);
            dialog->station().look();
            QVERIFY(!dialog->isRunning());
            QCOMPARE(dialog->stationPanel()->tallyLabel()->text(),
                     QStringLiteral("Completed: 3   With warnings: 0   Failed: 0"));
            dialog->reject();
        }

        // The same settings with no bin files selected: station mode opens, but nothing runs on
        // open or on look().
        bench.settingsDir.write("QuorDownloader.ini",
                                folder + "\nBin Files Number=0\n[Advanced]\nFlash On Arrival=1\n");
        const auto idleWindow = bench.dialog();
        idleWindow->startStationOnOpen();
        QVERIFY(!idleWindow->isRunning());
        idleWindow->station().look();
        QVERIFY(!idleWindow->isRunning());
    }

    // Each handset's upload lands in a file of its own, the next one in the same port's too.
    void eachHandsetUploadsIntoItsOwnFile()
    {
        StationBench bench;
        // No files to download, only an upload of each handset's flash; the test expects 0x1000
        // bytes per file from Upload Size=1000.
        bench.settingsDir.write("QuorDownloader.ini",
                                "[Download]\nWorking Dir=" + bench.folder.str() +
                                    "\nWorking Dirs Number=1\nWorking Dir #0=" + bench.folder.str() +
                                    "\n[Advanced]\nUpload=1\nUpload File Directory=" + bench.folder.str() +
                                    "\nUpload File Name=dump.bin\nUpload Start Address=0\nUpload Size=1000\n");
        bench.plug("alpha", geometry(0));
        bench.plug("bravo", geometry(1));
        const auto dialog = bench.dialog();
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        bench.pull("alpha");
        dialog->station().look();
        // A new handset in alpha's port; bravo stays attached, and the second Start runs both
        // again.
        bench.plug("alpha", geometry(2));
        dialog->station().look();
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);

        // The configured name is never written as is; each file gets the port name, and a second
        // upload from the same port also gets "-2".
        QVERIFY(!std::filesystem::exists(bench.folder.path() / "dump.bin"));
        for (const char* name : {"dump-alpha.bin", "dump-bravo.bin", "dump-alpha-2.bin", "dump-bravo-2.bin"}) {
            const auto file = bench.folder.path() / name;
            QVERIFY2(std::filesystem::exists(file), name);
            QCOMPARE(std::filesystem::file_size(file), std::uintmax_t{0x1000});
        }
    }

    // A request to end covers every job of the station: each is aborted through the handshake
    // and the window closes once they all have stopped.
    void aRequestToEndAbortsEveryJob()
    {
        StationBench bench;
        // A 1500000-byte image keeps both jobs busy while the window is asked to end.
        bench.folder.write("flash.wpb", packedImage(imageBytes(1500000, 7), 0x00000100));
        bench.plug("alpha", slow(geometry(0)));
        bench.plug("bravo", slow(geometry(1)));
        const auto dialog = bench.dialog();
        // The window must be shown and exposed, since the test waits for it to become invisible.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowButton(*dialog, "bravo", "rowAbort")->isEnabled(), 5000);
        // The wait lets both jobs move past their start before the end request arrives.
        QTest::qWait(200);
        dialog->quitOnRequest();
        // The request starts the abort handshake at once, and the window hides only after both
        // jobs have stopped.
        QVERIFY(dialog->isAborting());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
        QCOMPARE(outcomeOf(*dialog, "alpha"), JobOutcome::Aborted);
        QCOMPARE(outcomeOf(*dialog, "bravo"), JobOutcome::Aborted);
    }

    // After a verify that found a difference, the window's log names the file and the sector.
    void theLogOfAFailedVerifyNamesFileAndSector()
    {
        StationBench bench;
        bench.plug("alpha", slow(geometry(0)));
        // Written after the plug but before the window is built, so this settings file, with
        // verify on, is the one read.
        bench.settingsDir.write(
            "QuorDownloader.ini",
            "[Download]\nWorking Dir=" + bench.folder.str() +
                "\nWorking Dirs Number=1\nWorking Dir #0=" + bench.folder.str() +
                "\nBin Files Number=1\nBin File #0=flash.wpb\n[Advanced]\nVerify After Download=1\n");
        const auto dialog = bench.dialog();
        // Once the download is reported, a byte of its last sector changes under the verify.
        dialog->setMessageObserver([&](const JobMessage& message) {
            if (message.kind == REPORT_STATUS && message.text == "flash.wpb is downloaded successfully")
                bench.handsets["alpha"]->loadFlash(0x18000, std::vector<std::uint8_t>{0x5A});
        });
        startButton(*dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*dialog), 30000);
        // The verify mismatch turns the window's own outcome to Failed although the download
        // itself succeeded.
        QCOMPARE(child<OutcomeMark>(*dialog, "outcomeMark")->outcome(), JobOutcome::Failed);

        child<QAction>(*dialog, "jobLogAction")->trigger();
        JobLogView* view = dialog->jobLogView();
        QVERIFY(view);
        QVERIFY2(view->shownText().contains(QStringLiteral("verify: flash.wpb differs (differing sector 0x00018000)")),
                 qPrintable(view->shownText()));
        QVERIFY(view->shownText().contains(QStringLiteral("flash.wpb is downloaded successfully")));
        const QString saved = QString::fromStdString((bench.settingsDir.path() / "log.txt").string());
        QVERIFY(view->saveAs(saved));
        // The saved file must match the shown text exactly, byte for byte once read back.
        QCOMPARE(QString::fromStdString(readFileText(saved.toStdString())), view->shownText());
    }
};

QUOR_GUI_TEST(StationTest);

} // namespace quor::test

#include "StationTest.moc"
