/*
 * Tests findSettingsFileProblems, which scans a settings file and returns a binary flag and a list
 * of readable warnings. A file saved by DownloadSettings, and hand-edited values in forms the
 * program still reads as meant, must give no warnings. Bad lines give numbered warnings that end
 * in a summary line once there are too many, and ELF bytes set the binary flag.
 */
#include "settings/SettingsFileProblems.h"

#include "settings/DownloadSettings.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the desktop program saves, hand-edited values in the forms it reads without loss and
// a file it never wrote: none of that is a finding.
TEST(SettingsFileProblems, FilesTheProgramReadsAsMeantAreNotFaulted)
{
    TempDir dir;
    DownloadSettings settings;
    settings.setDefaults();
    // A non-empty bin file list and a set timeout, so the saved file carries those keys as well.
    settings.binFiles = {"a.bin"};
    settings.inactivityTimeout = 30;
    const std::string saved = (dir.path() / "saved.ini").string();
    settings.saveSettings(saved);
    EXPECT_THAT(findSettingsFileProblems(saved).warnings, IsEmpty());

    const auto edited = dir.write("edited.ini", "\n[Download]\nErase Objects= 1 \nUnknown Key=anything\n"
                                                "[Advanced]\nUpload Size=0x200000\nUpload Start Address=ff\n");
    EXPECT_THAT(findSettingsFileProblems(edited.string()).warnings, IsEmpty());
    // An absent file is not reported as binary.
    EXPECT_FALSE(findSettingsFileProblems((dir.path() / "absent.ini").string()).binary);
}

TEST(SettingsFileProblems, LinesAndValuesThatDoNotSayWhatWasMeant)
{
    TempDir dir;
    const auto file = dir.write("s.ini", "[Download]\r\nErase Whole FLASH=yes\r\njunk\r\nWorking Dir=yes\r\n"
                                         "[Advanced]\r\nUpload Size=2M\r\n");
    const SettingsFileProblems found = findSettingsFileProblems(file.string());
    EXPECT_FALSE(found.binary);
    EXPECT_THAT(found.warnings, ElementsAre("line 2: Erase Whole FLASH=yes is not a number: it is read as 0",
                                            "line 3 is not a setting (no '='): junk",
                                            "line 6: Upload Size=2M is not a hexadecimal number: it is read as "
                                            "0x00000002"));

    std::string many = "[Download]\n";
    for (int i = 0; i < 8; ++i)
        many += "junk\n";
    const auto crowded = dir.write("many.ini", many);
    const auto warnings = findSettingsFileProblems(crowded.string()).warnings;
    // Eight bad lines give five line warnings and one summary entry that counts the other three.
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_EQ(warnings.back(), "and 3 more such lines");

    // The literal is split so the \x7F escape ends there instead of swallowing the hex digits E
    // and F; the length of 10 keeps the embedded NUL bytes.
    const auto binary = dir.write("b.ini", std::string("\x7F"
                                                       "ELF\x02\x01\x01\0\0\0",
                                                       10));
    EXPECT_TRUE(findSettingsFileProblems(binary.string()).binary);
}

} // namespace
} // namespace quor::test
