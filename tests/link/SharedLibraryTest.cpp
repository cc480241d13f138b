// A library loaded on demand says why it could not be had: missing, or without a function.

#include "base/SharedLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>

namespace quor::test {
namespace {

using ::testing::HasSubstr;

using Strlen = std::size_t (*)(const char*);

TEST(SharedLibrary, FindsWhatItHasAndNamesWhatItLacks)
{
    // Loads the C runtime by its soname, so the test expects it on any glibc system and streams
    // problem() to show the loader's reason if not.
    SharedLibrary c("libc.so.6");
    ASSERT_TRUE(c.loaded()) << c.problem();
    Strlen strlen = nullptr;
    ASSERT_TRUE(c.resolve("strlen", strlen));
    EXPECT_EQ(strlen("four"), 4U);
    EXPECT_TRUE(c.problem().empty());
    Strlen missing = nullptr;
    // A failed lookup leaves the pointer null and sets problem() to the library name, " has no ",
    // then the symbol.
    EXPECT_FALSE(c.resolve("quor_no_such_function", missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(c.problem(), "libc.so.6 has no quor_no_such_function");
}

TEST(SharedLibrary, AMissingLibraryIsRefusedWithTheLoadersReason)
{
    SharedLibrary gone("libquor-no-such-library.so.1");
    EXPECT_FALSE(gone.loaded());
    // Only the library name is checked, because the loader's own wording varies.
    EXPECT_THAT(gone.problem(), HasSubstr("libquor-no-such-library.so.1"));
    Strlen strlen = nullptr;
    EXPECT_FALSE(gone.resolve("strlen", strlen));

    struct Functions {
        Strlen strlen;
    };
    std::string problem;
    // The second argument is a prefix: when loading fails the call returns null and the problem
    // text starts with it, followed by ": ".
    const Functions* functions = loadFunctionsOnce<Functions>(
        "libquor-no-such-library.so.1", "Counting needs libquor-no-such-library.so.1",
        [](SharedLibrary& library, Functions& f) { return library.resolve("strlen", f.strlen); }, problem);
    EXPECT_EQ(functions, nullptr);
    EXPECT_THAT(problem, HasSubstr("Counting needs libquor-no-such-library.so.1: "));
}

} // namespace
} // namespace quor::test
