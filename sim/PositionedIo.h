#pragma once
// Whole reads and writes at a file offset: pread and pwrite may move fewer bytes than asked,
// or be interrupted, so these go on until every byte has moved. False (errno set) when the
// file cannot take or give them all.

#include <cstdint>
#include <span>

namespace quor {

bool writeWholeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t at);
bool readWholeAt(int fd, std::span<std::uint8_t> bytes, std::uint64_t at);

} // namespace quor
