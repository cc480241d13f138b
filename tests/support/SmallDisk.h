#pragma once
// A folder on a disk of a given size: a tmpfs mounted for one test, unmounted and removed when
// the test ends. Only root may mount; elsewhere mounted() is false and the test skips.

#include "support/TempDir.h"

#include <filesystem>

namespace quor::test {

class SmallDisk {
public:
    explicit SmallDisk(int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    std::filesystem::path path() const { return dir_.path() / "disk"; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

} // namespace quor::test
