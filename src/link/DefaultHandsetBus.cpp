/*
 * Builds the bus that searches real USB handsets first, then simulator sockets.
 */
#include "link/DefaultHandsetBus.h"

#include "link/CombinedBus.h"
#include "link/LibusbBus.h"
#include "link/SocketBus.h"

#include <vector>

namespace quor {

std::shared_ptr<UsbBus> defaultHandsetBus()
{
    // The order of this list sets which bus a path shared by both goes to.
    return std::make_shared<CombinedBus>(
        std::vector<std::shared_ptr<UsbBus>>{std::make_shared<LibusbBus>(), std::make_shared<SocketBus>()});
}

} // namespace quor
