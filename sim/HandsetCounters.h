#pragma once
// What the simulated handset saw during one link session (from plug-in to unplug). Tests
// read a snapshot through HandsetModel::counters(); the program writes it as session.json.

#include "sim/ProtocolRules.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quor {

struct HandsetCounters {
    std::array<std::uint64_t, 3> controlRequestsByKind{}; // kinds 0 (send), 1 (done), 2 (chunk)
    std::uint64_t controlRequests = 0;                    // all, refused ones included
    std::uint64_t bytesOut = 0;                           // accepted on the OUT pipe
    std::uint64_t bytesIn = 0;                            // delivered on the IN pipe
    std::map<std::uint8_t, std::uint64_t> commands;       // decoded commands by code
    std::uint64_t sectorsRead = 0;                        // sector reads (command 8) delivered to their last piece
    std::uint64_t sectorsProgrammed = 0;                  // selections (command 6) that received data (command 9)
    std::uint64_t sectorsErased = 0;                      // by the erase commands 2/3 and 4/5 only
    std::uint64_t parametersStored = 0;
    std::uint64_t transfers = 0; // complete transfers handed on (boot images included)
    std::uint64_t refusals = 0;  // handshake, frame or command violations refused
    std::uint64_t resends = 0;   // transfers answered 2 by the resend fault
    std::uint64_t responsesQueued = 0;
    std::uint64_t responsesDiscarded = 0; // still unread when the next command arrived
    std::uint64_t nandImages = 0;
    std::uint64_t nandBytes = 0;
    std::vector<std::uint32_t> imageLengths;   // word 16 of every command 12, in order
    std::vector<ProtocolViolation> violations; // rules the tool broke, in order (each also a refusal)
    std::uint64_t violationsUnlisted = 0;      // those past kMaxListedViolations, only counted

    // A tool that loops on a refused step breaks the same rule for as long as it runs: the
    // list keeps the first ones, which say what went wrong.
    static constexpr std::size_t kMaxListedViolations = 1000;

    std::uint64_t command(std::uint8_t code) const;
    // One JSON object: the fields above under their names; "commands" maps the decimal code
    // to its count, "controlRequestsByKind" the decimal kind to its count, "violations" is a
    // list of their texts.
    std::string toJson() const;
};

} // namespace quor
