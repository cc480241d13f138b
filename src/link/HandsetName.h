#pragma once
// The short name of a handset, what a person reads on a station's label and types after
// --device: for a real handset its bus and port chain as lsusb -t and sysfs show them
// ("1-1.4"), for a simulated one the name it was given. Interface paths stay the key of a
// handset everywhere else; the name is derived from the path, so it is as stable as the path
// (the same while the handset stays in the same port).

#include <string>
#include <string_view>
#include <vector>

namespace quor {

// "1-1.4" for "libusb:usb#vid_114f&pid_2810#bus-1-port-1.4", "1-dev-5" when the port chain
// was unknown, "<name>" for a simulator path ending in "#<name>". A path of another form is
// its own name.
std::string handsetName(std::string_view interfacePath);

// The listed interface path that `wanted` names: the path itself, else the first path whose
// name it is. Empty when none.
std::string findHandset(const std::vector<std::string>& interfacePaths, std::string_view wanted);

} // namespace quor
