#pragma once
// A general string tokenizer: delimiters are single characters, optional quoting and escaping.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

struct TokenOptions {
    std::size_t maxCount = 0; // the output list grows to at most this many strings; 0: no limit
    bool trim = false;        // remove white space around each token
    bool escape = false;      // a backslash takes the next character literally
    bool quote = false;       // a token starting with '"' runs to the next '"'
    bool keepEmpty = false;   // adjacent delimiters give empty tokens
};

// Appends the tokens of source to out and returns out's size afterwards; returns 0 at once for
// an empty source or delimiter set.
std::size_t splitTokens(std::string_view source, std::string_view delimiters, std::vector<std::string>& out,
                        const TokenOptions& options = {});

} // namespace quor
