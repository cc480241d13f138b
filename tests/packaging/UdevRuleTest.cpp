// The installed udev rule grants access to exactly the handset the programs look for.

#include "link/HandsetUsb.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// One assignment or match of a rule line: KEY op "value".
struct RuleTerm {
    std::string op;
    std::string value;
};

// The terms of every rule line (comments and blank lines left out), by key.
std::vector<std::map<std::string, RuleTerm>> parseRules(const std::string& text)
{
    std::vector<std::map<std::string, RuleTerm>> rules;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::map<std::string, RuleTerm> terms;
        std::istringstream parts(line.substr(start));
        std::string part;
        while (std::getline(parts, part, ',')) {
            const std::size_t keyStart = part.find_first_not_of(' ');
            const std::size_t op = part.find_first_of("=!+:", keyStart);
            const std::size_t quote = part.find('"', op);
            if (keyStart == std::string::npos || op == std::string::npos || quote == std::string::npos ||
                part.back() != '"') {
                ADD_FAILURE() << "not a rule term: " << part;
                continue;
            }
            terms[part.substr(keyStart, op - keyStart)] = {part.substr(op, quote - op),
                                                           part.substr(quote + 1, part.size() - quote - 2)};
        }
        rules.push_back(std::move(terms));
    }
    return rules;
}

std::string usbId(std::uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id); // sysfs spells ids in lower case
    return text;
}

// The one .rules file under the install prefix the packaging tests install into.
fs::path installedRuleFile()
{
    const char* prefix = std::getenv("QUOR_INSTALL_PREFIX");
    if (!prefix)
        return {};
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (entry.is_regular_file() && entry.path().extension() == ".rules")
            found.push_back(entry.path());
    return found.size() == 1 ? found.front() : fs::path();
}

TEST(UdevRule, GivesTheSeatUserAndPlugdevAccessToTheHandset)
{
    const fs::path file = installedRuleFile();
    ASSERT_FALSE(file.empty()) << "exactly one .rules file expected under $QUOR_INSTALL_PREFIX";
    // The seat's uaccess tag is turned into an ACL by 73-seat-late.rules: ours must run first.
    EXPECT_LT(std::stoi(file.filename().string()), 73) << file.filename();
    EXPECT_EQ(file.parent_path().filename(), "rules.d");

    const auto rules = parseRules(readFileText(file));
    ASSERT_EQ(rules.size(), 1u);
    const std::map<std::string, RuleTerm>& rule = rules.front();
    const std::vector<std::pair<std::string, RuleTerm>> expected = {
        {"SUBSYSTEM", {"==", "usb"}},
        {"ATTR{idVendor}", {"==", usbId(kHandsetVendorId)}},
        {"ATTR{idProduct}", {"==", usbId(kHandsetProductId)}},
        {"TAG", {"+=", "uaccess"}},
        {"GROUP", {"=", "plugdev"}},
        {"MODE", {"=", "0660"}},
    };
    for (const auto& [key, term] : expected) {
        SCOPED_TRACE(key);
        const auto found = rule.find(key);
        ASSERT_NE(found, rule.end());
        EXPECT_EQ(found->second.op, term.op);
        EXPECT_EQ(found->second.value, term.value);
    }
}

} // namespace
} // namespace quor::test
