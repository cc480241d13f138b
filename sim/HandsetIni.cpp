/*
 * Reads handset settings into a HandsetConfig, either from an ini text or from a single
 * section.key=value assignment. Each line is trimmed, blank and comment lines are skipped, and
 * [section] headers set the current section. Each key = value goes through applyOne, which sends
 * [areas] keys to setArea and looks other pairs up in a static table that pairs section, name,
 * help text and setter. A setter parses and stores its value and returns an empty string on
 * success or a problem text. The first problem stops the reading, so earlier lines stay applied.
 * The same table also produces the help text.
 */
#include "sim/HandsetIni.h"

#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quor {

namespace {

// Returns an empty view when the text is all whitespace; otherwise returns the span from the first
// to the last non-whitespace character.
std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Lowercases ASCII letters only, so section names, key names and keyword values compare without
// regard to case.
std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// Every separator adds one more piece and each piece is trimmed, so "a,,b" gives three pieces with
// an empty middle one, and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find(separator, from);
        parts.push_back(trim(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from)));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// Takes decimal or 0x hexadecimal with an optional K or M suffix that scales by 1024 or 1048576.
// It rejects empty text, leftover characters and results above max. Example: "0x10K" loses the K,
// then the 0x, parses 16 and returns 16384.
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max)
{
    text = trim(text);
    std::uint64_t scale = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        scale = 1024;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        scale = 1024 * 1024;
    if (scale != 1)
        text = trim(text.substr(0, text.size() - 1));
    int base = 10;
    // The size must exceed 2, so a bare "0x" is not treated as a prefix and instead fails as
    // decimal at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // Comparing value with max / scale before multiplying keeps the product within max and away
    // from overflow. Example: with max 0xFF and a K suffix, 0xFF / 1024 is 0, so only 0K passes.
    if (value > max / scale)
        return std::nullopt;
    return value * scale;
}

using Setter = std::function<std::string(std::string_view value, HandsetConfig&)>;

// Makes a setter that stores a parsed number into a config field, bounded by max, which defaults
// to the largest value of the field's type.
template <typename T> Setter numberInto(T HandsetConfig::*field, std::uint64_t max = std::numeric_limits<T>::max())
{
    return [field, max](std::string_view value, HandsetConfig& config) -> std::string {
        const auto number = parseNumber(value, max);
        if (!number)
            return "not a number in range: " + std::string(value);
        config.*field = static_cast<T>(*number);
        return {};
    };
}

// Same as numberInto but for a field of the faults plan, always bounded by the field type's
// largest value.
template <typename T> Setter faultNumber(T HandsetFaults::*field)
{
    return [field](std::string_view value, HandsetConfig& config) -> std::string {
        const auto number = parseNumber(value, std::numeric_limits<T>::max());
        if (!number)
            return "not a number in range: " + std::string(value);
        config.faults.*field = static_cast<T>(*number);
        return {};
    };
}

// Same as numberInto but for a link timing field, bounded by the field type's largest value.
template <typename T> Setter timingNumber(T LinkTiming::*field)
{
    return [field](std::string_view value, HandsetConfig& config) -> std::string {
        const auto number = parseNumber(value, std::numeric_limits<T>::max());
        if (!number)
            return "not a number in range: " + std::string(value);
        config.timing.*field = static_cast<T>(*number);
        return {};
    };
}

// Adds a lower bound. A number below min gets the same message as one above max or one that does
// not parse.
template <typename T> Setter protocolNumber(T ProtocolChecks::*field, std::uint64_t min, std::uint64_t max)
{
    return [field, min, max](std::string_view value, HandsetConfig& config) -> std::string {
        const auto number = parseNumber(value, max);
        if (!number || *number < min)
            return "not a number from " + std::to_string(min) + " to " + std::to_string(max) + ": " +
                   std::string(value);
        config.protocol.*field = static_cast<T>(*number);
        return {};
    };
}

// Accepts 1, yes, true or on and 0, no, false or off, in any case. Anything else reports a problem
// and leaves strict as it was.
std::string setStrict(std::string_view value, HandsetConfig& config)
{
    const std::string word = lower(trim(value));
    if (word == "1" || word == "yes" || word == "true" || word == "on")
        config.protocol.strict = true;
    else if (word == "0" || word == "no" || word == "false" || word == "off")
        config.protocol.strict = false;
    else
        return "strict is 1 or 0: " + std::string(value);
    return {};
}

