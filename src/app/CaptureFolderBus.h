#pragma once
// The desktop program's USB capture: while a folder is set, each handset a job opens gets a
// capture file of its own there (see CaptureBus.h), named after the handset and the time it
// was opened, so that a bug report can carry exactly one job's transfers on one handset.
// Nothing is recorded while no folder is set.

#include "link/CaptureBus.h"
#include "link/UsbBus.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quor {

class CaptureFolderBus : public UsbBus {
public:
    explicit CaptureFolderBus(std::shared_ptr<UsbBus> inner);

    // From the next open on, captures go into this folder (empty: none). The files of the
    // previous job are closed once its channels are gone.
    void startJob(const std::string& folder);

    // The files made since startJob, and why a file could not be made.
    std::vector<std::string> files() const;
    std::vector<std::string> problems() const;

    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

private:
    // The capture of the handset a path belongs to, made when its interface opens.
    std::shared_ptr<UsbBus> busFor(const std::string& path);
    std::string freeFileName(const std::string& interfacePath) const;

    std::shared_ptr<UsbBus> inner_;
    mutable std::mutex mutex_;
    std::string folder_;
    std::map<std::string, std::shared_ptr<CaptureBus>> captures_; // by interface path
    std::vector<std::string> files_;
    std::vector<std::string> problems_;
};

} // namespace quor
