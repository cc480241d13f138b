// A source read ahead on its own thread gives the same bytes as the source itself, whatever
// lengths are taken, reads no further than it was told, and keeps a failure where it happened.

#include "images/ReadAheadSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

std::vector<std::uint8_t> counting(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    return bytes;
}

// Gives its bytes until `failAt`, then fails every take that reaches past it; counts what was
// asked of it and can be slow.
class ScriptedSource final : public SectorSource {
public:
    ScriptedSource(std::vector<std::uint8_t> bytes, std::size_t failAt, std::chrono::milliseconds pause = {})
        : bytes_(std::move(bytes)), failAt_(failAt), pause_(pause)
    {
    }
    bool take(std::span<std::uint8_t> into) override
    {
        std::this_thread::sleep_for(pause_);
        if (at_ + into.size() > failAt_ || at_ + into.size() > bytes_.size())
            return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), into.size(), into.begin());
        at_ += into.size();
        return true;
    }
    std::size_t at() const { return at_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t failAt_;
    std::chrono::milliseconds pause_;
    std::size_t at_ = 0;
};

struct TakeCase {
    const char* name;
    std::vector<std::size_t> lengths;
};

class ReadAheadTakes : public ::testing::TestWithParam<TakeCase> {};

TEST_P(ReadAheadTakes, GivesTheSourcesBytesInOrderAndReadsNoFurther)
{
    const std::vector<std::size_t>& lengths = GetParam().lengths;
    std::size_t total = 0;
    for (const std::size_t length : lengths)
        total += length;
    const std::vector<std::uint8_t> bytes = counting(total + 1000);
    ScriptedSource source(bytes, bytes.size());
    std::vector<std::uint8_t> taken;
    {
        ReadAheadSource ahead(source, total);
        for (const std::size_t length : lengths) {
            std::vector<std::uint8_t> piece(length);
            ASSERT_TRUE(ahead.take(piece));
            taken.insert(taken.end(), piece.begin(), piece.end());
        }
    }
    EXPECT_EQ(taken, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(total)));
    // The bytes after the given length are still the source's to give.
    EXPECT_EQ(source.at(), total);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadAheadTakes,
                         ::testing::Values(TakeCase{"alike", {4096, 4096, 4096, 4096}},
                                           TakeCase{"shorterThanGuessed", {8192, 4096, 1000, 3096, 4096}},
                                           TakeCase{"longerThanGuessed", {1024, 4096, 16384, 16384}},
                                           TakeCase{"oddTail", {65536, 65536, 7}}, TakeCase{"one", {300}}),
                         [](const ::testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

TEST(ReadAheadSource, AFailedReadFailsTheTakeThatNeedsItAndEveryOneAfter)
{
    const std::vector<std::uint8_t> bytes = counting(10000);
    ScriptedSource source(bytes, 5000);
    ReadAheadSource ahead(source, bytes.size());
    std::vector<std::uint8_t> piece(2000);
    EXPECT_TRUE(ahead.take(piece));
    EXPECT_TRUE(ahead.take(piece));
    EXPECT_EQ(piece, std::vector<std::uint8_t>(bytes.begin() + 2000, bytes.begin() + 4000));
    EXPECT_FALSE(ahead.take(piece));
    std::vector<std::uint8_t> small(10);
    EXPECT_FALSE(ahead.take(small));
}

TEST(ReadAheadSource, GoesAwayWhileAReadIsUnderWay)
{
    ScriptedSource source(counting(1 << 20), 1 << 20, std::chrono::milliseconds(50));
    {
        ReadAheadSource ahead(source, 1 << 20);
        std::vector<std::uint8_t> piece(4096);
        ASSERT_TRUE(ahead.take(piece));
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the next read is under way
    }
    // The read ahead ended before the source could go.
    EXPECT_EQ(source.at(), 8192U);
}

} // namespace
} // namespace quor::test
