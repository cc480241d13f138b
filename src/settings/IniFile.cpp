/*
 * Holds an INI file in memory and writes it back whole. readFile feeds each line through readLine
 * into setValue with create set, building the same structures that callers query with getValue and
 * change with setValue; serialize turns them back into text, and writeFile replaces the file with
 * that text through a temporary sibling and a rename. Each Section keeps keys and values in
 * parallel vectors in order of first appearance, and keyIndex and sectionIndex_ map names to
 * positions in them; setValue is the only place any of these grow, so it keeps them in step.
 */
#include "settings/IniFile.h"

#include "base/HexNumber.h"
#include "base/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quor {

namespace fs = std::filesystem;

namespace {

bool writeAll(int fd, const std::string& bytes)
{
    // A write may take fewer bytes than asked, so it loops until all are written; EINTR retries,
    // and any other error or a zero-byte write gives false.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A name beside the target that no other writer in this process or another one picks.
fs::path temporarySibling(const fs::path& target)
{
    static std::atomic<unsigned> counter{0};
    // For example, settings.ini in process 4321 gets settings.ini.tmp.4321.0, then .1, and so on.
    return fs::path(target.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++));
}

// Writing through a symbolic link must replace the file it points to, not the link.
fs::path resolvedTarget(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        // When the link cannot be resolved the link path itself is used, and the rename then
        // replaces the link.
        const fs::path target = fs::weakly_canonical(path, ec);
        if (!ec)
            return target;
    }
    return path;
}

void syncFolder(const fs::path& folder)
{
    // An empty parent, as for a bare file name, means the current folder. The folder is synced so
    // that the rename is recorded on disk as well; failure to open or sync it is ignored.
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
}

} // namespace

IniFile::~IniFile() = default;

bool IniFile::readFile()
{
    std::error_code ec;
    if (!fs::exists(path_, ec))
        return false;
    std::ifstream in;
    // Something that exists but is not a regular file, such as a folder, is never opened and is
    // reported as an open failure.
    if (fs::is_regular_file(path_, ec))
        in.open(path_, std::ios::binary);
    if (!in.is_open()) {
        lastError_ = kIniErrorOpen;
        return false;
    }
    // Lines of any length: a long line must not end the read and lose the keys after it.
    std::string line;
    std::string currentSection;
    // Keys go in through setValue with create set, so a key that appears twice keeps its last
    // line's value, and keys held from an earlier readFile remain.
    while (std::getline(in, line))
        readLine(line, currentSection);
    return true;
}

void IniFile::readLine(std::string& line, std::string& currentSection)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return;
    // The bracket test is on the untrimmed line, so an indented header is not taken as one. Every
    // leading '[' and trailing ']' is stripped: [[Main]] opens Main, and [] opens the unnamed
    // section, because last (0) is before first (1).
    if (line.front() == '[' && line.back() == ']') {
        const std::size_t first = line.find_first_not_of('[');
        const std::size_t last = line.find_last_not_of(']');
        currentSection = (first == std::string::npos || last == std::string::npos || last < first)
                             ? std::string()
                             : line.substr(first, last - first + 1);
        return;
    }
    // Neither key nor value is trimmed: "Name = x" stores the key "Name " with the value " x".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        setValue(currentSection, std::string(), line.substr(1), true);
    else
        setValue(currentSection, line.substr(0, equals), line.substr(equals + 1), true);
}

std::string IniFile::serialize() const
{
    std::string text;
    for (const Section& section : sections_) {
        if (section.keys.empty())
            continue;
        text += "[" + section.name + "]\r\n";
        for (std::size_t i = 0; i < section.keys.size(); ++i)
            text += section.keys[i] + "=" + section.values[i] + "\r\n";
        text += "\r\n";
    }
    return text;
}

bool IniFile::writeFile() const
{
    const fs::path target = resolvedTarget(path_);
    const fs::path temporary = temporarySibling(target);
    // O_EXCL makes the open fail rather than reuse an existing file of that name; mode 0666 is
    // narrowed by the umask unless the fchmod below copies the old file's mode.
    UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out)
        return false;

    // The new file keeps the permissions the old one had.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0)
        (void)::fchmod(out.get(), old.st_mode & 07777);

    // The fsync comes before the rename so the new contents are on disk before the name points to
    // them, and a failing close also counts as a failed write.
    const bool written = writeAll(out.get(), serialize()) && ::fsync(out.get()) == 0 && out.close();
    // On any failure the target stays untouched and the temporary is removed.
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        out.reset();
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

std::string IniFile::getValue(const std::string& section, const std::string& key)
{
    // lastError_ is set on a miss but never cleared on a hit, so it names the latest failure
    // rather than this call's outcome.
    const int sectionIndex = findSection(section);
    if (sectionIndex < 0) {
        lastError_ = kIniErrorNoSection;
        return {};
    }
    const int keyIndex = findKey(sectionIndex, key);
    if (keyIndex < 0) {
        lastError_ = kIniErrorNoKey;
        return {};
    }
    return sections_[static_cast<std::size_t>(sectionIndex)].values[static_cast<std::size_t>(keyIndex)];
}

int IniFile::getValueInt(const std::string& section, const std::string& key)
{
    return parseLeadingInt32(getValue(section, key));
}

bool IniFile::setValue(const std::string& section, const std::string& key, const std::string& value, bool create)
{
    int sectionIndex = findSection(section);
    if (sectionIndex < 0) {
        // Without create, a missing section or key returns false and changes nothing.
        if (!create)
            return false;
        sectionIndex = static_cast<int>(sections_.size());
        sections_.push_back(Section{section, {}, {}, {}});
        sectionIndex_.emplace(section, static_cast<std::size_t>(sectionIndex));
    }
    Section& target = sections_[static_cast<std::size_t>(sectionIndex)];
    int keyIndex = findKey(sectionIndex, key);
    if (keyIndex < 0) {
        if (!create)
            return false;
        keyIndex = static_cast<int>(target.keys.size());
        target.keys.push_back(key);
        target.values.emplace_back();
        target.keyIndex.emplace(key, static_cast<std::size_t>(keyIndex));
    }
    target.values[static_cast<std::size_t>(keyIndex)] = value;
    return true;
}

bool IniFile::setValueInt(const std::string& section, const std::string& key, int value, bool create)
{
    return setValue(section, key, std::to_string(value), create);
}

int IniFile::findSection(const std::string& section) const
{
    const auto found = sectionIndex_.find(section);
    return found == sectionIndex_.end() ? -1 : static_cast<int>(found->second);
}

int IniFile::findKey(int sectionIndex, const std::string& key) const
{
    // Out-of-range indexes, including the -1 that findSection returns for a miss, give -1 instead
    // of indexing sections_.
    if (sectionIndex < 0 || static_cast<std::size_t>(sectionIndex) >= sections_.size())
        return -1;
    const Section& section = sections_[static_cast<std::size_t>(sectionIndex)];
    const auto found = section.keyIndex.find(key);
    return found == section.keyIndex.end() ? -1 : static_cast<int>(found->second);
}

} // namespace quor
