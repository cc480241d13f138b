#pragma once
// A scratch working folder that holds the two boot files, made the process's current folder
// for the test's duration (the boot step reads its files from the current folder). The
// previous current folder comes back when the object goes away.
//
//   BootFolder folder;                        // small bootstrap and downloader
//   folder.writeBootstrap({});                // an empty bootstrap instead
//   folder.removeDownloader();
//   options.workingDir = folder.str();        // list files can live here too

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quor::test {

// What the folder holds unless told otherwise.
std::vector<std::uint8_t> defaultBootstrap();  // 100 bytes
std::vector<std::uint8_t> defaultDownloader(); // 300 bytes

class BootFolder {
public:
    BootFolder();
    ~BootFolder();
    BootFolder(const BootFolder&) = delete;
    BootFolder& operator=(const BootFolder&) = delete;

    void writeBootstrap(const std::vector<std::uint8_t>& bytes) const;
    void writeDownloader(const std::vector<std::uint8_t>& bytes) const;
    void removeBootstrap() const;
    void removeDownloader() const;

    const std::filesystem::path& path() const { return dir_.path(); }
    std::string str() const { return dir_.str(); }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const
    {
        return dir_.write(name, bytes);
    }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        return dir_.write(name, bytes);
    }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

} // namespace quor::test
