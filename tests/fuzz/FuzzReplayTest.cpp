// Every build replays the fuzz corpora, and every input that was once a finding, through the
// harnesses the fuzzers drive: what the fuzzers learnt stays tested without clang.

#include "FuzzHarnesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace quor::fuzz {
namespace {

// The corpus and findings folders sit under the source tree's tests/fuzz, rooted at
// QUOR_SOURCE_DIR given at build time, so the test finds them whatever folder it runs from.
const std::filesystem::path kFuzzFolder = std::filesystem::path(QUOR_SOURCE_DIR) / "tests" / "fuzz";

std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    // A folder that does not exist sets the error and yields an empty loop instead of throwing, so
    // a harness with no crashers folder simply has no findings; names beginning with a dot are
    // skipped.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            inputs.push_back(entry.path());
    // Directory order is unspecified, so sorting makes every run replay the inputs in the same
    // order.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

// The harness's name in test names and messages.
void PrintTo(const NamedHarness& harness, std::ostream* out)
{
    *out << harness.name;
}

namespace {

class FuzzReplay : public ::testing::TestWithParam<NamedHarness> {};

TEST_P(FuzzReplay, CorpusAndFindingsPass)
{
    const NamedHarness& harness = GetParam();
    const auto corpus = inputsIn(kFuzzFolder / "corpus" / harness.name);
    // Only the corpus must exist; findings are optional, and a harness with no corpus would pass
    // without testing anything.
    ASSERT_FALSE(corpus.empty()) << "no corpus for " << harness.name;
    auto inputs = corpus;
    const auto findings = inputsIn(kFuzzFolder / "crashers" / harness.name);
    inputs.insert(inputs.end(), findings.begin(), findings.end());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.lexically_relative(kFuzzFolder).string());
        const auto bytes = bytesOf(path);
        EXPECT_EQ(harness.run(bytes), "");
    }
}

// One test per table entry, named after the harness, giving names such as
// Harness/FuzzReplay.CorpusAndFindingsPass/flash_info.
INSTANTIATE_TEST_SUITE_P(Harness, FuzzReplay, ::testing::ValuesIn(harnesses().begin(), harnesses().end()),
                         [](const ::testing::TestParamInfo<NamedHarness>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace quor::fuzz
