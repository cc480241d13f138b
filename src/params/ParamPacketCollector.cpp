/*
 * Keeps a copy of each parameter packet it receives, without the kFrameSize bytes that come before
 * it, and shows bytes as uppercase hex pairs.
 */
#include "params/ParamPacketCollector.h"

namespace quor {

void ParamPacketCollector::sendParameter(std::span<std::uint8_t> frame)
{
    // std::span requires the frame to hold at least kFrameSize bytes here.
    const auto packet = frame.subspan(kFrameSize);
    packets_.emplace_back(packet.begin(), packet.end());
}

std::string ParamPacketCollector::hexLine(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        // Spaces go only between pairs, so {0x0E, 0xA5} gives "0E A5".
        if (!line.empty())
            line += ' ';
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    }
    return line;
}

} // namespace quor
