/*
 * Checks EEPROM parameter packets and keeps the parameters in a map ordered by identifier. toText
 * writes that map out and fromText reads it back, so the text lists identifiers in ascending order
 * and a store survives the round trip.
 */
#include "sim/EepromStore.h"

#include "base/ByteOrder.h"

#include <cstdio>
#include <sstream>

namespace quor {

namespace {

constexpr std::uint8_t kPacketTag = 0x0E;
constexpr std::size_t kPacketOverhead = 8; // 7 header bytes and the checksum

} // namespace

bool decodeParameterPacket(std::span<const std::uint8_t> packet, EepromParameter& parameter)
{
    if (packet.size() < kPacketOverhead || packet[0] != kPacketTag || packet[6] != 0)
        return false;
    // The length byte is a single byte, so size can be at most 249. A 2-byte parameter needs 8
    // there and a 10-byte packet, with data at bytes 7 and 8 and the checksum at 9.
    const std::uint16_t size = readLe16(packet, 4);
    // The length byte must hold size + 6 exactly, not wrapped.
    if (size + 6 > 0xFF || packet.size() != std::size_t{size} + kPacketOverhead || packet[1] != size + 6)
        return false;
    std::uint8_t checksum = 0;
    for (std::size_t i = 0; i + 1 < packet.size(); ++i)
        checksum ^= packet[i];
    if (checksum != packet.back())
        return false;
    parameter.id = readLe16(packet, 2);
    const auto data = packet.subspan(7, size);
    parameter.data.assign(data.begin(), data.end());
    return true;
}

void EepromStore::store(EepromParameter parameter)
{
    parameters_[parameter.id] = std::move(parameter.data);
}

std::string EepromStore::toText() const
{
    std::string text;
    char field[8];
    for (const auto& [id, data] : parameters_) {
        // field holds eight characters with the terminator: enough for "0x" and four digits of a
        // 16-bit identifier, or for a space and two digits.
        std::snprintf(field, sizeof field, "0x%04X", id);
        text += field;
        for (std::uint8_t byte : data) {
            std::snprintf(field, sizeof field, " %02X", byte);
            text += field;
        }
        text += '\n';
    }
    return text;
}

namespace {

bool parseHex(const std::string& token, std::size_t digitsFrom, unsigned long limit, unsigned long& value)
{
    // One to four digits after the prefix, so the value cannot overflow an unsigned long before
    // the limit test.
    if (token.size() <= digitsFrom || token.size() - digitsFrom > 4)
        return false;
    value = 0;
    for (std::size_t i = digitsFrom; i < token.size(); ++i) {
        const char c = token[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return value <= limit;
}

} // namespace

EepromStore EepromStore::fromText(std::string_view text)
{
    EepromStore store;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string token;
        unsigned long id = 0;
        // A line that does not open with "0x" followed by one to four hex digits no larger than
        // 0xFFFF is skipped.
        if (!(fields >> token) || token.rfind("0x", 0) != 0 || !parseHex(token, 2, 0xFFFF, id))
            continue;
        EepromParameter parameter{static_cast<std::uint16_t>(id), {}};
        bool good = true;
        unsigned long byte = 0;
        while (good && fields >> token) {
            // Each byte token must be exactly two hex digits, and one bad token drops the whole
            // line. A line holding an identifier alone stores an empty parameter.
            good = token.size() == 2 && parseHex(token, 0, 0xFF, byte);
            parameter.data.push_back(static_cast<std::uint8_t>(byte));
        }
        if (good)
            store.store(std::move(parameter));
    }
    return store;
}

} // namespace quor
