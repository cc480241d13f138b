// The simulated handset's configuration file and state folder.

#include "HandsetDriver.h"
#include "sim/HandsetIni.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quor::test {
namespace {

TEST(HandsetIni, AppliesEveryKindOfSetting)
{
    HandsetConfig config = HandsetConfig::defaults();
    // Within the text, comments start with ; or #, the name line ends in CRLF, sizes use K, M or
    // 0x, the section [Faults] is written in mixed case and so is the value Alternate, and both
    // forms are still accepted.
    const std::string text = "; a small handset\n"
                             "[flash]\n"
                             "name = TEST NOR\r\n"
                             "ram_size = 4M\n"
                             "regions = 8x8K, 2 x 0x10000\n"
                             "[areas]\n"
                             "3 = 0x20000, 64K\n"
                             "5 = 0, 0\n"
                             "[nand]\n"
                             "size = 1M\n"
                             "[usb]\n"
                             "serial = QS-0042\n"
                             "# faults\n"
                             "[Faults]\n"
                             "not_ready = 2\n"
                             "command_status = 18:5, 9:15:1:3\n"
                             "disconnect_after_bytes = 0x10000\n"
                             "stall_command = 7\n"
                             "[timing]\n"
                             "preset = high-speed\n"
                             "control_delay_us = 250\n"
                             "[protocol]\n"
                             "strict = no\n"
                             "packet_size = 64\n"
                             "bootstrap_pause_ms = 50\n"
                             "downloader_pause_ms = 0\n"
                             "[erase]\n"
                             "area_done = Alternate\n";
    // applyHandsetIni returns the text of the first problem it finds, so an empty string means
    // every line was applied.
    ASSERT_EQ(applyHandsetIni(text, config), "");
    EXPECT_EQ(config.flashName, "TEST NOR");
    // "4M" is 4 << 20 = 4194304 bytes.
    EXPECT_EQ(config.ramSize, 4u << 20);
    // "8x8K, 2 x 0x10000" gives two regions, with spaces around the x allowed: 8 sectors of 0x2000
    // bytes, then 2 sectors of 0x10000 bytes.
    ASSERT_EQ(config.regions.size(), 2u);
    EXPECT_EQ(config.regions[0].sectorCount, 8u);
    EXPECT_EQ(config.regions[0].sectorSize, 0x2000u);
    EXPECT_EQ(config.regions[1].sectorSize, 0x10000u);
    EXPECT_EQ(config.area(3).start, 0x20000u);
    EXPECT_EQ(config.area(3).size, 0x10000u);
    EXPECT_EQ(config.area(5).size, 0u);
    // Only areas 3 and 5 are listed, so area 0 keeps its default size, which is larger than this
    // flash.
    EXPECT_EQ(config.area(0).size, 0x00C00000u) << "unlisted areas keep their defaults";
    EXPECT_EQ(config.nandSize, 1u << 20);
    EXPECT_EQ(config.usbSerial, "QS-0042");
    EXPECT_EQ(config.faults.notReady, 2u);
    ASSERT_EQ(config.faults.commandStatus.size(), 2u);
    // "9:15:1:3" is CODE:STATUS:COUNT:SKIP; the first entry, "18:5", gives only code and status.
    EXPECT_EQ(config.faults.commandStatus[1].code, 9);
    EXPECT_EQ(config.faults.commandStatus[1].status, 15);
    EXPECT_EQ(config.faults.commandStatus[1].count, 1u);
    EXPECT_EQ(config.faults.commandStatus[1].skip, 3u);
    EXPECT_EQ(config.faults.disconnectAfterBytes, 0x10000u);
    EXPECT_EQ(config.faults.stallCommand, 7u);
    // The high-speed preset sets both delays to 125; the later control_delay_us line replaces only
    // the control delay, so the order of the keys matters.
    EXPECT_EQ(config.timing.controlDelayMicros, 250u) << "a key after the preset changes it";
    EXPECT_EQ(config.timing.transferLatencyMicros, 125u);
    EXPECT_EQ(config.timing.bytesPerSecondOut, 35000000u);
    EXPECT_EQ(config.timing.bytesPerSecondIn, 35000000u);
    EXPECT_FALSE(config.protocol.strict);
    // The preset would give a packet size of 512, but packet_size comes after it and wins.
    EXPECT_EQ(config.protocol.packetSize, 64u);
    EXPECT_EQ(config.protocol.bootstrapPauseMs, 50u);
    EXPECT_EQ(config.protocol.downloaderPauseMs, 0u);
    EXPECT_EQ(config.areaEraseDone, AreaEraseDone::Alternate);
    // The total is 8 × 0x2000 + 2 × 0x10000 = 0x10000 + 0x20000 = 0x30000, which is exactly where
    // area 3 ends.
    EXPECT_EQ(config.flashSize(), 0x30000u);
    EXPECT_EQ(config.problem(), "") << "areas past a smaller flash are allowed; commands on them are refused";

    // applyHandsetSetting takes one section.key=value string and applies it with the same rules as
    // a line of the file.
    EXPECT_EQ(applyHandsetSetting("faults.resend=3", config), "");
    EXPECT_EQ(config.faults.resend, 3u);
}

// A preset sets the whole link: the time of every transfer, both rates and the packet size a
// device at that speed has; "off" makes the link instant again.
TEST(HandsetIni, TimingPresetsSetTheWholeLink)
{
    struct Case {
        const char* setting;
        std::uint32_t latencyMicros;
        std::uint64_t bytesPerSecond;
        std::uint32_t packetSize;
    };
    // "High-Speed" shows that preset names are matched in any letter case.
    for (const Case& c : {Case{"timing.preset=full-speed", 1000, 1000000, 64},
                          Case{"timing.preset=High-Speed", 125, 35000000, 512}, Case{"timing.preset=off", 0, 0, 64}}) {
        SCOPED_TRACE(c.setting);
        HandsetConfig config = HandsetConfig::defaults();
        // Each case first applies full-speed, so the preset under test has to overwrite values
        // that are already set, including "off" bringing both delays and both rates back to 0.
        ASSERT_EQ(applyHandsetSetting("timing.preset=full-speed", config), "");
        ASSERT_EQ(applyHandsetSetting(c.setting, config), "");
        EXPECT_EQ(config.timing.controlDelayMicros, c.latencyMicros);
        EXPECT_EQ(config.timing.transferLatencyMicros, c.latencyMicros);
        EXPECT_EQ(config.timing.bytesPerSecondOut, c.bytesPerSecond);
        EXPECT_EQ(config.timing.bytesPerSecondIn, c.bytesPerSecond);
        EXPECT_EQ(config.protocol.packetSize, c.packetSize);
    }
}

TEST(HandsetIni, RefusesMistakesWithTheirLine)
{
    // Values must fit 32 bits and be non-negative, so 0x100000000 and -1 are both refused as out
    // of range.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[flash]\nnmae = x\n", "handset.ini line 2: unknown key nmae in [flash]"},
        {"[falts]\nresend = 1\n", "handset.ini line 2: unknown section [falts]"},
        {"resend = 1\n", "handset.ini line 1: a setting before any [section]"},
        {"[faults]\nresend 1\n", "handset.ini line 2: a setting is written key = value"},
        {"[faults]\n\nresend = -1\n", "handset.ini line 3: not a number in range: -1"},
        {"[flash]\nram_size = 0x100000000\n", "handset.ini line 2: not a number in range: 0x100000000"},
        {"[flash]\nregions = 4x0\n", "handset.ini line 2: a region is written COUNTxSIZE with both above 0: 4x0"},
        {"[faults]\ncommand_status = 18\n",
         "handset.ini line 2: a command fault is written CODE:STATUS[:COUNT[:SKIP]]: 18"},
        {"[areas]\n256 = 0, 0\n", "handset.ini line 2: an area index is 0 to 255: 256"},
        {"[flash\n", "handset.ini line 1: a section is written [name]"},
        {"[protocol]\nstrict = maybe\n", "handset.ini line 2: strict is 1 or 0: maybe"},
        {"[protocol]\npacket_size = 0\n", "handset.ini line 2: not a number from 1 to 1024: 0"},
        {"[protocol]\npacket_size = 2048\n", "handset.ini line 2: not a number from 1 to 1024: 2048"},
        {"[erase]\narea_done = 13\n", "handset.ini line 2: area_done is 11, 12 or alternate: 13"},
        {"[timing]\npreset = super-speed\n",
         "handset.ini line 2: preset is full-speed, high-speed or off: super-speed"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        // Each case gets a fresh default config, so one case's partly applied settings cannot
        // change the next.
        HandsetConfig config = HandsetConfig::defaults();
        EXPECT_EQ(applyHandsetIni(text, config), problem);
    }
}

TEST(HandsetIni, RefusesGeometriesThatCannotBeSimulated)
{
    HandsetConfig config = HandsetConfig::defaults();
    // One region whose two values are both 0x10000 comes to 0x100000000 bytes, 4 GiB, in whichever
    // order they are given.
    config.regions = {{0x10000, 0x10000}};
    EXPECT_EQ(config.problem(), "the flash is larger than 512 MiB");
    // The model refuses by throwing when the config it is built from has a problem.
    EXPECT_THROW(HandsetModel{config}, std::invalid_argument);
    // 1000 regions of 0x100 bytes each total only 256000 bytes, well under the size limit, so it
    // is the length of the information text that fails.
    config.regions.assign(1000, FlashRegion{1, 0x100});
    config.areas.clear();
    EXPECT_EQ(config.problem(), "the flash information text does not fit one response");
}

// What the tool would not keep of a serial number is no handset's.
TEST(HandsetIni, RefusesASerialNumberNoDeviceCouldGive)
{
    const std::string problem = "the USB serial number is at most 126 printable ASCII characters";
    // The three serials fail for different reasons: 127 characters is one too many, a tab is not
    // printable, and the last one holds bytes outside ASCII.
    for (const std::string& serial : {std::string(127, 'S'), std::string("QS\t1"), std::string("Q\xc3\xa9")}) {
        HandsetConfig config = HandsetConfig::defaults();
        config.usbSerial = serial;
        EXPECT_EQ(config.problem(), problem) << serial;
    }
    HandsetConfig config = HandsetConfig::defaults();
    // 126 printable characters is the largest serial still accepted.
    config.usbSerial = std::string(126, 'S');
    EXPECT_EQ(config.problem(), "");
}

class HandsetStateFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flash is 4 regions of 4K, which is 0x4000 bytes; both pauses are set to the test's
        // short values so that booting does not wait long.
        dir.write("handset.ini", "[flash]\nregions = 4x4K\n[protocol]\nbootstrap_pause_ms = " +
                                     std::to_string(kQuickBootstrapPause.count()) +
                                     "\ndownloader_pause_ms = " + std::to_string(kQuickDownloaderPause.count()) + "\n");
    }

    // Fails the test when the folder reports a problem, but still returns whatever was built,
    // which may be null; callers that go on to use it assert first.
    std::shared_ptr<HandsetModel> open()
    {
        std::string problem;
        auto handset = makeHandsetFromStateFolder(dir.path(), problem);
        EXPECT_EQ(problem, "");
        return handset;
    }

    TempDir dir;
};

