/*
 * Exposes one HandsetModel as a USB bus with a single interface path and two pipe paths under it.
 * Opening the interface path plugs in a new handset session and yields a control channel. Opening
 * a pipe path yields an IN or OUT channel bound to the session plugged in most recently. Each
 * channel forwards to the handset only the calls that fit its endpoint.
 */
#include "sim/SimulatorBus.h"

#include "link/HandsetUsb.h"

#include <atomic>

namespace quor {

namespace {

enum class Endpoint { Control, In, Out };

class SimulatorChannel : public UsbChannel {
public:
    SimulatorChannel(std::shared_ptr<HandsetModel> handset, HandsetModel::SessionId session, Endpoint endpoint)
        : handset_(std::move(handset)), session_(session), endpoint_(endpoint)
    {
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        // A call for another endpoint, or any call after close, returns false without reaching the
        // handset.
        return endpoint_ == Endpoint::Control && !closed_ && handset_->control(session_, request, status);
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        written = 0;
        return endpoint_ == Endpoint::Out && !closed_ && handset_->write(session_, bytes, written);
    }

    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        got = 0;
        return endpoint_ == Endpoint::In && !closed_ && handset_->read(session_, buffer, got);
    }

    std::string serialNumber() const override { return handset_->config().usbSerial; }

    void close() override
    {
        // exchange makes each channel unplug at most once, even if close is called twice or from
        // two threads.
        if (!closed_.exchange(true))
            handset_->unplug(session_);
    }

private:
    std::shared_ptr<HandsetModel> handset_;
    HandsetModel::SessionId session_;
    Endpoint endpoint_;
    std::atomic<bool> closed_{false};
};

} // namespace

std::string simulatorInterfacePath(std::string_view name)
{
    // Keeps the constant up to and including its last '#' and appends the name. Without a '#',
    // npos + 1 wraps to 0 and the path is the name alone.
    std::string path(kSimulatorInterfacePath.substr(0, kSimulatorInterfacePath.rfind('#') + 1));
    path += name;
    return path;
}

SimulatorBus::SimulatorBus(std::shared_ptr<HandsetModel> handset, std::string_view name)
    : handset_(std::move(handset)), interfacePath_(simulatorInterfacePath(name))
{
}

std::vector<std::string> SimulatorBus::listInterfaces()
{
    // With no handset, or one that is not present, the bus lists nothing.
    if (!handset_ || !handset_->present())
        return {};
    return {interfacePath_};
}

std::shared_ptr<UsbChannel> SimulatorBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult SimulatorBus::tryOpen(const std::string& path)
{
    const OpenResult unknown{nullptr, {OpenFailureKind::Other, "not a path of this bus"}};
    const OpenResult gone{nullptr, {OpenFailureKind::Gone, "the simulated handset is unplugged"}};
    if (!handset_)
        return gone;
    const std::string& interface = interfacePath_;
    // The lock guards session_ between concurrent opens.
    std::lock_guard lock(mutex_);
    if (path == interface) {
        // Each open of the interface path plugs in anew and replaces session_, so pipes opened
        // afterwards belong to the newest session. A session id of 0 means the plug-in failed.
        session_ = handset_->plugIn();
        if (session_ == 0)
            return gone;
        return {std::make_shared<SimulatorChannel>(handset_, session_, Endpoint::Control), {}};
    }
    const std::string pipePrefix = interface + kPipeSeparator;
    // rfind at position 0 works as a prefix test.
    if (path.rfind(pipePrefix, 0) != 0)
        return unknown;
    // A pipe opened before any interface open has no session to join.
    if (session_ == 0)
        return gone;
    const std::string pipe = path.substr(pipePrefix.size());
    if (pipe == kReadPipeName)
        return {std::make_shared<SimulatorChannel>(handset_, session_, Endpoint::In), {}};
    if (pipe == kWritePipeName)
        return {std::make_shared<SimulatorChannel>(handset_, session_, Endpoint::Out), {}};
    return unknown;
}

} // namespace quor
