#pragma once
// Which handsets a quordl command talks to: every handset the desktop program would find,
// the ones named with --device (a name as `quordl devices` prints it, or an interface path),
// or in-process simulated handsets (--simulate, one per state folder).

#include "link/SinglePathBus.h"
#include "link/UsbBus.h"
#include "sim/HandsetModel.h"

#include <memory>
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

// The listed handsets that --device names, in the order named, each once; a name that
// matches none is said on standard error and sets `missing`.
std::vector<std::string> namedHandsets(const std::vector<std::string>& listed, const std::vector<std::string>& wanted,
                                       bool& missing);

} // namespace quor
