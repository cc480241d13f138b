/*
 * Looks up per-command counts and renders the whole counter set as one indented JSON object.
 * Violation texts are escaped, so any text yields a valid JSON string. The scalar counters come
 * first, each followed by a comma; the maps and lists follow them, and the last one closes the
 * object without a trailing comma.
 */
#include "sim/HandsetCounters.h"

namespace quor {

namespace {

std::string jsonString(const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            quoted += "\\u00";
            quoted += kHex[c >> 4];
            quoted += kHex[c & 0x0F];
        } else {
            // Bytes of 0x80 and above pass through unchanged.
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

} // namespace

std::uint64_t HandsetCounters::command(std::uint8_t code) const
{
    const auto found = commands.find(code);
    // A code that was never decoded counts 0, and the lookup does not add it to the map.
    return found == commands.end() ? 0 : found->second;
}

std::string HandsetCounters::toJson() const
{
    std::string json = "{\n";
    // Every scalar line ends with a comma, because the object always continues with the maps and
    // lists below.
    auto number = [&json](const char* key, std::uint64_t value) {
        json += "  \"";
        json += key;
        json += "\": ";
        json += std::to_string(value);
        json += ",\n";
    };
    number("controlRequests", controlRequests);
    number("bytesOut", bytesOut);
    number("bytesIn", bytesIn);
    number("sectorsRead", sectorsRead);
    number("sectorsProgrammed", sectorsProgrammed);
    number("sectorsErased", sectorsErased);
    number("parametersStored", parametersStored);
    number("transfers", transfers);
    number("refusals", refusals);
    number("resends", resends);
    number("responsesQueued", responsesQueued);
    number("responsesDiscarded", responsesDiscarded);
    number("nandImages", nandImages);
    number("nandBytes", nandBytes);
    number("violationsUnlisted", violationsUnlisted);

    json += "  \"controlRequestsByKind\": {";
    for (std::size_t kind = 0; kind < controlRequestsByKind.size(); ++kind) {
        // Only the first entry has no leading comma; kinds are written as quoted keys because JSON
        // object keys are strings.
        json += kind ? ", \"" : "\"";
        json += std::to_string(kind) + "\": " + std::to_string(controlRequestsByKind[kind]);
    }
    json += "},\n  \"imageLengths\": [";
    for (std::size_t i = 0; i < imageLengths.size(); ++i)
        json += (i ? ", " : "") + std::to_string(imageLengths[i]);
    json += "],\n  \"violations\": [";
    for (std::size_t i = 0; i < violations.size(); ++i)
        json += (i ? ",\n    " : "\n    ") + jsonString(violations[i].text());
    // An empty list closes on the same line as "[]"; a non-empty one puts each text on its own
    // indented line and the bracket on the next.
    json += violations.empty() ? "]" : "\n  ]";
    json += ",\n  \"commands\": {";
    bool first = true;
    // std::map iterates in ascending key order, so the codes appear sorted numerically.
    for (const auto& [code, count] : commands) {
        json += first ? "\"" : ", \"";
        json += std::to_string(code) + "\": " + std::to_string(count);
        first = false;
    }
    json += "}\n}\n";
    return json;
}

} // namespace quor
