/*
 * Registers the record options on a command, opens the station's SQLite store once and hands it to
 * the job driver. It then sends unsent records to a PostgreSQL server, either from a background
 * thread after each job or in the foreground at the end. sendSoon and sendToServer share the
 * sender_ thread and the atomic sending_ flag. The destructor joins the thread, so it never
 * outlives the store_ and choice_ it reads through this.
 */
#include "cli/RecordOptions.h"

#include "cli/CommandOptions.h"
#include "cli/JobDriver.h"
#include "records/PostgresRecordServer.h"
#include "records/RecordOutbox.h"
#include "records/SqliteRecordStore.h"
#include "settings/VersionInfo.h"

#include <cstdio>
#include <system_error>

namespace quor {

namespace {

// Long enough for a server across the floor, short enough that a station whose server is
// down is not held up after every job.
constexpr int kConnectTimeoutSeconds = 3;

} // namespace

void addRecordOptions(CLI::App& command, RecordChoice& choice)
{
    // Set before add_option, so the help text names the default and the default stays when
    // --records is not given.
    choice.file = defaultRecordsPath();
    command
        .add_option("--records", choice.file, "Keep the job's record in this database (default: " + choice.file + ")")
        ->check(completeAs(ValueKind::AnyFile));
    command.add_flag("--no-records", choice.off, "Keep no record of the job")->excludes("--records");
    command
        .add_option("--records-url", choice.url,
                    "After the job, send the records this PostgreSQL server lacks (no password in it: ~/.pgpass)")
        ->check(CLI::Validator(
            [](const std::string& url) { return PostgresRecordServer::urlProblem(url).value_or(std::string()); },
            "URL"))
        ->excludes("--no-records");
}

RecordKeeping::RecordKeeping(const RecordChoice& choice, JobDriver& driver) : choice_(choice)
{
    if (choice_.off)
        return;
    std::string problem;
    // When opening fails, store_ stays empty, so sendSoon and sendToServer do nothing.
    store_ = SqliteRecordStore::open(choice_.file, true, problem);
    if (!store_) {
        printError("warning: job records not kept in " + choice_.file + ": " + problem);
        return;
    }
    driver.keepRecords(store_, StationFacts{stationHostName(), programTitleParts().version, {}});
}

RecordKeeping::~RecordKeeping()
{
    if (sender_.joinable())
        sender_.join();
}

void RecordKeeping::sendSoon()
{
    // The thread clears sending_ itself when it ends, so while a send is still running this
    // returns without waiting.
    if (!store_ || choice_.url.empty() || sending_)
        return;
    // A finished thread must still be joined before sender_ takes a new one; assigning to a
    // joinable std::thread calls std::terminate.
    if (sender_.joinable())
        sender_.join();
    sending_ = true;
    try {
        sender_ = std::thread([this] {
            sendUnsentRecords(*store_, choice_.url, kConnectTimeoutSeconds);
            sending_ = false;
        });
    } catch (const std::system_error&) {
        // The thread could not be started; clearing the flag lets a later call try again.
        sending_ = false; // sent with the next job's, or at the end
    }
}

void RecordKeeping::sendToServer()
{
    // Waits for any background send first, so the two never send at the same time.
    if (sender_.joinable())
        sender_.join();
    if (!store_ || choice_.url.empty())
        return;
    const SyncResult result = sendUnsentRecords(*store_, choice_.url, kConnectTimeoutSeconds);
    if (result.problem)
        printError("warning: records not sent to the server (they stay to be sent): " + *result.problem);
}

} // namespace quor
