#include "app/DesktopRecords.h"

#include "records/PostgresRecordServer.h"
#include "records/RecordOutbox.h"
#include "records/SqliteRecordStore.h"
#include "settings/DownloadSettings.h"

#include <utility>

namespace quor {

namespace {

constexpr int kConnectTimeoutSeconds = 3;

// A database that did not open: each job is told so, as a warning of its own.
class UnopenedRecords : public RecordSink {
public:
    UnopenedRecords(std::string path, std::string problem) : path_(std::move(path)), problem_(std::move(problem)) {}
    std::optional<std::string> jobStarted(const JobRecord&) override { return problem_; }
    std::optional<std::string> jobEnded(const JobRecord&) override { return std::nullopt; }
    std::string name() const override { return path_; }

private:
    std::string path_;
    std::string problem_;
};

} // namespace

DesktopRecords::~DesktopRecords()
{
    if (sender_.joinable())
        sender_.join();
}

std::string recordsPathFor(const DownloadSettings& settings)
{
    return settings.recordsFile.empty() ? defaultRecordsPath() : settings.recordsFile;
}

std::shared_ptr<SqliteRecordStore> DesktopRecords::store(const DownloadSettings& settings, std::string& problem)
{
    const std::string path = recordsPathFor(settings);
    if (path != path_ || !store_) {
        path_ = path;
        problem_.clear();
        store_ = SqliteRecordStore::open(path, true, problem_);
    }
    problem = problem_;
    return store_;
}

std::shared_ptr<RecordSink> DesktopRecords::sinkFor(const DownloadSettings& settings)
{
    if (settings.noJobRecords != 0)
        return nullptr;
    std::string problem;
    if (auto opened = store(settings, problem))
        return opened;
    return std::make_shared<UnopenedRecords>(recordsPathFor(settings), problem);
}

void DesktopRecords::jobEnded(const DownloadSettings& settings)
{
    if (settings.noJobRecords != 0 || settings.recordsUrl.empty() ||
        PostgresRecordServer::urlProblem(settings.recordsUrl))
        return;
    std::string problem;
    auto opened = store(settings, problem);
    if (!opened)
        return;
    // One send at a time; a job is far longer than a connect timeout, so this rarely waits.
    if (sender_.joinable())
        sender_.join();
    // What is not sent now stays in the outbox for the next job.
    sender_ =
        std::thread([opened, url = settings.recordsUrl] { sendUnsentRecords(*opened, url, kConnectTimeoutSeconds); });
}

} // namespace quor
