#include "app/DownloaderApp.h"

#include "link/CombinedBus.h"
#include "link/LibusbBus.h"
#include "link/SocketBus.h"

namespace quor {

std::shared_ptr<UsbBus> handsetBus()
{
    // Real handsets first, so one plugged in wins over a simulator left running.
    return std::make_shared<CombinedBus>(
        std::vector<std::shared_ptr<UsbBus>>{std::make_shared<LibusbBus>(), std::make_shared<SocketBus>()});
}

} // namespace quor
