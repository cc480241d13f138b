/*
 * Fills a scratch folder with a default bootstrap and downloader and makes it the current folder.
 * The destructor restores the previous current folder. Tests replace or delete either file through
 * the write and remove members.
 */
#include "support/jobs/BootFolder.h"

#include "engine/BootStep.h"

namespace quor::test {

namespace {

std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // The index is multiplied by 7 and wraps modulo 256: seed 0xB0 gives 0xB0, 0xB7, 0xBE, and so
    // on.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> defaultBootstrap()
{
    return patterned(100, 0xB0);
}

std::vector<std::uint8_t> defaultDownloader()
{
    return patterned(300, 0xD0);
}

BootFolder::BootFolder() : previous_(std::filesystem::current_path())
{
    writeBootstrap(defaultBootstrap());
    writeDownloader(defaultDownloader());
    // Switched last, so a throw while writing the files leaves the current folder unchanged.
    std::filesystem::current_path(dir_.path());
}

BootFolder::~BootFolder()
{
    std::error_code ignored;
    // Runs before dir_ is destroyed, so the process has left the folder before it is removed.
    std::filesystem::current_path(previous_, ignored);
}

void BootFolder::writeBootstrap(const std::vector<std::uint8_t>& bytes) const
{
    dir_.write(kBootstrapFileName, bytes);
}

void BootFolder::writeDownloader(const std::vector<std::uint8_t>& bytes) const
{
    dir_.write(kDownloaderFileName, bytes);
}

void BootFolder::removeBootstrap() const
{
    std::filesystem::remove(dir_.path() / kBootstrapFileName);
}

void BootFolder::removeDownloader() const
{
    std::filesystem::remove(dir_.path() / kDownloaderFileName);
}

} // namespace quor::test
