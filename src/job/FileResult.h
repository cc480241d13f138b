#pragma once
// What became of one listed file of a job, as its record and quordl's records name it.
// Scripts match these words, so they never change once shipped.

namespace quor::file_result {

// Sent to the handset, at least one sector or packet of it written.
inline constexpr const char* kProgrammed = "programmed";
// A flash file whose every sector already held its bytes: nothing of it was written.
inline constexpr const char* kUnchanged = "unchanged";
inline constexpr const char* kVerified = "verified";
inline constexpr const char* kDiffers = "differs";
// The verify cannot read it back (EEPROM parameters, NAND images).
inline constexpr const char* kNotVerified = "not verified";
// Later files of the job write over all of it.
inline constexpr const char* kOverwritten = "overwritten";
// The step stopped on this file.
inline constexpr const char* kFailed = "failed";
// The operator aborted the job while it was on this file.
inline constexpr const char* kAborted = "aborted";
// The job ended before it came to this file.
inline constexpr const char* kNotReached = "not reached";
// Kept by a program that recorded no results yet.
inline constexpr const char* kUnknown = "unknown";

} // namespace quor::file_result
