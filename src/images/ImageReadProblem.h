#pragma once
// Why a flash binary or NAND image could not be read, or does not fit, in the operator's words
// and with the file's full path. A job's status text names the file only ("Fails to read
// app.bin"); a front-end adds this as the reason (quordl on standard error, a job log).
// The file is looked at again as it is now, apart from the job.

#include <cstdint>
#include <string>

namespace quor {

// Empty when the whole image reads; otherwise, for example,
// "/home/op/app.bin is truncated: its packed data breaks off after 65536 of 1048576 bytes" or
// "/home/op/app.bin is damaged: its packed data cannot be inflated past byte 4096 of 1048576".
std::string imageReadProblem(const std::string& path);

// Empty when the flash binary with its checksum word fits a flash of `flashSize` bytes;
// otherwise "/home/op/app.bin is larger than the flash by N bytes (M bytes for a flash of F)".
std::string binaryOversize(const std::string& path, std::uint64_t flashSize);

} // namespace quor
