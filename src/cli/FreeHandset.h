#pragma once
// Which of several handsets a job with no --device opens: the first one listed that no other
// program holds, as the desktop program's link takes it. The ones passed over are named, so
// that quordl can say why it did not take the first.

#include "link/UsbBus.h"

#include <string>
#include <vector>

namespace quor {

struct HandsetPick {
    std::string path;                    // the handset to open; the first when all are busy
    std::vector<std::string> passedOver; // busy ones listed before it
};

// Asks each handset's access without disturbing whoever holds it. `paths` must not be empty.
HandsetPick firstFreeHandset(UsbBus& bus, const std::vector<std::string>& paths);

} // namespace quor
