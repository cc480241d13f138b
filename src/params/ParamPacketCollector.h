#pragma once
// A sink that keeps the packets instead of sending them: a parameter file can be compiled and
// its packets looked at without a handset.

#include "params/ParamSink.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quor {

class ParamPacketCollector : public ParamSink {
public:
    void sendParameter(std::span<std::uint8_t> frame) override;

    // The packets in the order sent, without the header room.
    const std::vector<std::vector<std::uint8_t>>& packets() const { return packets_; }
    void clear() { packets_.clear(); }

    // "0E 07 23 20 ...": two upper-case hex digits per byte, separated by spaces.
    static std::string hexLine(std::span<const std::uint8_t> bytes);

private:
    std::vector<std::vector<std::uint8_t>> packets_;
};

} // namespace quor