TEST_F(HandsetStateFolderTest, FreshFolderGetsAnErasedFlashFile)
{
    auto handset = open();
    ASSERT_TRUE(handset);
    // A new folder gets flash.bin at the full 0x4000 bytes, every byte 0xFF, the erased value.
    EXPECT_EQ(readFileBytes(dir.path() / "flash.bin"), std::vector<std::uint8_t>(0x4000, 0xFF));
}

// Returns 0 when stat fails. An unchanged inode shows that flash.bin was changed in place rather
// than replaced by a new file.
std::uint64_t inodeOf(const std::filesystem::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The flash is flash.bin itself, mapped: the file is changed in place as the handset programs
// it, never rewritten; NAND images are written as their packets arrive.
TEST_F(HandsetStateFolderTest, SessionIsWrittenBackAtUnplugAndReloaded)
{
    const auto data = bytePattern(0x1000, 7);
    {
        auto handset = open();
        const std::uint64_t flashFile = inodeOf(dir.path() / "flash.bin");
        HandsetDriver driver(*handset);
        driver.boot();
        ASSERT_EQ(driver.writeSector(0x1000, data), STATUS_OK);
        // The byte is already in the file mid-session because the file itself is mapped as the
        // flash.
        EXPECT_EQ(readFileBytes(dir.path() / "flash.bin")[0x1000 + 5], data[5]) << "in the file before any unplug";
        EXPECT_EQ(inodeOf(dir.path() / "flash.bin"), flashFile);
        // These two parameter packets are the ones eeprom.txt holds after the unplug, at 0x2024
        // and 0x4012.
        ASSERT_EQ(driver.packet(CMD_PARAM_DATA,
                                std::vector<std::uint8_t>{0x0E, 0x07, 0x24, 0x20, 0x01, 0x00, 0x00, 0x07, 0x0B}),
                  STATUS_OK);
        ASSERT_EQ(driver.packet(CMD_PARAM_DATA, std::vector<std::uint8_t>{0x0E, 0x06, 0x12, 0x40, 0x00, 0x00, 0x00,
                                                                          0x0E ^ 0x06 ^ 0x12 ^ 0x40}),
                  STATUS_OK);
        // The first NAND_INIT opens nand-0.bin.part; the second one at the following INIT finishes
        // it and opens the next image, which is why nand-1.bin exists after the unplug even though
        // no data was sent to it.
        ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
        ASSERT_EQ(driver.packet(CMD_NAND_DATA, data), STATUS_OK);
        EXPECT_EQ(readFileBytes(dir.path() / "nand-0.bin.part"), data) << "on disk as it arrives";
        ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
        // unplug saves the session's state into the folder; lastSaveProblem is empty when every
        // file was written.
        handset->unplug(driver.session());
        EXPECT_EQ(handset->lastSaveProblem(), "");
        EXPECT_EQ(inodeOf(dir.path() / "flash.bin"), flashFile);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "nand-0.bin.part"));
    }
    const auto flash = readFileBytes(dir.path() / "flash.bin");
    ASSERT_EQ(flash.size(), 0x4000u);
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 0x1000, flash.begin() + 0x2000), data);
    EXPECT_EQ(readFileText(dir.path() / "eeprom.txt"), "0x2024 07\n0x4012\n");
    EXPECT_EQ(readFileBytes(dir.path() / "nand-0.bin"), data);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "nand-1.bin"));
    const std::string json = readFileText(dir.path() / "session.json");
    // Each key is looked for as a plain substring, so the exact spacing of "key": value and the
    // order inside "commands" are part of what is checked.
    for (const char* key :
         {"\"controlRequests\": ", "\"bytesOut\": ", "\"bytesIn\": ", "\"sectorsRead\": 1", "\"sectorsProgrammed\": 1",
          "\"sectorsErased\": 0", "\"parametersStored\": 2",
          "\"commands\": {\"6\": 1, \"8\": 1, \"9\": 1, \"15\": 2, \"16\": 1, \"17\": 2}", "\"violations\": []"})
        EXPECT_NE(json.find(key), std::string::npos) << key;

    // Opening the folder again loads the flash from flash.bin and the parameters from eeprom.txt.
    auto again = open();
    EXPECT_EQ(again->flash(0x1000, 0x1000), data);
    EXPECT_EQ(again->parameters().at(0x2024), std::vector<std::uint8_t>{0x07});
    HandsetDriver driver(*again);
    driver.boot();
    again->unplug(driver.session());
    // This session sent no NAND data, so the images left by the earlier session are removed at its
    // unplug, while eeprom.txt keeps its contents.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nand-0.bin")) << "NAND images are those of the last session";
    EXPECT_EQ(readFileText(dir.path() / "eeprom.txt"), "0x2024 07\n0x4012\n");
}