std::string setAreaEraseDone(std::string_view value, HandsetConfig& config)
{
    const std::string word = lower(trim(value));
    if (word == "11")
        config.areaEraseDone = AreaEraseDone::Status11;
    else if (word == "12")
        config.areaEraseDone = AreaEraseDone::Status12;
    else if (word == "alternate")
        config.areaEraseDone = AreaEraseDone::Alternate;
    else
        return "area_done is 11, 12 or alternate: " + std::string(value);
    return {};
}

// "off" replaces the whole timing with a default LinkTiming. Settings apply in text order, so a
// timing key placed before a preset can be overwritten by that preset.
std::string setTimingPreset(std::string_view value, HandsetConfig& config)
{
    const std::string word = lower(trim(value));
    if (word == "full-speed") {
        config.setLinkSpeed(HandsetConfig::LinkSpeed::Full);
    } else if (word == "high-speed") {
        config.setLinkSpeed(HandsetConfig::LinkSpeed::High);
    } else if (word == "off") {
        config.timing = LinkTiming{};
    } else {
        return "preset is full-speed, high-speed or off: " + std::string(value);
    }
    return {};
}

// The list is built in full before it is assigned, so a bad item leaves config.regions untouched,
// and a good list replaces the old one rather than extending it. Each item is COUNTxSIZE with both
// nonzero and within 32 bits. Example: "4x32K" gives 4 sectors of 32768 bytes.
std::string setRegions(std::string_view value, HandsetConfig& config)
{
    std::vector<FlashRegion> regions;
    for (std::string_view item : split(value, ',')) {
        const auto x = item.find_first_of("xX");
        const auto count = x == std::string_view::npos ? std::nullopt : parseNumber(item.substr(0, x), UINT32_MAX);
        const auto size = x == std::string_view::npos ? std::nullopt : parseNumber(item.substr(x + 1), UINT32_MAX);
        if (!count || !size || *count == 0 || *size == 0)
            return "a region is written COUNTxSIZE with both above 0: " + std::string(item);
        // The limit is checked before each push, so at most kMaxRegions items are kept.
        if (regions.size() == HandsetConfig::kMaxRegions)
            return "too many regions";
        regions.push_back({static_cast<std::uint32_t>(*count), static_cast<std::uint32_t>(*size)});
    }
    config.regions = std::move(regions);
    return {};
}

// A blank value clears all command faults. Otherwise each item has two to four colon fields, and
// COUNT and SKIP default to 0, meaning every matching command with none skipped.
std::string setCommandStatus(std::string_view value, HandsetConfig& config)
{
    std::vector<CommandFault> faults;
    if (!trim(value).empty()) {
        for (std::string_view item : split(value, ',')) {
            const auto fields = split(item, ':');
            if (fields.size() < 2 || fields.size() > 4)
                return "a command fault is written CODE:STATUS[:COUNT[:SKIP]]: " + std::string(item);
            const auto code = parseNumber(fields[0], 0xFF);
            const auto status = parseNumber(fields[1], 0xFF);
            const auto count = fields.size() > 2 ? parseNumber(fields[2], UINT32_MAX) : std::optional<std::uint64_t>(0);
            const auto skip = fields.size() > 3 ? parseNumber(fields[3], UINT32_MAX) : std::optional<std::uint64_t>(0);
            if (!code || !status || !count || !skip)
                return "a command fault is written CODE:STATUS[:COUNT[:SKIP]]: " + std::string(item);
            faults.push_back({static_cast<std::uint8_t>(*code), static_cast<std::uint8_t>(*status),
                              static_cast<std::uint32_t>(*count), static_cast<std::uint32_t>(*skip)});
        }
    }
    config.faults.commandStatus = std::move(faults);
    return {};
}

