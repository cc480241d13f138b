/*
 * Splits a string into tokens at any of a set of single-character delimiters and appends them to a
 * caller's list. splitTokens drives an unnamed-namespace Scanner that walks the source once by
 * position. Each call to next consumes one token plus the delimiter or closing quote that ended
 * it, so splitTokens only decides which tokens to keep and when the list is full. Quoting,
 * escaping, trimming and empty tokens follow the TokenOptions passed through.
 */
#include "settings/Tokenizer.h"

#include <utility>

namespace quor {

namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void trimWhite(std::string& token)
{
    std::size_t end = token.size();
    while (end > 0 && isWhite(token[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && isWhite(token[begin]))
        ++begin;
    token = token.substr(begin, end - begin);
}

class Scanner {
public:
    Scanner(std::string_view source, std::string_view delimiters, const TokenOptions& options)
        : source_(source), delimiters_(delimiters), options_(options)
    {
    }

    bool atEnd() const { return pos_ >= source_.size(); }
    bool atDelimiter() const { return !atEnd() && delimiters_.find(source_[pos_]) != std::string_view::npos; }
    void skipDelimiters()
    {
        while (atDelimiter())
            ++pos_;
    }

    // One token; endedAtDelimiter says whether a delimiter closed it.
    std::string next(bool& endedAtDelimiter)
    {
        // Leading spaces and tabs are copied before the quote test, so a token written as two
        // blanks and then "a b" in quotes still counts as quoted; trimming, if asked, removes the
        // blanks afterwards.
        std::string token;
        while (!atEnd() && (source_[pos_] == ' ' || source_[pos_] == '\t'))
            token += source_[pos_++];

        const bool quoted = options_.quote && !atEnd() && source_[pos_] == '"';
        if (quoted) {
            ++pos_;
            collect(token, [this] { return source_[pos_] == '"'; });
        } else {
            collect(token, [this] { return atDelimiter(); });
        }

        endedAtDelimiter = atDelimiter();
        if (!atEnd())
            ++pos_; // the delimiter, or the closing quote
        if (quoted && atDelimiter()) {
            ++pos_;
            // A delimiter after the closing quote closes the token like an unquoted one.
            endedAtDelimiter = true;
        }
        if (options_.trim)
            trimWhite(token);
        return token;
    }

private:
    template <typename Stop> void collect(std::string& token, Stop stop)
    {
        while (!atEnd() && !stop()) {
            // An escaped character is appended without the stop test, so a\:b with ':' as
            // delimiter gives the one token "a:b"; a backslash at the very end of the source is
            // dropped.
            if (options_.escape && source_[pos_] == '\\') {
                ++pos_;
                if (atEnd())
                    break;
            }
            token += source_[pos_++];
        }
    }

    std::string_view source_;
    std::string_view delimiters_;
    const TokenOptions& options_;
    std::size_t pos_ = 0;
};

} // namespace

std::size_t splitTokens(std::string_view source, std::string_view delimiters, std::vector<std::string>& out,
                        const TokenOptions& options)
{
    if (source.empty() || delimiters.empty())
        return 0;
    Scanner scanner(source, delimiters, options);
    if (!options.keepEmpty)
        scanner.skipDelimiters();

    // The limit counts what out held before the call too: with maxCount 3 and one string already
    // in out, at most two tokens are added.
    const auto full = [&] { return options.maxCount != 0 && out.size() >= options.maxCount; };
    bool endedAtDelimiter = false;
    while (!scanner.atEnd()) {
        std::string token = scanner.next(endedAtDelimiter);
        // Without keepEmpty, "a::b" gives "a" and "b": the empty token between the two delimiters
        // is dropped here.
        if (token.empty() && !options.keepEmpty)
            continue;
        if (full())
            return out.size();
        out.push_back(std::move(token));
    }
    // "a:" holds two fields when empty ones count.
    if (options.keepEmpty && endedAtDelimiter && !full())
        out.push_back(std::string());
    return out.size();
}

} // namespace quor
