#pragma once
// The word a typing mistake most likely meant, for "did you mean ...?".

#include <string>
#include <vector>

namespace quor {

// The candidate closest to `typed` by edits (a letter added, left out, changed or two swapped),
// when it is close enough to be a typing mistake of it; empty otherwise.
std::string nearestWord(const std::string& typed, const std::vector<std::string>& candidates);

} // namespace quor
