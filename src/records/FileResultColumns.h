#pragma once
// How a file's differing sectors and the files over it are kept in a text column each, the
// same in the station's database and on the shared server: sectors as decimal addresses
// joined by commas, names (which may hold commas) one a line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

std::string sectorListText(const std::vector<std::uint32_t>& sectors);
// Entries that are no address are left out.
std::vector<std::uint32_t> sectorListFrom(std::string_view text);

std::string nameListText(const std::vector<std::string>& names);
std::vector<std::string> nameListFrom(std::string_view text);

} // namespace quor
