#pragma once
// What the window tells the operator about the handset while a job runs, learnt from the bus
// the job talks through: which handset it opened, which ones it passed over because another
// program held them, and how long the handset has left a transfer unanswered. The job's own
// texts stay as they are; this is what lies under them.
//
// The job's worker calls the bus; the window asks for a snapshot from its own thread.

#include "link/UsbBus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor {

class HandsetActivity : public UsbBus {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Snapshot {
        std::string handset;                 // interface path of the handset opened, empty before
        std::vector<std::string> passedOver; // interface paths found busy, in the order tried
        // How long a transfer has been waiting with none completing; none while nothing waits.
        std::optional<std::chrono::steady_clock::duration> unanswered;
    };

    explicit HandsetActivity(std::shared_ptr<UsbBus> inner);

    // Forgets the last job's handsets: a new job opens its own.
    void reset();
    Snapshot snapshot() const;
    void setClock(Clock clock);

    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

    struct State; // shared with the channels, which may outlive the bus

private:
    std::shared_ptr<UsbChannel> watched(std::shared_ptr<UsbChannel> channel);

    std::shared_ptr<UsbBus> inner_;
    std::shared_ptr<State> state_;
};

} // namespace quor
