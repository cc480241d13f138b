/*
 * Tests splitTokens, which splits a string on any character of a delimiter set and appends the
 * pieces to an output vector. TokenOptions switch empty tokens, trimming, backslash escapes,
 * quotes and a token limit.
 */
#include "settings/Tokenizer.h"

#include <gtest/gtest.h>

namespace quor::test {
namespace {

using Tokens = std::vector<std::string>;

TEST(Tokenizer, Flags)
{
    struct Case {
        const char* name;
        std::string source;
        std::string delimiters;
        TokenOptions options;
        Tokens expected;
    };
    TokenOptions keep;
    keep.keepEmpty = true;
    TokenOptions trim;
    trim.trim = true;
    TokenOptions escape;
    escape.escape = true;
    TokenOptions quote;
    quote.quote = true;
    TokenOptions quoteEscape = quote;
    quoteEscape.escape = true;
    TokenOptions max2;
    max2.maxCount = 2;
    TokenOptions keepMax1 = keep;
    keepMax1.maxCount = 1;

    // A quote opens only at a token's start, and an unclosed quote runs to the end. A trailing
    // lone backslash is dropped, and maxCount caps the tokens, counting a kept trailing empty one.
    const std::vector<Case> cases = {
        {"letter and colon", "a:", ":", {}, {"a"}},
        {"letter and colon, keep empty", "a:", ":", keep, {"a", ""}},
        {"adjacent delimiters", "::a::b:", ":", {}, {"a", "b"}},
        {"adjacent delimiters, keep empty", "::a::b", ":", keep, {"", "", "a", "", "b"}},
        {"every character delimits", "a,b;c", ",;", {}, {"a", "b", "c"}},
        {"leading blanks kept", "  a, b", ",", {}, {"  a", " b"}},
        {"trim", "  a\t, b ,  ,", ",", trim, {"a", "b"}},
        {"escape", "a\\,b,c\\\\,d\\", ",", escape, {"a,b", "c\\", "d"}},
        {"backslash plain without escape", "a\\,b", ",", {}, {"a\\", "b"}},
        {"quote", "\"a,b\",c,\"d", ",", quote, {"a,b", "c", "d"}},
        {"quote and escape", "\"a\\\"b\",c", ",", quoteEscape, {"a\"b", "c"}},
        {"quote not at token start", "x\"a,b\"", ",", quote, {"x\"a", "b\""}},
        {"quoted then delimiter, keep empty",
         "\"a\",",
         ",",
         [] {
             TokenOptions o;
             o.quote = o.keepEmpty = true;
             return o;
         }(),
         {"a", ""}},
        {"max count", "a,b,c", ",", max2, {"a", "b"}},
        {"max count bounds the trailing empty one", "a:", ":", keepMax1, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tokens out;
        // Because out starts empty here, the return value equals the number of tokens.
        EXPECT_EQ(splitTokens(c.source, c.delimiters, out, c.options), c.expected.size());
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Tokenizer, AppendsAndStopsEarlyOnEmptyInput)
{
    Tokens out{"old"};
    // The return value is the size of out after the call, 3 here, not the two tokens added.
    EXPECT_EQ(splitTokens("a b", " ", out), 3u);
    EXPECT_EQ(out, (Tokens{"old", "a", "b"}));
    // Empty source or delimiter text returns 0 and appends nothing, even though out already holds
    // three strings.
    EXPECT_EQ(splitTokens("", " ", out), 0u);
    EXPECT_EQ(splitTokens("a b", "", out), 0u);
    EXPECT_EQ(out.size(), 3u);
}

} // namespace
} // namespace quor::test
