#pragma once
// Which handsets a quordl command talks to: every handset the desktop program would find,
// one interface path of them (--device), or an in-process simulated handset (--simulate).

#include "link/UsbBus.h"
#include "sim/HandsetModel.h"

#include <memory>
#include <string>
#include <vector>

namespace quor {

struct BusChoice {
    std::string device;        // an interface path as `quordl devices` prints it; empty: any
    std::string simulateState; // state folder of a simulated handset; empty: real buses
};

struct HandsetBus {
    std::shared_ptr<UsbBus> bus;
    std::shared_ptr<HandsetModel> simulated; // set with --simulate
};

// The bus for the choice; none with `problem` set when the simulated handset cannot be made.
HandsetBus makeHandsetBus(const BusChoice& choice, std::string& problem);

// The buses the desktop program searches, in its order.
std::shared_ptr<UsbBus> defaultHandsetBus();

// A bus that shows only one interface of another bus (when that bus lists it), so that the
// job's "first handset" is that one.
class SinglePathBus : public UsbBus {
  public:
    SinglePathBus(std::shared_ptr<UsbBus> inner, std::string path);

    std::vector<std::string> listInterfaces() override;
    // The interface and its pipes; any other path does not open.
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

  private:
    std::shared_ptr<UsbBus> inner_;
    std::string path_;
};

} // namespace quor
