#pragma once
// Records as CSV (RFC 4180: a header line, fields quoted where they must be, CRLF line ends),
// for a spreadsheet or a quality system. One line per job; its files' names and SHA-256 sums
// are joined with ";" in their sending order.

#include "job/JobRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace quor {

std::string csvHeader();
std::string csvLine(const JobRecord& record);
std::string csvField(std::string_view text);

} // namespace quor
