#include "cli/CommandOptions.h"

#include "settings/HexNumber.h"

#include <cctype>
#include <cstdio>

namespace quor {

void addBusOptions(CLI::App& command, BusChoice& choice)
{
    command
        .add_option("--device", choice.device,
                    "Use the handset at this interface path (as 'quordl devices' prints it) instead of the "
                    "first one found")
        ->type_name("PATH");
    command
        .add_option("--simulate", choice.simulateState,
                    "Use an in-process simulated handset whose state (flash, EEPROM, NAND, counters) lives in "
                    "this folder; created when absent, configured by its handset.ini")
        ->type_name("STATEDIR");
}

CLI::Validator hexNumber()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::size_t i = 0;
            if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
                i = 2;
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
