#pragma once
// File sizes as the file tooltips show them.

#include <string>

namespace quor {

// Kilobytes with the unit " Ko": two decimals below 10, one below 100, none from 100 on.
std::string formatKilobytes(double bytes);

} // namespace quor
