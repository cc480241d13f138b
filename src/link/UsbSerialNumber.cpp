/*
 * Keeps only the printable ASCII characters of a raw serial number, returns empty when the raw
 * text is longer than a descriptor can hold, and tells whether a text would pass through
 * unchanged.
 */
#include "link/UsbSerialNumber.h"

#include <algorithm>
#include <iterator>

namespace quor {

namespace {

bool isPrintableAscii(char c)
{
    return c >= 0x20 && c < 0x7F;
}

} // namespace

std::string usbSerialNumber(std::string_view raw)
{
    std::string kept;
    if (raw.size() > kMaxUsbSerialLength)
        return kept;
    std::copy_if(raw.begin(), raw.end(), std::back_inserter(kept), isPrintableAscii);
    return kept;
}

bool isCleanUsbSerialNumber(std::string_view text)
{
    return text.size() <= kMaxUsbSerialLength && std::all_of(text.begin(), text.end(), isPrintableAscii);
}

} // namespace quor
