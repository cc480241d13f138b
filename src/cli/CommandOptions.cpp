/*
 * Shared CLI11 pieces for quordl's commands. Completion hints are stored as do-nothing validators
 * whose names encode the hint, so completionKindOf and completesInWorkdir can read them back from
 * an option. wholeNumber and hexNumber are real validators that refuse a value by returning a
 * message. addBusOptions and addJsonFlag add options that several commands share.
 */
#include "cli/CommandOptions.h"

#include "base/HexNumber.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace quor {

namespace {

constexpr const char* kCompletionPrefix = "complete-as-";
constexpr const char* kInWorkdirName = "complete-in-workdir";

// The name of the first validator of the option that starts with `prefix`; empty when none.
std::string validatorNamed(CLI::Option& option, const std::string& prefix)
{
    // get_validator throws OptionNotFound past the last index, which ends the search with an empty
    // name.
    for (int index = 0;; ++index) {
        CLI::Validator* validator = nullptr;
        try {
            validator = option.get_validator(index);
        } catch (const CLI::OptionNotFound&) {
            return {};
        }
        // rfind(prefix, 0) == 0 tests whether the name starts with the prefix.
        if (validator->get_name().rfind(prefix, 0) == 0)
            return validator->get_name();
    }
}

CLI::Validator namedMark(const std::string& name)
{
    // An empty result accepts every value, the empty description keeps the mark out of --help, and
    // non_modifying leaves the value untouched.
    CLI::Validator validator([](std::string&) { return std::string(); }, "", name);
    validator.non_modifying();
    return validator;
}

} // namespace

CLI::Validator completeAs(ValueKind kind)
{
    // The kind's enum number follows the prefix: Folder, the third enumerator, gives
    // "complete-as-2", which completionKindOf parses back.
    return namedMark(kCompletionPrefix + std::to_string(static_cast<int>(kind)));
}

ValueKind completionKindOf(CLI::Option& option)
{
    const std::string name = validatorNamed(option, kCompletionPrefix);
    if (name.empty())
        return ValueKind::Text;
    return static_cast<ValueKind>(std::stoi(name.substr(std::string(kCompletionPrefix).size())));
}

CLI::Validator completeInWorkdir()
{
    return namedMark(kInWorkdirName);
}

bool completesInWorkdir(CLI::Option& option)
{
    return !validatorNamed(option, kInWorkdirName).empty();
}

CLI::Option* oneValueEach(CLI::Option* option)
{
    // expected(1) alone leaves a vector option free to take the words that follow.
    return option->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void addBusOptions(CLI::App& command, BusChoice& choice)
{
    oneValueEach(
        command
            .add_option("--device", choice.devices,
                        "Use the handset of this name or interface path (as 'quordl devices' prints them) instead of "
                        "the first one found (repeatable; default: the environment's QUORDL_DEVICE)")
            ->envname("QUORDL_DEVICE")
            ->type_name("NAME|PATH")
            ->check(completeAs(ValueKind::Handset)));
    oneValueEach(
        command
            .add_option("--simulate", choice.simulateStates,
                        "Use an in-process simulated handset whose state (flash, EEPROM, NAND, counters) lives in "
                        "this folder; created when absent, configured by its handset.ini; named after the folder "
                        "(repeatable: one handset per folder)")
            ->type_name("STATEDIR")
            ->check(completeAs(ValueKind::Folder)));
}

CLI::Option* addJsonFlag(CLI::App& command, bool& json, const std::string& what)
{
    return command.add_flag("--json", json, "Print one JSON object per line " + what + " (see 'man quordl')");
}

CLI::Validator wholeNumber(int least, std::optional<int> most, const std::string& unit)
{
    // With least 0 and most 86400 the text reads "from 0 to 86400"; with least 1 and no most it
    // reads "from 1 up".
    const std::string range = most ? "from " + std::to_string(least) + " to " + std::to_string(*most)
                                   : "from " + std::to_string(least) + " up";
    const int upper = most.value_or(std::numeric_limits<int>::max());
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            int value = 0;
            const char* end = text.data() + text.size();
            // from_chars must consume the whole text: "1.5" stops at '.', so stop != end refuses
            // it, and text beyond int gives an error; empty text is refused explicitly.
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc() || stop != end || value < least || value > upper)
                return text + " is not a whole number of " + unit + " " + range;
            return {};
        },
        "N");
}

CLI::Validator hexNumber()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::size_t i = 0;
            // A lone "0x" is not stripped because the size must exceed 2, so it is checked as
            // digits and is refused at 'x'.
            if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
                i = 2;
            // Only empty text reaches this, since a stripped prefix always leaves at least one
            // character.
            if (i == text.size())
                return "'" + text + "' is not a hexadecimal number";
            for (; i < text.size(); ++i)
                if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                    return "'" + text + "' is not a hexadecimal number";
            return {};
        },
        "HEX");
}

std::uint32_t hexValue(const std::string& text)
{
    return parseHex32(text);
}

void printError(const std::string& text)
{
    std::fprintf(stderr, "quordl: %s\n", text.c_str());
}

} // namespace quor
