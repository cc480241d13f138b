#pragma once
// Turns a table entry (a parameter name and the numbers under it) into encoded bytes, as the
// definition table lays them out.

#include "params/ParamDefinition.h"
#include "params/ParamRecord.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quor {

// The first row named exactly `name`; nullptr when there is none.
const ParamDefinition* findParamDefinition(std::span<const ParamDefinition> table, std::string_view name);

// Begins a table entry in `record` with the row's identifier and appends one element after
// the other. Raises dwl_exception for an unknown name, too few or too many values, a
// deprecated or unknown element format and bit-field values that do not fit.
void resolveTableEntry(std::span<const ParamDefinition> table, std::string_view name,
                       std::span<const std::int32_t> values, ParamRecord& record);

} // namespace quor
