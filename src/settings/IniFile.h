#pragma once
// In-memory model of one INI text file: sections and keys in order of first appearance,
// matched exactly and case-sensitively. The error texts call a section a "key" and a key a
// "value", as they always have.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quor {

inline constexpr const char* kIniErrorOpen = "Unable to open ini file.";
inline constexpr const char* kIniErrorNoSection = "Unable to locate specified key.";
inline constexpr const char* kIniErrorNoKey = "Unable to locate specified value.";

class IniFile {
public:
    IniFile() = default;
    virtual ~IniFile();

    void setPath(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    const std::string& lastError() const { return lastError_; }

    // Adds the file's keys to those already held. False when the file does not exist (last
    // error untouched) or cannot be opened ("Unable to open ini file.").
    bool readFile();
    // Replaces the file as a whole: the old contents stay until the new ones are on disk.
    // Failures are silent for callers that follow the file's contract; the result is there
    // for those that want to know.
    bool writeFile() const;
    // The bytes writeFile puts on disk: CR LF line ends, an empty line after each section,
    // sections without keys left out.
    std::string serialize() const;

    std::string getValue(const std::string& section, const std::string& key);
    int getValueInt(const std::string& section, const std::string& key);
    bool setValue(const std::string& section, const std::string& key, const std::string& value, bool create);
    bool setValueInt(const std::string& section, const std::string& key, int value, bool create);

    int findSection(const std::string& section) const;
    int findKey(int sectionIndex, const std::string& key) const;

private:
    struct Section {
        std::string name;
        std::vector<std::string> keys;
        std::vector<std::string> values;
        std::unordered_map<std::string, std::size_t> keyIndex;
    };

    void readLine(std::string& line, std::string& currentSection);

    std::string path_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;
    std::string lastError_;
};

} // namespace quor
