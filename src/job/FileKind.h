#pragma once
// A listed file's kind as a job's record names it. The record stores keep these words, so
// they never change once shipped.

namespace quor::file_kind {

inline constexpr const char* kParameters = "e2p";
inline constexpr const char* kFlashBinary = "bin";
inline constexpr const char* kCustomization = "cus";
inline constexpr const char* kFdiImage = "fdi";
inline constexpr const char* kNandImage = "nand";

} // namespace quor::file_kind
