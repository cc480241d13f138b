// The job history window: newest first, each filter narrowing what the database holds, and the
// export writing exactly what the table shows.

#include "app/HistoryWindow.h"

#include "pages/GuiTestMain.h"
#include "records/RecordCsv.h"
#include "records/SqliteRecordStore.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace quor::test {

namespace {

// Every record gets the same host, ends 42 s after it starts and has one file. The dereference
// assumes the start text parses.
JobRecord recordOf(const std::string& id, const std::string& started, const std::string& device,
                   const std::string& outcome, const std::string& file)
{
    JobRecord record;
    record.id = id;
    record.host = "station-1";
    record.deviceName = device;
    record.started = *parseRecordTime(started);
    record.ended = record.started + std::chrono::seconds(42);
    record.outcome = outcome;
    record.lastStatus = file + " is downloaded successfully";
    record.files.push_back({"bin", file, "/work/" + file, 1024, std::string(64, 'a'), "flash 0x00000000"});
    return record;
}

} // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // init runs before each test function, so each test gets a new folder and database holding
        // the same three records.
        dir_ = std::make_unique<TempDir>();
        std::string problem;
        // When open returns null, problem holds the reason, which QVERIFY2 prints.
        store_ = SqliteRecordStore::open((dir_->path() / "records.sqlite3").string(), true, problem);
        QVERIFY2(store_, problem.c_str());
        // The starts are a day apart. j1 and j3 share handset 1-1.4, j2 and j3 share b.wpb, and
        // only j2 failed. Each store must return a false result.
        for (const JobRecord& record : {recordOf("j1", "2026-12-01T08:00:00Z", "1-1.4", "completed", "a.wpb"),
                                        recordOf("j2", "2026-12-02T08:00:00Z", "1-1.5", "failed", "b.wpb"),
                                        recordOf("j3", "2026-12-03T08:00:00Z", "1-1.4", "completed", "b.wpb")})
            QVERIFY(!store_->jobEnded(record));
    }

    void showsTheNewestFirstAndNarrowsByEachFilter()
    {
        struct Case {
            const char* what;
            QString since, until, device, outcome, file;
            std::vector<std::string> ids;
        };
        // The ids are listed newest first. The "until" case keeps only j1, although j2 started at
        // exactly the time given.
        const std::vector<Case> cases = {
            {"no filter", {}, {}, {}, {}, {}, {"j3", "j2", "j1"}},
            {"since a day", "2026-12-02", {}, {}, {}, {}, {"j3", "j2"}},
            {"until a time", {}, "2026-12-02T08:00:00", {}, {}, {}, {"j1"}},
            {"handset", {}, {}, "1-1.4", {}, {}, {"j3", "j1"}},
            {"outcome", {}, {}, {}, "failed", {}, {"j2"}},
            {"file and handset", {}, {}, "1-1.4", {}, "b.wpb", {"j3"}},
        };
        HistoryWindow window(store_);
        for (const Case& c : cases) {
            window.sinceField()->setText(c.since);
            window.untilField()->setText(c.until);
            window.deviceField()->setText(c.device);
            window.outcomeField()->setCurrentText(c.outcome);
            window.fileField()->setText(c.file);
            // refresh returns false for a filter it cannot read, as "yesterday" shows below.
            QVERIFY2(window.refresh(), c.what);
            std::vector<std::string> ids;
            for (const JobRecord& record : window.shown())
                ids.push_back(record.id);
            QVERIFY2(ids == c.ids, c.what);
            QCOMPARE(window.table()->rowCount(), static_cast<int>(c.ids.size()));
        }
        // After the loop the table shows only j3. Column 1 holds its handset, and column 3 holds
        // the 42 s run as "0:42".
        QCOMPARE(window.table()->item(0, 1)->text(), QStringLiteral("1-1.4"));
        QCOMPARE(window.table()->item(0, 3)->text(), QStringLiteral("0:42"));

        window.sinceField()->setText(QStringLiteral("yesterday"));
        QVERIFY(!window.refresh());
    }

    void exportWritesWhatTheTableShows()
    {
        HistoryWindow window(store_);
        window.outcomeField()->setCurrentText(QStringLiteral("completed"));
        QVERIFY(window.refresh());
        const auto file = dir_->path() / "out.csv";
        QVERIFY(window.exportCsv(QString::fromStdString(file.string())));
        // The expected file is the header plus one csvLine per record shown, in the table's order.
        std::string expected = csvHeader();
        for (const JobRecord& record : window.shown())
            expected += csvLine(record);
        QCOMPARE(readFileText(file), expected);
        // A path inside a folder that does not exist makes the export fail.
        QVERIFY(!window.exportCsv(QString::fromStdString((dir_->path() / "no/such/folder.csv").string())));
    }

private:
    std::unique_ptr<TempDir> dir_;
    std::shared_ptr<SqliteRecordStore> store_;
};

QUOR_GUI_TEST(HistoryWindowTest);

} // namespace quor::test

#include "HistoryWindowTest.moc"
