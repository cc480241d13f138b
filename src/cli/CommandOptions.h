#pragma once
// Options and helpers that several quordl commands share.

#include "cli/HandsetBusChoice.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quor {

inline constexpr int kExitUsage = 2;

// A command line that CLI11 accepts but that asks for nothing, or for something quordl would
// silently ignore, found by a command before it starts. quordl prints "quordl: " + the text,
// the hint on a line of its own, and exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& text, std::string hint = {})
        : std::runtime_error(text), hint_(std::move(hint))
    {
    }
    const std::string& hint() const { return hint_; }

private:
    std::string hint_;
};

// What an option's value (or a command's file arguments) is, for shell completion.
enum class ValueKind {
    Text, // nothing to guess (an address, a number, an interface path)
    AnyFile,
    Folder,
    FlashBinary,   // .bin, .wpb
    PackedImage,   // .wpb
    E2p,           // .e2p
    Customization, // .cus, .fdi
    Settings,      // .ini
    Handset,       // a name as 'quordl devices' lists the handsets attached now
};

// Names what the option's value is. It accepts every value (the check that matters is elsewhere)
// and shows nothing in --help; the completion scripts read it back.
CLI::Validator completeAs(ValueKind kind);
// The kind named with completeAs, or Text.
ValueKind completionKindOf(CLI::Option& option);
// Names a file option whose names the job takes from the working folder (--workdir), so that
// completion offers that folder's files; completesInWorkdir reads it back.
CLI::Validator completeInWorkdir();
bool completesInWorkdir(CLI::Option& option);

// Makes a list option take one value each time it is given (repeat it for more), so that
// "--bin a.wpb b.e2p" is a usage error rather than a second binary.
CLI::Option* oneValueEach(CLI::Option* option);

// --device and --simulate, both repeatable.
void addBusOptions(CLI::App& command, BusChoice& choice);
// --json: "Print one JSON object per line" + what.
CLI::Option* addJsonFlag(CLI::App& command, bool& json, const std::string& what);

// A whole number from `least` to `most` (to the top of int when `most` is absent), refused
// in plain words: "1.5 is not a whole number of seconds from 0 to 86400".
CLI::Validator wholeNumber(int least, std::optional<int> most, const std::string& unit);

// A hexadecimal number as the settings file holds one ("100" and "0x100" are both 256), but
// refusing text that holds none, so that a typing mistake is not silently taken as 0.
CLI::Validator hexNumber();
std::uint32_t hexValue(const std::string& text);

// "quordl: " + text on standard error.
void printError(const std::string& text);

} // namespace quor
