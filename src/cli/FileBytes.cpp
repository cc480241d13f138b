#include "cli/FileBytes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quor {

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::string& problem)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        problem = path + " is a folder";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) {
        problem = "cannot read " + path;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (in.gcount() != size) {
        problem = "cannot read " + path + " whole";
        return std::nullopt;
    }
    return bytes;
}

bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& problem)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        problem = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        problem = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace quor
