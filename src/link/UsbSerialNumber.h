#pragma once
// The handset's USB serial number as the tool keeps it. It comes from the device (or a peer
// that plays one) and ends up in records, lists and CSV cells, so only printable ASCII gets
// through, and never more than a string descriptor can hold.

#include <cstddef>
#include <string>
#include <string_view>

namespace quor {

// A string descriptor is at most 255 bytes: a 2-byte header, then UTF-16 code units.
inline constexpr std::size_t kMaxUsbSerialLength = (255 - 2) / 2;

// The printable ASCII characters of `raw`, in order; empty when `raw` is longer than any
// descriptor holds, as no device sends that.
std::string usbSerialNumber(std::string_view raw);

// Whether `text` is kept as it is: printable ASCII, no longer than a descriptor holds.
bool isCleanUsbSerialNumber(std::string_view text);

} // namespace quor
