#pragma once
// The handset's EEPROM parameters: packets arriving with command 17 are checked and stored
// under their identifier, a later packet replacing an earlier one.
//
// Packet: 0x0E | size + 6 | id (2) | size (2) | 0x00 | size data bytes | XOR of all before.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

struct EepromParameter {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;
};

// The parameter a packet carries, or false when any byte of its frame is wrong.
bool decodeParameterPacket(std::span<const std::uint8_t> packet, EepromParameter& parameter);

class EepromStore {
public:
    void store(EepromParameter parameter);
    const std::map<std::uint16_t, std::vector<std::uint8_t>>& parameters() const { return parameters_; }

    // eeprom.txt: one line per parameter, by identifier: "0x%04X" then " %02X" per data byte.
    std::string toText() const;
    // Reads that text back; lines that do not parse are skipped.
    static EepromStore fromText(std::string_view text);

private:
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters_;
};

} // namespace quor
