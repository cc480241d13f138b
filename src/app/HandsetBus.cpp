#include "app/DownloaderApp.h"
#include "link/CaptureBus.h"
#include "link/DefaultHandsetBus.h"

#include <cstdio>
#include <cstdlib>

namespace quor {

std::shared_ptr<UsbBus> handsetBus()
{
    std::shared_ptr<UsbBus> bus = defaultHandsetBus();
    // A capture of every job of the session, for a bug report (see docs/real-handset.md).
    const char* capture = std::getenv(kCaptureEnvironmentVariable);
    if (!capture || !*capture)
        return bus;
    std::string problem;
    if (auto recording = CaptureBus::toFile(bus, capture, problem))
        return recording;
    std::fprintf(stderr, "quordownloader: no USB capture: cannot write %s: %s\n", capture, problem.c_str());
    return bus;
}

} // namespace quor
