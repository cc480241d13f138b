#pragma once
// SHA-256 of bytes that pass by in pieces, so that a file is hashed by the read that needs its
// bytes anyway and never by a pass of its own.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quor {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void add(std::span<const std::uint8_t> bytes);
    // Lower-case hex of the bytes added so far; the hash then starts afresh.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The lower-case hex SHA-256 of `bytes`.
std::string sha256Of(std::span<const std::uint8_t> bytes);

} // namespace quor
