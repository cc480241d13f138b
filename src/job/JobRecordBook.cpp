#include "job/JobRecordBook.h"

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
    sectorsRead_ = 0;
    sectorsProgrammed_ = 0;
}

void JobRecordBook::setDevice(std::string path, std::string serial, std::string name)
{
    std::lock_guard lock(mutex_);
    record_.devicePath = std::move(path);
    record_.deviceSerial = std::move(serial);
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

JobRecord JobRecordBook::snapshot() const
{
    std::lock_guard lock(mutex_);
    JobRecord record = record_;
    record.sectorsRead = sectorsRead_.load(std::memory_order_relaxed);
    record.sectorsProgrammed = sectorsProgrammed_.load(std::memory_order_relaxed);
    return record;
}

std::string recordedPath(const std::string& path)
{
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

std::string stationHostName()
{
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return name.data();
}

} // namespace quor
