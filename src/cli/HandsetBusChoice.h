#pragma once
// Which handsets a quordl command talks to: every handset the desktop program would find,
// the ones named with --device (a name as `quordl devices` prints it, or an interface path),
// or in-process simulated handsets (--simulate, one per state folder).

#include "link/UsbBus.h"
#include "sim/HandsetModel.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor {

struct BusChoice {
    std::vector<std::string> devices;        // names or interface paths; empty: any
    std::vector<std::string> simulateStates; // state folders of simulated handsets; empty: real buses
};

struct HandsetBus {
    std::shared_ptr<UsbBus> bus;
    std::vector<std::shared_ptr<HandsetModel>> simulated; // one per --simulate, in order
};

// Every handset of the choice: the simulated ones, else the real buses. Not narrowed by
// --device. None, with `problem` set, when a simulated handset cannot be made.
HandsetBus makeHandsetBus(const BusChoice& choice, std::string& problem);

// The names of the simulated handsets of these state folders: each folder's own name, made
// unique in order ("state", "state-2", ...).
std::vector<std::string> simulatedHandsetNames(const std::vector<std::string>& stateFolders);

// The interface paths of the simulated handsets of these state folders, in order, without
// making the handsets: listing them (on every Tab of a completion) creates no folder and no
// flash. None, with `problem` set, when a folder's handset.ini would keep its handset from
// being made.
std::optional<std::vector<std::string>> simulatedHandsetPaths(const std::vector<std::string>& stateFolders,
                                                              std::string& problem);

// The handsets of the bus, in the order a job tries them (paths that carry the handset
// pattern only).
std::vector<std::string> listHandsets(UsbBus& bus);

// The listed handsets that --device names, in the order named, each once; a name that
// matches none is said on standard error and sets `missing`.
std::vector<std::string> namedHandsets(const std::vector<std::string>& listed, const std::vector<std::string>& wanted,
                                       bool& missing);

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
