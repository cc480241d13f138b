/*
 * Hands debug text to standard error byte for byte, adding nothing.
 */
#include "link/DebugSink.h"

#include <cstdio>

namespace quor {

void writeDebugToStderr(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace quor
