/*
 * Keeps one run's JobRecord behind a mutex while the steps fill it in, beside atomic counters that
 * the transfer loops bump without the lock. begin resets everything; startFile picks the entry the
 * per-file counters belong to, and fileSent or settleFiles later folds them in and gives that
 * entry its result. Snapshots copy the record under the lock and add the current counter values.
 * Paths are made absolute before any lookup, so entries match whatever folder a step named them
 * from.
 */
#include "job/JobRecordBook.h"

#include "job/FileKind.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace quor {

void JobRecordBook::begin(JobRecord record)
{
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
    current_ = kNoFile;
    sectorsRead_ = 0;
    sectorsProgrammed_ = 0;
    fileSectors_ = 0;
    fileBytes_ = 0;
}

void JobRecordBook::setDevice(std::string path, std::string serial, std::string name)
{
    std::lock_guard lock(mutex_);
    record_.devicePath = std::move(path);
    record_.deviceSerial = std::move(serial);
    // A device name given at begin is kept; the link's name only fills an empty one.
    if (record_.deviceName.empty())
        record_.deviceName = std::move(name);
}

void JobRecordBook::setFlash(std::string name, std::uint64_t size)
{
    std::lock_guard lock(mutex_);
    record_.flashName = std::move(name);
    record_.flashSize = size;
}

void JobRecordBook::noteFile(RecordedFile file)
{
    // Made absolute before the lock is taken, since doing so may ask the system for the current
    // folder.
    file.path = recordedPath(file.path);
    std::lock_guard lock(mutex_);
    auto& files = record_.files;
    const auto listed = std::find_if(files.begin(), files.end(), [&](const RecordedFile& known) {
        return known.kind == file.kind && known.path == file.path;
    });
    if (listed == files.end()) {
        files.push_back(std::move(file));
        return;
    }
    // A zero size or an empty text leaves the earlier value in place rather than clearing it; the
    // name and the result are never replaced here.
    if (file.size != 0)
        listed->size = file.size;
    if (!file.sha256.empty())
        listed->sha256 = file.sha256;
    if (!file.target.empty())
        listed->target = file.target;
}

void JobRecordBook::noteStatus(const std::string& text)
{
    std::lock_guard lock(mutex_);
    record_.lastStatus = text;
}

std::size_t JobRecordBook::fileEntry(const std::string& kind, const std::string& path, bool firstNotReached)
{
    auto& files = record_.files;
    std::size_t first = kNoFile;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].kind != kind || files[i].path != path)
            continue;
        // With firstNotReached, the first matching entry not yet reached wins: for a file listed
        // twice whose first entry is already programmed, the second is chosen.
        if (!firstNotReached || files[i].result == file_result::kNotReached)
            return i;
        if (first == kNoFile)
            first = i;
    }
    // When every match was already reached, the first match takes the result, so no duplicate is
    // added.
    if (first != kNoFile)
        return first;
    // An unlisted file is added, named after the last component of its path.
    RecordedFile added;
    added.kind = kind;
    added.name = std::filesystem::path(path).filename().string();
    added.path = path;
    files.push_back(std::move(added));
    return files.size() - 1;
}

void JobRecordBook::foldCounters(RecordedFile& file) const
{
    file.sectorsProgrammed = fileSectors_.load(std::memory_order_relaxed);
    file.bytesSent = fileBytes_.load(std::memory_order_relaxed);
}

void JobRecordBook::startFile(const std::string& kind, const std::string& path)
{
    const std::string full = recordedPath(path);
    std::lock_guard lock(mutex_);
    current_ = fileEntry(kind, full, true);
    fileSectors_ = 0;
    fileBytes_ = 0;
}

void JobRecordBook::fileSent()
{
    std::lock_guard lock(mutex_);
    if (current_ == kNoFile)
        return;
    RecordedFile& file = record_.files[current_];
    foldCounters(file);
    // Only these flash kinds can end unchanged by writing no sector; any other kind counts as
    // programmed once it was sent whole.
    const bool flashFile = file.kind == file_kind::kFlashBinary || file.kind == file_kind::kCustomization ||
                           file.kind == file_kind::kFdiImage;
    file.result = flashFile && file.sectorsProgrammed == 0 ? file_result::kUnchanged : file_result::kProgrammed;
    current_ = kNoFile;
}

void JobRecordBook::noteVerdict(const std::string& kind, const std::string& path, const FileVerdict& verdict,
                                std::vector<std::string> overwrittenBy)
{
    const std::string full = recordedPath(path);
    std::lock_guard lock(mutex_);
    RecordedFile& file = record_.files[fileEntry(kind, full, false)];
    const bool sent = file.result != file_result::kNotReached;
    switch (verdict.result) {
    case VerifyResult::Verified:
        file.result = file_result::kVerified;
        break;
    case VerifyResult::Differs:
        file.result = file_result::kDiffers;
        break;
    case VerifyResult::NoReadBack:
        // What the download did with it is all there is to say.
        if (!sent)
            file.result = file_result::kNotVerified;
        break;
    case VerifyResult::Overwritten:
        file.result = file_result::kOverwritten;
        file.overwrittenBy = std::move(overwrittenBy);
        break;
    case VerifyResult::Failed:
        file.result = file_result::kFailed;
        break;
    }
    // Copied for every verdict, so each verdict replaces the list an earlier one left.
    file.differingSectors = verdict.differingSectors;
}

void JobRecordBook::settleFiles(bool aborted)
{
    std::lock_guard lock(mutex_);
    // Nothing is in progress, so every file a step took up already has its result.
    if (current_ == kNoFile)
        return;
    RecordedFile& file = record_.files[current_];
    foldCounters(file);
    file.result = aborted ? file_result::kAborted : file_result::kFailed;
    current_ = kNoFile;
}

JobRecord JobRecordBook::snapshot() const
{
    std::lock_guard lock(mutex_);
    return snapshotLocked();
}

JobRecord JobRecordBook::snapshotAsEnded(bool aborted) const
{
    std::lock_guard lock(mutex_);
    JobRecord record = snapshotLocked();
    if (current_ != kNoFile)
        record.files[current_].result = aborted ? file_result::kAborted : file_result::kFailed;
    return record;
}

JobRecord JobRecordBook::snapshotLocked() const
{
    JobRecord record = record_;
    // The counters are folded into the copy, not into record_, so taking a snapshot never changes
    // the book.
    if (current_ != kNoFile)
        foldCounters(record.files[current_]);
    record.sectorsRead = sectorsRead_.load(std::memory_order_relaxed);
    record.sectorsProgrammed = sectorsProgrammed_.load(std::memory_order_relaxed);
    return record;
}

std::string recordedPath(const std::string& path)
{
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    // A path that cannot be made absolute is kept as given; lexically_normal drops . and .. parts
    // without touching the disk.
    return error ? path : full.lexically_normal().string();
}

std::string stationHostName()
{
    std::array<char, 256> name{};
    // One byte is held back and the array starts zeroed, so a name cut off at the end of the
    // buffer still ends in a zero.
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return name.data();
}

} // namespace quor
