#include "cli/NearestWord.h"

#include <algorithm>
#include <cstddef>

namespace quor {

namespace {

// Optimal string alignment distance: Levenshtein with a swap of neighbours as one edit.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The leading dashes do not count: "--bn" is one letter away from "--bin", not a third of it.
std::string withoutDashes(const std::string& word)
{
    return word.substr(std::min(word.find_first_not_of('-'), word.size()));
}

} // namespace

std::string nearestWord(const std::string& typed, const std::vector<std::string>& candidates)
{
    const std::string bare = withoutDashes(typed);
    // One edit in a short word, two from five letters on, three from nine: more would
    // suggest words that merely share a few letters.
    const std::size_t allowed = bare.size() < 5 ? 1 : bare.size() < 9 ? 2 : 3;
    std::string best;
    std::size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = editDistance(bare, withoutDashes(candidate));
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace quor
