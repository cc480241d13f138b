#include "params/ParamLexer.h"

#include "params/DwlException.h"
#include "params/ParamToken.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using T = ParamToken;

struct Tok {
    int code;
    std::int32_t number = 0;
    std::string text;

    bool operator==(const Tok& other) const
    {
        return code == other.code && (code != T::NUMBER || number == other.number) &&
               ((code != T::NAME && code != T::STRING) || text == other.text);
    }
};

Tok name(std::string text)
{
    return {T::NAME, 0, std::move(text)};
}
Tok num(std::int32_t value)
{
    return {T::NUMBER, value, {}};
}
Tok str(std::string text)
{
    return {T::STRING, 0, std::move(text)};
}
Tok tok(int code)
{
    return {code, 0, {}};
}
const Tok eol = tok(T::EOL);
const Tok text = tok(T::TEXT);

std::ostream& operator<<(std::ostream& out, const Tok& t)
{
    return out << "{" << t.code << " " << t.number << " \"" << t.text << "\"}";
}

struct Scan {
    std::vector<Tok> tokens; // up to the end of input (not included) or the error
    std::vector<int> lines;  // current line after each token
    std::string error;
    std::uint32_t errorKind = 0;
    int finalLine = 0;
};

Scan scanAll(std::istream& input)
{
    Scan scan;
    ParamLexer lexer(input);
    try {
        for (;;) {
            SemanticValue value;
            const int code = lexer.next(value);
            if (code == T::END)
                break;
            scan.tokens.push_back({code, value.number, value.text});
            scan.lines.push_back(lexer.currentLine());
        }
    } catch (const dwl_exception& error) {
        scan.error = error.what();
        scan.errorKind = error.kind();
    }
    scan.finalLine = lexer.currentLine();
    return scan;
}

Scan scanAll(const std::string& bytes)
{
    std::istringstream input(bytes);
    return scanAll(input);
}

struct LexCase {
    const char* title;
    std::string input;
    std::vector<Tok> tokens;
    std::string error = {};
};

