#pragma once
// handset.ini: the configuration of one simulated handset, kept in its state folder.
//
//   [flash]   name, ram_size, regions = COUNTxSIZE, COUNTxSIZE ...
//   [areas]   INDEX = START, SIZE                  (size 0 removes the area)
//   [nand]    name, size
//   [faults]  not_ready, resend, command_status = CODE:STATUS[:COUNT[:SKIP]], ...,
//             short_flash_read, zero_sector_read, oversized_sector_read,
//             oversized_response_length, stall_transfer, stall_command, disconnect_after_bytes
//   [timing]  bytes_per_second_out, bytes_per_second_in, control_delay_us
//   [protocol] strict, packet_size, bootstrap_pause_ms, downloader_pause_ms
//   [erase]   area_done = 11 | 12 | alternate
//
// Numbers are decimal or 0x hexadecimal, optionally followed by K or M (times 1024, 1024²).
// Lines starting with ';' or '#' are comments. Unknown sections and keys are errors, so a
// typing mistake never silently leaves a fault unset.

#include "sim/HandsetConfig.h"

#include <string>
#include <string_view>

namespace quor {

// Applies the settings of the text over `config`. Empty when all went well, else the first
// problem, naming its line.
std::string applyHandsetIni(std::string_view text, HandsetConfig& config);

// Applies one setting written "section.key=value" (the program's --set option).
std::string applyHandsetSetting(std::string_view assignment, HandsetConfig& config);

// A description of every section and key, for --help.
std::string handsetIniHelp();

} // namespace quor