// A state file that cannot be replaced (a folder stands in its place) is a save problem, and
// the copy written beside it goes again.
TEST_F(HandsetStateFolderTest, AStateFileThatCannotBeReplacedLeavesNoCopyBehind)
{
    auto handset = open();
    ASSERT_TRUE(handset);
    // A non-empty folder named session.json means the saved file cannot take its place.
    std::filesystem::create_directories(dir.path() / "session.json" / "inside");
    HandsetDriver driver(*handset);
    driver.boot();
    handset->unplug(driver.session());

    EXPECT_NE(handset->lastSaveProblem(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "session.json.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "session.json" / "inside"));
}

// Bytes are only stored where they change: a session that erases erased bytes and programs
// bytes that clear no bit (as a re-flash of the same image does) leaves flash.bin untouched,
// and one that changes a byte does not.
TEST_F(HandsetStateFolderTest, ASessionThatChangesNoByteLeavesTheFlashFileUntouched)
{
    const auto file = dir.path() / "flash.bin";
    // Each call is a full session: open the folder, boot, write one sector, unplug, then check
    // that the save succeeded.
    const auto session = [&](std::uint32_t sector, std::vector<std::uint8_t> bytes) {
        auto handset = open();
        HandsetDriver driver(*handset);
        driver.boot();
        ASSERT_EQ(driver.writeSector(sector, bytes), STATUS_OK);
        handset->unplug(driver.session());
        EXPECT_EQ(handset->lastSaveProblem(), "");
    };
    // Opening and at once dropping the model leaves an erased flash.bin to start from.
    open().reset(); // creates flash.bin
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Moving the modification time an hour back means any write to the file is sure to change it.
    std::filesystem::last_write_time(file, past);
    // All 0xFF over erased bytes clears no bit, so nothing is stored.
    session(0x2000, std::vector<std::uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(std::filesystem::last_write_time(file), past);
    // The pattern clears bits, so this time the file is written.
    session(0x2000, bytePattern(0x10, 5));
    EXPECT_NE(std::filesystem::last_write_time(file), past);
    EXPECT_EQ(readFileBytes(file)[0x2003], bytePattern(0x10, 5)[3]);
}

// A flash.bin of another size (the geometry changed) keeps what fits; the rest is erased.
TEST_F(HandsetStateFolderTest, AFlashFileOfAnotherSizeKeepsWhatFits)
{
    // One size is smaller and one larger than the 0x4000-byte geometry; kept is whichever is less,
    // 0x2000 or 0x4000.
    for (const std::size_t size : {std::size_t{0x2000}, std::size_t{0x6000}}) {
        SCOPED_TRACE(size);
        const auto old = bytePattern(size, 9);
        dir.write("flash.bin", old);
        auto handset = open();
        ASSERT_TRUE(handset);
        const std::size_t kept = std::min<std::size_t>(size, 0x4000);
        std::vector<std::uint8_t> expected(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(kept));
        expected.resize(0x4000, 0xFF);
        EXPECT_EQ(handset->flash(0, 0x4000), expected);
        // Once the model is released, flash.bin has exactly 0x4000 bytes: a short file is padded
        // with 0xFF and a long one is cut.
        handset.reset();
        EXPECT_EQ(readFileBytes(dir.path() / "flash.bin"), expected);
    }
}

TEST_F(HandsetStateFolderTest, ViolationsOfTheSessionAreListedInSessionJson)
{
    auto handset = open();
    HandsetDriver driver(*handset);
    driver.boot();
    // Both commands are refused and each adds one violation entry; the whole JSON layout, newlines
    // and indent included, is matched.
    EXPECT_EQ(driver.command(CMD_FMS_INIT, 0, 0), HandsetModel::kFailed);
    EXPECT_EQ(driver.command(CMD_FLASH_INFO, 0, 0, 3), HandsetModel::kFailed);
    handset->unplug(driver.session());
    const std::string json = readFileText(dir.path() / "session.json");
    EXPECT_NE(json.find("\"violations\": [\n"
                        "    \"byte-9: transfer 3 (command 18): [9]=00, code 18 wants 1\",\n"
                        "    \"unused-word: transfer 4 (command 1): [16..19]=03 00 00 00\"\n"
                        "  ]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"refusals\": 2"), std::string::npos) << json;
}

TEST_F(HandsetStateFolderTest, BadConfigurationIsReportedNotSimulated)
{
    // "stall" is not a key of [faults]; the key there is stall_command.
    dir.write("handset.ini", "[faults]\nstall = 1\n");
    std::string problem;
    // A bad handset.ini makes the folder give no handset at all, and the parser's message is
    // passed back through problem.
    EXPECT_EQ(makeHandsetFromStateFolder(dir.path(), problem), nullptr);
    EXPECT_EQ(problem, "handset.ini line 2: unknown key stall in [faults]");
}

TEST(HandsetEepromText, ReadsBackWhatItWritesAndSkipsBadLines)
{
    // The lines skipped are "rubbish", the address 0x10000 and the one-digit byte in "0x0001 1";
    // "0x0002" with no bytes is kept, and toText lists addresses in ascending order.
    const auto store = EepromStore::fromText("0x4012 01 A0\nrubbish\n0x2024 07\n0x10000 01\n0x0001 1\n0x0002\n");
    EXPECT_EQ(store.toText(), "0x0002\n0x2024 07\n0x4012 01 A0\n");
}

} // namespace
} // namespace quor::test
