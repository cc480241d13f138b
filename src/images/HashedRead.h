#pragma once
// A listed file's SHA-256 taken from the read that sends (or converts, or compares) it anyway,
// so that a large file is never read a second time for its record. The hash counts only once
// every byte of the file went by: a read cut short has none.

#include "base/Sha256.h"
#include "images/SectorCompareWrite.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <streambuf>
#include <string>

namespace quor {

// Hashes the bytes a sector walk takes from the source before it.
class HashingSource final : public SectorSource {
public:
    // `fileSize`: the bytes that make the whole file.
    HashingSource(SectorSource& source, std::uint64_t fileSize) : source_(source), fileSize_(fileSize) {}
    bool take(std::span<std::uint8_t> into) override;
    // The file's hash once all of it was taken.
    std::optional<std::string> sha256();

private:
    SectorSource& source_;
    Sha256 hash_;
    std::uint64_t fileSize_;
    std::uint64_t taken_ = 0;
};

// A file read through a stream (istream hashed(&buffer)) that hashes what the reader pulls.
class HashingFileBuffer final : public std::streambuf {
public:
    explicit HashingFileBuffer(const std::string& path);
    bool isOpen() const { return file_.is_open(); }
    // Reads what the reader left (a few bytes a parser stopped short of, at most) and gives
    // the hash of the whole file; none when it could not be read to its end.
    std::optional<std::string> sha256();

protected:
    int_type underflow() override;

private:
    std::ifstream file_;
    std::array<char, 64 * 1024> buffer_{};
    Sha256 hash_;
    bool failed_ = false;
};

} // namespace quor
