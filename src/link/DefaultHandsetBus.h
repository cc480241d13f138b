#pragma once
// The buses both programs search for handsets, in their order.

#include "link/UsbBus.h"

#include <memory>

namespace quor {

// Real handsets through libusb first, so one plugged in wins over a simulator left running,
// then the running quor-handset-sim programs.
std::shared_ptr<UsbBus> defaultHandsetBus();

} // namespace quor
