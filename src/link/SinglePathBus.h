#pragma once
// One handset of a bus, seen as a bus of its own: a job that opens "the first handset" of it
// opens that one, whatever else is plugged in. Front-ends that run a job per handset narrow the
// bus this way.

#include "link/UsbBus.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quor {

// The handsets of the bus, in the order a job tries them (paths that carry the handset
// pattern only).
std::vector<std::string> listHandsets(UsbBus& bus);

// A bus that shows only one handset of another bus, named by its name or its interface path
// (when that bus lists it), so that the job's "first handset" is that one.
class SinglePathBus : public UsbBus {
public:
    SinglePathBus(std::shared_ptr<UsbBus> inner, std::string wanted);

    std::vector<std::string> listInterfaces() override;
    // The interface and its pipes; any other path does not open.
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

private:
    bool isChosen(const std::string& path) const;

    std::shared_ptr<UsbBus> inner_;
    std::string wanted_;
    mutable std::mutex mutex_;
    std::string chosen_; // the path `wanted_` named at the last listing
};

} // namespace quor
