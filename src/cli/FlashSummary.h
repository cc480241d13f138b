#pragma once
// The flash description as the information dialog shows it: name, sizes and each region's
// sectors.

#include "engine/FlashInfoStore.h"

#include <string>
#include <vector>

namespace quor {

// The handset's region count is outside input; no real flash has more regions than this.
inline constexpr int kMaxShownRegions = 10000;

std::vector<std::string> flashSummaryLines(const FlashInfoStore& store);

} // namespace quor
