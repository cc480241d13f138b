#pragma once
// The flash description as the information dialog shows it: name, sizes and each region's
// sectors.

#include "cli/JsonText.h"
#include "engine/FlashInfoStore.h"

#include <string>
#include <vector>

namespace quor {

// The handset's region count is outside input; no real flash has more regions than this.
inline constexpr int kMaxShownRegions = 10000;

std::vector<std::string> flashSummaryLines(const FlashInfoStore& store);

// The same as --json records: one "flash-summary" (name, sizes in bytes, region count), then
// one "flash-region" per region (index, sector count, sector size in bytes).
std::vector<JsonRecord> flashSummaryRecords(const FlashInfoStore& store);

} // namespace quor