// Each [areas] key is its own index from 0 to 255, so there is one line per area, and a later line
// for the same index replaces the earlier one. The value must be exactly two comma fields.
std::string setArea(std::string_view key, std::string_view value, HandsetConfig& config)
{
    const auto index = parseNumber(key, 0xFF);
    const auto fields = split(value, ',');
    const auto start = fields.size() == 2 ? parseNumber(fields[0], UINT32_MAX) : std::nullopt;
    const auto size = fields.size() == 2 ? parseNumber(fields[1], UINT32_MAX) : std::nullopt;
    if (!index)
        return "an area index is 0 to 255: " + std::string(key);
    if (!start || !size)
        return "an area is written START, SIZE: " + std::string(value);
    config.areas[static_cast<std::uint8_t>(*index)] = {static_cast<std::uint32_t>(*start),
                                                       static_cast<std::uint32_t>(*size)};
    return {};
}

// One settable key: its section and name, matched in lower case, the text printed by
// handsetIniHelp, and the setter that parses and stores its value.
struct Key {
    const char* section;
    const char* name;
    const char* help;
    Setter set;
};

const std::vector<Key>& keys()
{
    // The table is built on the first call and kept afterwards. Its order is the order of the help
    // text.
    static const std::vector<Key> table = {
        {"flash", "name", "FLASH_NAME of the flash information",
         [](std::string_view v, HandsetConfig& c) {
             c.flashName = std::string(v);
             return std::string();
         }},
        {"flash", "ram_size", "FLASH_RAM_SIZE in bytes", numberInto(&HandsetConfig::ramSize)},
        {"flash", "regions", "sector regions from address 0: COUNTxSIZE, ... (default 4x32K, 255x128K)", setRegions},
        {"nand", "name", "NAND_NAME of the NAND information",
         [](std::string_view v, HandsetConfig& c) {
             c.nandName = std::string(v);
             return std::string();
         }},
        {"nand", "size", "NAND capacity in bytes for the images of one session",
         numberInto(&HandsetConfig::nandSize, HandsetConfig::kMaxNandSize)},
        {"usb", "serial", "the USB serial number the handset gives (printable ASCII); none by default",
         [](std::string_view v, HandsetConfig& c) {
             c.usbSerial = std::string(v);
             return std::string();
         }},
        {"faults", "not_ready", "the next N send announcements answer 0xFF", faultNumber(&HandsetFaults::notReady)},
        {"faults", "resend", "the next N complete transfers answer 2", faultNumber(&HandsetFaults::resend)},
        {"faults", "command_status",
         "CODE:STATUS[:COUNT[:SKIP]], ...: after SKIP normal ones, COUNT (0 = every) "
         "commands CODE answer STATUS instead of working",
         setCommandStatus},
        {"faults", "short_flash_read", "the N-th flash read (10) answers 768 bytes short",
         faultNumber(&HandsetFaults::shortFlashRead)},
        {"faults", "zero_sector_read", "the N-th sector read (8) answers 0 with an empty piece",
         faultNumber(&HandsetFaults::zeroSectorRead)},
        {"faults", "oversized_sector_read", "the N-th sector read (8) runs a largest sector past its sector",
         faultNumber(&HandsetFaults::oversizedSectorRead)},
        {"faults", "oversized_response_length", "the N-th response claims 0x80000000 payload bytes",
         faultNumber(&HandsetFaults::oversizedResponseLength)},
        {"faults", "stall_transfer", "the N-th transfer gets no answer until the link is closed",
         faultNumber(&HandsetFaults::stallTransfer)},
        {"faults", "stall_command", "the N-th command gets no answer until the link is closed",
         faultNumber(&HandsetFaults::stallCommand)},
        {"faults", "disconnect_after_bytes", "the handset drops off once N bytes went out",
         faultNumber(&HandsetFaults::disconnectAfterBytes)},
        {"protocol", "strict", "1 (default): every protocol rule is checked; 0: only those a handset cannot do without",
         setStrict},
        {"protocol", "packet_size",
         "bulk max packet size (512 high speed, 64 full speed); a shorter write ends a "
         "transfer",
         protocolNumber(&ProtocolChecks::packetSize, 1, HandsetConfig::kMaxPacketSize)},
        {"protocol", "bootstrap_pause_ms", "quiet time required after the bootstrap (default 500)",
         protocolNumber(&ProtocolChecks::bootstrapPauseMs, 0, 3600000)},
        {"protocol", "downloader_pause_ms", "quiet time required after the downloader (default 800)",
         protocolNumber(&ProtocolChecks::downloaderPauseMs, 0, 3600000)},
        {"erase", "area_done", "what the area erase poll (5) answers with the last sector: 11, 12 or alternate",
         setAreaEraseDone},
        {"timing", "preset",
         "full-speed (1 ms per transfer, 1 MB/s, packets of 64), high-speed (125 us per "
         "transfer, 35 MB/s, packets of 512) or off; keys given after it change it",
         setTimingPreset},
        {"timing", "bytes_per_second_out", "OUT pipe speed (0 = instant)",
         timingNumber(&LinkTiming::bytesPerSecondOut)},
        {"timing", "bytes_per_second_in", "IN pipe speed (0 = instant)", timingNumber(&LinkTiming::bytesPerSecondIn)},
        {"timing", "control_delay_us", "time of every control request in microseconds",
         timingNumber(&LinkTiming::controlDelayMicros)},
        {"timing", "transfer_latency_us",
         "time of every bulk transfer (a write, a response) in microseconds, "
         "besides its bytes",
         timingNumber(&LinkTiming::transferLatencyMicros)},
    };
    return table;
}

