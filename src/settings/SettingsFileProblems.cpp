/*
 * Checks a settings file for lines that reading it would misread, without storing any setting.
 * findSettingsFileProblems takes up to the first kMaxBytesRead bytes and stops with binary set if
 * any byte looks binary. Otherwise it walks the lines, tracking the current section exactly as
 * IniFile::readLine does, and passes each key=value line to valueProblem, which looks the key up
 * in settingsKeys() and tests the value against the kind listed there. Findings are capped at
 * kMaxWarnings, followed by one line counting the rest.
 */
#include "settings/SettingsFileProblems.h"

#include "base/HexNumber.h"
#include "settings/DownloadSettings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace quor {

namespace {

// More than this many findings say nothing new; the rest are counted.
constexpr std::size_t kMaxWarnings = 5;

// A settings file is short; a binary file of any size is known by its first bytes.
constexpr std::size_t kMaxBytesRead = 1 << 20;

bool looksBinary(const std::string& bytes)
{
    // NUL, and any byte below 0x20 other than tab, CR, LF and 0x1A, counts as binary; a single
    // such byte anywhere in the part read is enough.
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == 0 || (byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && byte != 0x1A);
    });
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // Only spaces and tabs are trimmed, and an all-blank text gives the empty string.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isDecimalNumber(const std::string& value)
{
    std::string text = trimmed(value);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.erase(0, 1);
    // One optional sign and at least one digit: " -12 " passes, while "+", "1.5" and "12a" do not.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isHexNumber(const std::string& value)
{
    std::string text = trimmed(value);
    // The prefix is dropped only when something follows it, so "0x" alone stays and fails on the
    // x. At most 8 digits are allowed: 0xFFFFFFFF passes, 0x100000000 does not.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    return !text.empty() && text.size() <= 8 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::optional<SettingsValueKind> kindOf(const std::string& section, const std::string& key)
{
    for (const SettingsKey& known : settingsKeys())
        if (section == known.section && key == known.key)
            return known.kind;
    return std::nullopt;
}

// "Erase Whole FLASH=yes is not a number: it is read as 0".
std::optional<std::string> valueProblem(const std::string& section, const std::string& key, const std::string& value)
{
    const auto kind = kindOf(section, key);
    // Keys missing from settingsKeys(), and text keys, are never reported. The key is compared
    // untrimmed, as the reader stores it, so a key written with a space before '=' matches no
    // known key.
    if (!kind || *kind == SettingsValueKind::Text)
        return std::nullopt;
    if (*kind == SettingsValueKind::Number && !isDecimalNumber(value))
        return key + "=" + value + " is not a number: it is read as " + std::to_string(parseLeadingInt32(value));
    if (*kind == SettingsValueKind::Hex && !isHexNumber(value))
        return key + "=" + value + " is not a hexadecimal number: it is read as " + formatHex32(parseHex32(value));
    return std::nullopt;
}

// The section a line opens, read as the desktop program reads it.
std::string sectionOf(const std::string& line)
{
    const std::size_t first = line.find_first_not_of('[');
    const std::size_t last = line.find_last_not_of(']');
    if (first == std::string::npos || last == std::string::npos || last < first)
        return {};
    return line.substr(first, last - first + 1);
}

} // namespace

SettingsFileProblems findSettingsFileProblems(const std::string& path)
{
    SettingsFileProblems found;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return found;
    std::string bytes(kMaxBytesRead, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A longer file is checked only in its first 1048576 bytes, and its last line there may be
    // cut; an empty file gives no findings.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (looksBinary(bytes)) {
        found.binary = true;
        return found;
    }

    std::vector<std::string> all;
    std::istringstream lines(bytes);
    std::string line;
    std::string section;
    // number counts every line, blank ones included, so it matches the line number an editor
    // shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (trimmed(line).empty())
            continue;
        // As in IniFile::readLine, the bracket test is on the untrimmed line, and the same
        // stripping gives the same section name.
        if (line.front() == '[' && line.back() == ']') {
            section = sectionOf(line);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            all.push_back("line " + std::to_string(number) + " is not a setting (no '='): " + line);
            continue;
        }
        if (auto problem = valueProblem(section, line.substr(0, equals), line.substr(equals + 1)))
            all.push_back("line " + std::to_string(number) + ": " + *problem);
    }
    // For example, 8 findings give the first 5 and then "and 3 more such lines".
    const std::size_t shown = std::min(all.size(), kMaxWarnings);
    found.warnings.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown));
    if (all.size() > shown)
        found.warnings.push_back("and " + std::to_string(all.size() - shown) + " more such lines");
    return found;
}

} // namespace quor
