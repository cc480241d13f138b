#include "app/DownloaderApp.h"

#include "link/CombinedBus.h"
#include "link/LibusbBus.h"

namespace quor {

std::shared_ptr<UsbBus> handsetBus()
{
    return std::make_shared<CombinedBus>(std::vector<std::shared_ptr<UsbBus>>{std::make_shared<LibusbBus>()});
}

} // namespace quor