// Section and key match without regard to case, but the value is passed on as written. [areas] is
// checked first because its keys are numbers, not table names.
std::string applyOne(std::string_view section, std::string_view key, std::string_view value, HandsetConfig& config)
{
    const std::string s = lower(section);
    if (s == "areas")
        return setArea(key, value, config);
    const std::string k = lower(key);
    bool knownSection = false;
    for (const Key& entry : keys()) {
        // Records whether any entry shares the section, only so that an unknown section gets a
        // different message from a known section with an unknown key.
        knownSection = knownSection || s == entry.section;
        if (s == entry.section && k == entry.name)
            return entry.set(value, config);
    }
    return knownSection ? "unknown key " + std::string(key) + " in [" + s + "]" : "unknown section [" + s + "]";
}

} // namespace

// Lines are split on newlines only, and trim removes a trailing carriage return. Reading stops at
// the first problem, so settings from earlier lines stay in config.
std::string applyHandsetIni(std::string_view text, HandsetConfig& config)
{
    std::string section;
    std::size_t number = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // The counter includes blank and comment lines, so messages name the line as it stands in
        // the text.
        ++number;
        const auto where = [number](const std::string& problem) {
            return "handset.ini line " + std::to_string(number) + ": " + problem;
        };
        // Only a leading ; or # marks a comment; a ; later in the line stays part of the value.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            // A lone "[" fails here. "[]" sets an empty section, so the settings under it are
            // reported as coming before any section.
            if (line.back() != ']')
                return where("a section is written [name]");
            section = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // Only the first = splits the line, so a value may itself contain =.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return where("a setting is written key = value");
        if (section.empty())
            return where("a setting before any [section]");
        if (auto problem = applyOne(section, trim(line.substr(0, equals)), trim(line.substr(equals + 1)), config);
            !problem.empty())
            return where(problem);
    }
    return {};
}

// The first dot must come before the first =, so a dot in the value such as "a.b=1.5" is fine,
// while a key part with no dot is refused. Areas are reached as areas.INDEX=START,SIZE.
std::string applyHandsetSetting(std::string_view assignment, HandsetConfig& config)
{
    const auto dot = assignment.find('.');
    const auto equals = assignment.find('=');
    if (dot == std::string_view::npos || equals == std::string_view::npos || dot > equals)
        return "a setting is written section.key=value: " + std::string(assignment);
    return applyOne(trim(assignment.substr(0, dot)), trim(assignment.substr(dot + 1, equals - dot - 1)),
                    trim(assignment.substr(equals + 1)), config);
}

// Lists every table key in table order, then adds the areas line by hand, because area keys are
// indices with no table entry.
std::string handsetIniHelp()
{
    std::string help = "handset.ini keys (section.key):\n";
    for (const Key& entry : keys()) {
        help += "  ";
        help += entry.section;
        help += '.';
        help += entry.name;
        help += ": ";
        help += entry.help;
        help += '\n';
    }
    help += "  areas.INDEX: START, SIZE of area INDEX answered by command 11 (size 0 = no such area)\n"
            "Numbers: decimal or 0x hexadecimal, optionally followed by K or M.\n";
    return help;
}

} // namespace quor
