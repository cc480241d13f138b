#pragma once
// The in-process bus: a UsbBus whose one handset is a HandsetModel. Tests, benchmarks and
// the CLI's --simulate attach the tool to the simulated handset through it.
//
//   auto handset = std::make_shared<quor::HandsetModel>();
//   auto bus = std::make_shared<quor::SimulatorBus>(handset);
//   quor::TargetLink link(bus);   // link.openLink() finds kSimulatorInterfacePath
//
// Opening the interface path is a fresh plug-in (boot state); its pipes ("\PIPE00" IN,
// "\PIPE01" OUT) join that session. Closing any channel of the session unplugs the handset
// (ending the session, releasing a stalled call, writing the state folder). A handset that
// dropped off (disconnect fault) is not listed and cannot be opened.

#include "link/HandsetUsb.h"
#include "link/UsbBus.h"
#include "sim/HandsetModel.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// The path of a handset named "handset", the name a bus gets unless it is given one.
inline constexpr auto kSimulatorInterfacePathText = interfacePathText("sim:", "handset");
inline constexpr std::string_view kSimulatorInterfacePath = kSimulatorInterfacePathText.view();

// The interface path of the in-process handset of that name.
std::string simulatorInterfacePath(std::string_view name);

class SimulatorBus : public UsbBus {
public:
    // Several buses of different names combine into a station of in-process handsets.
    explicit SimulatorBus(std::shared_ptr<HandsetModel> handset, std::string_view name = "handset");

    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    // A handset that dropped off is gone; any other path is not one of this bus.
    OpenResult tryOpen(const std::string& path) override;

    const std::shared_ptr<HandsetModel>& handset() const { return handset_; }

private:
    std::shared_ptr<HandsetModel> handset_;
    const std::string interfacePath_;
    std::mutex mutex_;
    HandsetModel::SessionId session_ = 0; // of the last interface open
};

} // namespace quor
