#include "settings/SizeFormat.h"

#include <cstdio>

namespace quor {

std::string formatKilobytes(double bytes)
{
    const double kilobytes = bytes / 1024;
    const char* format = kilobytes < 10 ? "%.2f%s" : kilobytes < 100 ? "%.1f%s" : "%.0f%s";
    char text[512]; // room for the largest double printed in full
    std::snprintf(text, sizeof text, format, kilobytes, " Ko");
    return text;
}

} // namespace quor
