#pragma once
// The platform's debug output: a replaceable sink, by default a line on standard error.

#include <functional>
#include <string_view>

namespace quor {

using DebugSink = std::function<void(std::string_view)>;

// Writes the text to standard error as it is (the text carries its own line end).
void writeDebugToStderr(std::string_view text);

} // namespace quor
