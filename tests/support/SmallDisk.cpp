/*
 * Mounts a tmpfs of the requested size on a subfolder of a scratch folder; a failed mount only
 * leaves mounted_ false.
 */
#include "support/SmallDisk.h"

#include <string>
#include <sys/mount.h>

namespace quor::test {

SmallDisk::SmallDisk(int kilobytes)
{
    std::filesystem::create_directory(path());
    const std::string size = "size=" + std::to_string(kilobytes) + "k";
    mounted_ = ::mount("tmpfs", path().c_str(), "tmpfs", 0, size.c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Runs before dir_ is destroyed, so the scratch folder is removed after the detach.
    if (mounted_)
        ::umount2(path().c_str(), MNT_DETACH);
}

} // namespace quor::test
