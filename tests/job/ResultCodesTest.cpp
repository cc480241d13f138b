/*
 * Tests three lookups: a handset error kind to a result code, a result code to its text, and a
 * flash area index to its name. Inputs outside the tables give the fallback code 72 or an empty
 * string.
 */
#include "job/ResultCodes.h"

#include "job/FlashAreas.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quor {
namespace {

TEST(ResultCodes, ErrorKindsMapToTheirCodes)
{
    // Kinds 0, 3 and 11, and any kind past the table such as 0xFFFFFFFF, give 72; kinds 4 and 9
    // share 73.
    const std::vector<std::pair<std::uint32_t, int>> cases = {
        {0, 72}, {1, 70}, {2, 71}, {3, 72},  {4, 73},  {5, 74},          {6, 75},
        {7, 76}, {8, 77}, {9, 73}, {10, 78}, {11, 72}, {0xFFFFFFFF, 72},
    };
    for (const auto& [kind, code] : cases) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(resultCodeForErrorKind(kind), code);
    }
}

TEST(ResultCodes, EveryProducedCodeHasItsText)
{
    std::set<int> produced{RESULT_OK};
    // Kinds 0 to 12, plus RESULT_OK, produce exactly these codes, and each of them must have a
    // text.
    for (std::uint32_t kind = 0; kind <= 12; ++kind)
        produced.insert(resultCodeForErrorKind(kind));
    EXPECT_EQ(produced, (std::set<int>{0, 70, 71, 72, 73, 74, 75, 76, 77, 78}));
    for (int code : produced)
        EXPECT_FALSE(resultText(code).empty()) << code;

    EXPECT_EQ(resultText(RESULT_OK), "Process successful");
    EXPECT_EQ(resultText(RESULT_E2P_DEPRECATED),
              "EEPROM parameters : The file uses some old format\t\tfeatures now deprecated,this file must be (at "
              "least partially)\t\tconverted to a newer format");
    EXPECT_EQ(resultText(RESULT_E2P_COMMUNICATION), "EEPROM parameters : Problem during RS232 communication");
    // 69 has no entry, so its text is empty.
    EXPECT_EQ(resultText(69), "");
}

TEST(FlashAreas, IndexesAreTheAreaArgument)
{
    // Indexes run from 0 to 10; 11 and -1 fall outside the table and give an empty name.
    EXPECT_EQ(flashAreaName(FLASH_AREA_OBJECTS), "OBJECTS");
    EXPECT_EQ(flashAreaName(FLASH_AREA_CUSTOM), "CUSTOM");
    EXPECT_EQ(flashAreaName(FLASH_AREA_JAVA), "JAVA");
    EXPECT_EQ(flashAreaName(0), "GSMSTACK");
    EXPECT_EQ(flashAreaName(10), "XMODEM");
    EXPECT_EQ(flashAreaName(11), "");
    EXPECT_EQ(flashAreaName(-1), "");
}

} // namespace
} // namespace quor
