#include "cli/FreeHandset.h"

namespace quor {

HandsetPick firstFreeHandset(UsbBus& bus, const std::vector<std::string>& paths)
{
    HandsetPick pick;
    for (const std::string& path : paths) {
        if (bus.checkAccess(path).kind != OpenFailureKind::Busy) {
            pick.path = path;
            return pick;
        }
        pick.passedOver.push_back(path);
    }
    // Every one is busy: the job opens the first and says why it could not.
    pick.path = paths.front();
    pick.passedOver.clear();
    return pick;
}

} // namespace quor
