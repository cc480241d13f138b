/*
 * Makes a uniquely named scratch folder under the system temp folder and removes it with its
 * contents on destruction. Its file helpers write whole files in binary and read them back the
 * same way.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quor::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quor-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in pattern in place, so pattern then holds the created
    // path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Restores owner access to the folder itself first, so a test that took it away does not block
    // removal. Errors are ignored so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const
{
    const auto file = path_ / name;
    // trunc makes a second write of the same name replace the file rather than extend it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::filesystem::path TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    return write(name, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace quor::test
