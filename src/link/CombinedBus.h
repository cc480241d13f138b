#pragma once
// Several buses seen as one: real handsets and running simulators are found the same way,
// without the operator choosing where to look.

#include "link/UsbBus.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quor {

class CombinedBus : public UsbBus {
public:
    explicit CombinedBus(std::vector<std::shared_ptr<UsbBus>> buses);

    // The interfaces of every bus, bus by bus in the order given, each bus in its own order.
    std::vector<std::string> listInterfaces() override;

    // Opens an interface path, or a pipe path of it, with the bus that listed that interface
    // (first lister wins if two list the same path). A path no bus listed does not open.
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

private:
    std::shared_ptr<UsbBus> owner(const std::string& path) const;

    std::vector<std::shared_ptr<UsbBus>> buses_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<UsbBus>>> listed_; // from the last listing
};

} // namespace quor
