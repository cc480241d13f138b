#pragma once
// What one simulated handset is: its NOR geometry, its flash area table, its NAND, and the
// faults and link timing it is set up with. Built by defaults() or from a handset.ini
// (HandsetIni.h); the model copies it at construction.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quor {

struct FlashRegion {
    std::uint32_t sectorCount = 0;
    std::uint32_t sectorSize = 0;
};

// One entry of the area table that command 11 answers; size 0 means "no such area".
struct FlashArea {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// A command answering a chosen status instead of doing its work. The first `skip` matching
// commands run normally, then the next `count` ones (0 = all of them) answer `status`.
struct CommandFault {
    std::uint8_t code = 0;
    std::uint8_t status = 0;
    std::uint32_t count = 0;
    std::uint32_t skip = 0;
};

// Deterministic faults. Every countdown starts when the plan is armed (model construction
// or HandsetModel::setFaults) and runs across link sessions; "n-th" is 1-based, 0 is off.
struct HandsetFaults {
    std::uint32_t notReady = 0; // the next n kind-0 announcements answer 0xFF
    std::uint32_t resend = 0;   // the next n complete transfers answer 2 at kind 1
    std::vector<CommandFault> commandStatus;
    std::uint32_t shortFlashRead = 0;          // the n-th command 10 answers 768 bytes short (at least 1)
    std::uint32_t zeroSectorRead = 0;          // the n-th command 8 answers 0 with an empty piece
    std::uint32_t oversizedSectorRead = 0;     // the n-th command 8 makes the sector read run a
                                               // whole largest sector past the end of its sector
    std::uint32_t oversizedResponseLength = 0; // the n-th response claims kOversizedLength bytes
    std::uint32_t stallTransfer = 0;           // the n-th transfer never gets its kind-1 answer
    std::uint32_t stallCommand = 0;            // the n-th command never gets its kind-1 answer
    std::uint64_t disconnectAfterBytes = 0;    // unplugged once this many bytes went out (0 = off)

    static constexpr std::uint32_t kOversizedLength = 0x80000000u;
    static constexpr std::size_t kShortReadMissing = 768;
};

// The time the USB link takes, for realistic runs; all zero (instant) by default. A control
// request (the 10-byte block and its status byte) takes controlDelayMicros; a bulk transfer
// (one write on the OUT pipe, one response on the IN pipe) takes transferLatencyMicros and its
// bytes at the pipe's rate. Each call returns when its time is up, counted from when
// the host issued it (a carrier of its own time passes that on) or else from its arrival.
struct LinkTiming {
    std::uint64_t bytesPerSecondOut = 0;
    std::uint64_t bytesPerSecondIn = 0;
    std::uint32_t controlDelayMicros = 0;
    std::uint32_t transferLatencyMicros = 0;

    // The two speeds of a real handset's link: full speed (1 ms per transfer, about 1 MB/s each
    // way) and high speed (125 us per transfer, about 35 MB/s each way).
    static LinkTiming fullSpeed() { return {1000000, 1000000, 1000, 1000}; }
    static LinkTiming highSpeed() { return {35000000, 35000000, 125, 125}; }
};

// What the handset requires of the tool beyond well-formed bytes. Strict mode checks every
// rule of sim/ProtocolRules.h; without it only the rules a handset could not work without.
struct ProtocolChecks {
    bool strict = true;
    std::uint32_t packetSize = 512;        // bulk max packet size: 512 at high speed, 64 at full speed
    std::uint32_t bootstrapPauseMs = 500;  // quiet time required after the bootstrap
    std::uint32_t downloaderPauseMs = 800; // and after the downloader
};

// How the area erase poll (command 5) reports the last sector: both values mean "finished".
enum class AreaEraseDone { Status11, Status12, Alternate }; // Alternate: 11, 12, 11 ... per area erase

struct HandsetConfig {
    std::string flashName = "QUORSIM NOR 32M";
    std::uint32_t ramSize = 0x00800000;
    std::vector<FlashRegion> regions = {{4, 0x8000}, {255, 0x20000}};
    std::map<std::uint8_t, FlashArea> areas = {
        // by area index; absent = size 0
        {0, {0x00000000, 0x00C00000}}, // GSMSTACK
        {1, {0x00C00000, 0x00100000}}, // ZEPHAR
        {2, {0x00D00000, 0x00100000}}, // EEPROM
        {3, {0x01E00000, 0x00200000}}, // OBJECTS
        {5, {0x01000000, 0x00600000}}, // CUSTOM
        {6, {0x00E00000, 0x00200000}}, // JAVA
    };
    // The USB serial number the device descriptor names; empty: the handset has none.
    std::string usbSerial;
    std::string nandName = "QUORSIM NAND 128M";
    std::uint64_t nandSize = 0x08000000; // capacity for the images of one session
    HandsetFaults faults;
    LinkTiming timing;
    ProtocolChecks protocol;
    AreaEraseDone areaEraseDone = AreaEraseDone::Status11;

    // The members' defaults: 32 MiB (4 sectors of 32 KiB, then 255 of 128 KiB) and the
    // default area layout.
    static HandsetConfig defaults() { return {}; }

    // The timing and bulk packet size of a real handset's link at that speed (a full-speed
    // device has 64-byte packets).
    enum class LinkSpeed { Full, High };
    void setLinkSpeed(LinkSpeed speed)
    {
        timing = speed == LinkSpeed::Full ? LinkTiming::fullSpeed() : LinkTiming::highSpeed();
        protocol.packetSize = speed == LinkSpeed::Full ? 64 : 512;
    }

    std::uint64_t flashSize() const;
    std::uint32_t maxSectorSize() const;
    std::uint32_t sectorCount() const;
    FlashArea area(std::uint8_t index) const;

    // Empty when the configuration can be simulated, else why not.
    std::string problem() const;

    static constexpr std::size_t kMaxRegions = 10000;
    static constexpr std::uint64_t kMaxFlashSize = 0x20000000; // 512 MiB
    static constexpr std::uint64_t kMaxNandSize = 0x40000000;  // 1 GiB
    static constexpr std::uint32_t kMaxPacketSize = 1024;      // the largest bulk packet of any USB speed
};

// The text command 1 answers: one KEY:value line per fact, each ended by CR LF.
std::string flashInformationText(const HandsetConfig& config);
// The text command 19 answers.
std::string nandInformationText(const HandsetConfig& config);

} // namespace quor