TEST(ParamLexer, TokensFollowRuleOrderAndLongestMatch)
{
    const std::vector<LexCase> cases = {
        {"empty file", "", {}},
        {"table entry", "WBattLev1\n3\n", {name("BattLev1"), eol, num(3), eol}},
        {"no final line end", "WBattLev1\n3", {name("BattLev1"), eol, num(3)}},
        {"typed header", "WMy_1 0x10 8 -0\n", {name("My_1"), num(16), num(8), num(0), eol}},
        {"W not in column 1", "1WName", {num(1)}, "Invalid character"},
        {"letter after a value", "12abc", {num(12)}, "Invalid character"},
        {"capital X is no hex", "0X1F", {num(0)}, "Invalid character"},
        {"lone minus", "1 -", {num(1)}, "Invalid character"},
        {"lone percent", "%", {}, "Invalid character"},
        {"hex forms", "0x1F 0xffffffff 0x80000000 0x000000001", {num(31), num(-1), num(INT32_MIN), num(1)}},
        {"decimal forms", "-5 2147483647 -2147483648 4294967295", {num(-5), num(INT32_MAX), num(INT32_MIN), num(-1)}},
        {"placeholders", "%p8 %p16 %p32", {num(255), num(65535), num(-1)}},
        {"type keywords",
         "%u8 %s8 %u16 %s16 %u32 %s32\n%ascii",
         {tok(T::TYPE_U8), tok(T::TYPE_S8), tok(T::TYPE_U16), tok(T::TYPE_S16), tok(T::TYPE_U32), tok(T::TYPE_S32), eol,
          tok(T::TYPE_ASCII)}},
        {"a value before %ascii is string text", "1 %ascii", {str("1 %ascii")}},
        {"string from column 1 beats a name", "WHello%ascii", {str("WHello%ascii")}},
        {"string keeps its leading blanks", "  Hello %ascii\n", {str("  Hello %ascii"), eol}},
        {"a line ending in %ascii is one string", "1 2 Hello%ascii", {str("1 2 Hello%ascii")}},
        {"percent before the marker stops the string", "1 %p8 Hi%ascii", {num(1), num(255), str(" Hi%ascii")}},
        {"comment after a name", "WBoardGain // x\n", {name("BoardGain"), eol}},
        {"comment after values", "3 // note 50%\n", {num(3), eol}},
        {"free text after values", "3  note 4\n", {num(3), text, eol}},
        {"tab may start free text", "1 \t2", {num(1), text}},
        {"blanks then a number are no free text", "1  -2", {num(1), num(-2)}},
        {"word glued to a value", "3note", {num(3)}, "Invalid character"},
        {"blank lines and comment lines vanish", "\n  \t\r\n// c %\n  // d\nWX\n", {name("X"), eol}},
        {"line ends of every kind",
         "1\r\n2\n3\r4\n\n\r\n5",
         {num(1), eol, num(2), eol, num(3), eol, num(4), eol, num(5)}},
        {"no name after a lone CR", "1\rWName", {num(1), eol}, "Invalid character"},
        {"name after LF", "1\nWName", {num(1), eol, name("Name")}},
        {"NUL and 0x1A are skipped", std::string("1\0\x1A 2\x1A", 6), {num(1), num(2)}},
        {"NUL inside a comment and a string",
         std::string("1 //a\0b\nA\0B%ascii", 17),
         {num(1), eol, str(std::string("A\0B%ascii", 9))}},
        {"hex beyond 32 bits", "0x100000000", {}, "Bad hex number"},
        {"decimal beyond 32 bits", "4294967296", {}, "Number out of range"},
        {"negative beyond 32 bits", "1 -2147483649", {num(1)}, "Number out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Scan scan = scanAll(c.input);
        EXPECT_EQ(scan.tokens, c.tokens);
        EXPECT_EQ(scan.error, c.error);
    }
}

TEST(ParamLexer, ErrorKinds)
{
    EXPECT_EQ(scanAll("x").errorKind, 3u);
    EXPECT_EQ(scanAll("0x123456789").errorKind, 4u);
    EXPECT_EQ(scanAll("99999999999").errorKind, 4u);
}

TEST(ParamLexer, CountsEveryLineFeedConsumed)
{
    // Skipped comment lines, the run of line ends inside one EOL, and a CR that is no line feed.
    const Scan scan = scanAll("// one\n\nWA\r\n1 // c\n\n\n2\r3\n");
    const std::vector<Tok> expected = {name("A"), eol, num(1), eol, num(2), eol, num(3), eol};
    ASSERT_EQ(scan.tokens, expected);
    EXPECT_EQ(scan.lines, (std::vector<int>{3, 4, 4, 7, 7, 7, 7, 8}));
    EXPECT_EQ(scan.finalLine, 8);
}

TEST(ParamLexer, ConsumedBytesFollowTheTokensAcrossRefills)
{
    // 30000 lines of "1\n": the buffer is refilled many times; after the k-th number exactly
    // 2k - 1 bytes are used up, whatever has been read ahead.
    std::string input;
    for (int i = 0; i < 30000; ++i)
        input += "1\n";
    std::istringstream stream(input);
    ParamLexer lexer(stream);
    EXPECT_EQ(lexer.consumedBytes(), 0);
    SemanticValue value;
    for (int k = 1; k <= 30000; ++k) {
        ASSERT_EQ(lexer.next(value), T::NUMBER);
        ASSERT_EQ(lexer.consumedBytes(), 2 * k - 1) << "number " << k;
        ASSERT_EQ(lexer.next(value), T::EOL);
    }
    EXPECT_EQ(lexer.next(value), T::END);
    EXPECT_EQ(lexer.consumedBytes(), static_cast<std::int64_t>(input.size()));
    EXPECT_EQ(lexer.currentLine(), 30001);
}

TEST(ParamLexer, TokenMustFitTheBuffer)
{
    const Scan fits = scanAll("1 //" + std::string(12000, 'c') + "\n2\n");
    EXPECT_EQ(fits.error, "");
    EXPECT_EQ(fits.tokens, (std::vector<Tok>{num(1), eol, num(2), eol}));

    for (const std::string& input : {"1 //" + std::string(20000, 'c') + "\n", std::string(20000, ' ') + "Hi%ascii",
                                     "1" + std::string(20000, '\n') + "2"}) {
        const Scan tooLong = scanAll(input);
        EXPECT_EQ(tooLong.error, "Token too long for the 16384-byte scan buffer");
        EXPECT_EQ(tooLong.errorKind, 3u);
    }
}

// A stream whose device fails after the first bytes.
class FailingBuffer : public std::streambuf {
protected:
    int_type underflow() override
    {
        if (served_)
            throw std::ios_base::failure("device gone");
        served_ = true;
        setg(data_, data_, data_ + 4);
        return traits_type::to_int_type(data_[0]);
    }

private:
    char data_[4] = {'1', ' ', '2', ' '};
    bool served_ = false;
};

TEST(ParamLexer, ReadErrorEndsTheScan)
{
    FailingBuffer buffer;
    std::istream input(&buffer);
    const Scan scan = scanAll(input);
    EXPECT_EQ(scan.error, "Read error");
    EXPECT_EQ(scan.errorKind, 1u);
}

} // namespace
} // namespace quor::test
