/*
 * Tests the customization-file step and the FDI-image step against a rig whose handset reports
 * fixed CUSTOM and JAVA areas of 256 bytes. Behind the handset is a NOR of 64-byte sectors read
 * back in whole-sector pieces. Each test writes files into the rig's folder, starts a job listing
 * them, and runs one step. It then checks the status texts, the bytes that landed in the NOR, the
 * area codes queried and the packets sent. Failure cases also check where the step stops. Several
 * tests confirm that the converted temporary file never outlives the step, however the step ends.
 */
#include "images/CustomizationDownload.h"

#include "StepRig.h"
#include "base/ByteOrder.h"
#include "images/CustomizationFile.h"
#include "images/FdiDownload.h"
#include "link/Protocol.h"
#include "support/jobs/PackedImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace quor::test {
namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t kCustomStart = 0x00200000;
constexpr std::uint32_t kJavaStart = 0x00300000;
constexpr std::uint32_t kAreaSize = 256;
constexpr std::uint32_t kFlashSize = 0x02000000; // the FDI images sit in the upper half

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// This is the eight bytes the conversion puts at the start of an area: signatureWord(0), then the
// area start plus 4.
std::vector<std::uint8_t> convertedHeader(std::uint32_t areaStart)
{
    std::vector<std::uint8_t> bytes(8);
    writeLe32(bytes, 0, signatureWord(0));
    writeLe32(bytes, 4, areaStart + 4);
    return bytes;
}

// This is one converted record: a 16-byte header whose first word is the payload length plus 16
// and whose third word is the payload length, followed by the payload.
std::vector<std::uint8_t> convertedRecord(const std::string& payload)
{
    std::vector<std::uint8_t> bytes(16);
    const auto n = static_cast<std::uint32_t>(payload.size());
    writeLe32(bytes, 0, n + 16);
    writeLe32(bytes, 4, 0xFFFFFFFF);
    writeLe32(bytes, 8, n);
    writeLe32(bytes, 12, 0xFFFFFFF0);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// This is a record in the source format: "FRED", a little-endian payload length, then the payload.
// For example, record("abc") is 11 bytes.
std::string record(const std::string& payload)
{
    std::string bytes = "FRED";
    std::array<std::uint8_t, 4> n{};
    writeLe32(n, 0, static_cast<std::uint32_t>(payload.size()));
    bytes.append(n.begin(), n.end());
    return bytes + payload;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The converted name carries the Linux thread id, so it is only predictable from the thread that
// does the conversion.
std::string convertedName(const std::string& name)
{
    return name + ".flash.thread" + std::to_string(gettid());
}

// A handset with a CUSTOM and a JAVA area of 256 bytes over a NOR of 64-byte sectors.
struct CustomizationRig : StepRig {
    // A piece size equal to the sector size makes every sector read back in one piece.
    SimpleNor nor{64, 64};
    std::uint8_t areaStatus = STATUS_OK;
    std::uint8_t dataStatus = STATUS_OK;

    CustomizationRig()
    {
        flash->flashRomSize = kFlashSize;
        handset.onPacket([this](const SentPacket& packet) -> std::uint8_t {
            if (packet.code == CMD_AREA_INFO) {
                if (areaStatus == STATUS_OK)
                    handset.respondArea(packet.byte9 == 6 ? kJavaStart : kCustomStart, kAreaSize);
                return areaStatus;
            }
            // dataStatus only affects flash data packets. Sector selects and reads still reach the
            // NOR.
            if (packet.code == CMD_FLASH_DATA && dataStatus != STATUS_OK)
                return dataStatus;
            return nor.answer(handset, packet);
        });
    }

    JobRun& startWith(std::vector<std::string> cusFiles)
    {
        JobOptions options;
        options.cusFiles = std::move(cusFiles);
        return start(options);
    }

    std::vector<std::string> filesLeft() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(CustomizationSteps, EachStepTakesItsOwnNamesOfTheList)
{
    CustomizationRig rig;
    rig.dir.write("a.cus", "WCUSCUST" + record("abc"));
    const auto fdi = imageBytes(100, 6);
    rig.dir.write("cus.fdi", fdi);
    JobRun& job = rig.startWith({"a.cus", "cus.fdi"});

    ASSERT_TRUE(downloadCustomizationFiles(job));
    EXPECT_THAT(rig.window.statuses(),
                ElementsAre("Initialize customization files download...", "Initializing a.cus...",
                            "Downloading a.cus...", "a.cus downloaded successfully"));
    // The converted file is 8 + 16 + 3 = 27 bytes, so the other 37 bytes of the first sector must
    // stay erased.
    const auto converted = joined(convertedHeader(kCustomStart), convertedRecord("abc"));
    EXPECT_EQ(rig.nor.read(kCustomStart, 64),
              joined(converted, std::vector<std::uint8_t>(64 - converted.size(), 0xFF)));
    // Only one area query is made across both steps, because the FDI step addresses its image
    // without asking the handset.
    EXPECT_THAT(rig.handset.packetsWithCode(CMD_AREA_INFO), ::testing::SizeIs(1));
    EXPECT_THAT(rig.filesLeft(), ElementsAre("a.cus", "cus.fdi")) << "the converted file is removed";

    const std::size_t before = rig.window.statuses().size();
    ASSERT_TRUE(downloadFdiImages(job));
    const auto statuses = rig.window.statuses();
    EXPECT_THAT(std::vector(statuses.begin() + static_cast<std::ptrdiff_t>(before), statuses.end()),
                ElementsAre("Downloading cus.fdi ...", "cus.fdi is downloaded successfully"));
    EXPECT_EQ(rig.nor.read(0x01000000, 100), fdi);
    EXPECT_THAT(rig.handset.packetsWithCode(CMD_AREA_INFO), ::testing::SizeIs(1));
}

TEST(CustomizationSteps, EachKindGoesToItsArea)
{
    const std::string fred = record("xyz") + record("");
    struct Case {
        const char* what;
        std::string file;
        std::uint8_t area;
        std::vector<std::uint8_t> flash;
    };
    const std::vector<Case> cases = {
        {"WCUS CUST, converted", "WCUSCUST" + record("hello"), 5,
         joined(convertedHeader(kCustomStart), convertedRecord("hello"))},
        {"WCUS JAVA, converted", "WCUSJAVA" + record("hi") + record("there"), 6,
         joined(joined(convertedHeader(kJavaStart), convertedRecord("hi")), convertedRecord("there"))},
        {"FRED, unchanged", fred, 5, bytesOf(fred)},
        {"WCUS CUST alone", "WCUSCUST", 5, convertedHeader(kCustomStart)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomizationRig rig;
        rig.dir.write("k.cus", c.file);
        ASSERT_TRUE(downloadCustomizationFiles(rig.startWith({"k.cus"})));
        // The area code sent (5 or 6) is the one the file's kind selects.
        EXPECT_EQ(rig.handset.packetsWithCode(CMD_AREA_INFO).at(0).byte9, c.area);
        const std::uint32_t start = c.area == 6 ? kJavaStart : kCustomStart;
        EXPECT_EQ(rig.nor.read(start, c.flash.size()), c.flash);
        // The progress bar is left at 0 after each download.
        EXPECT_EQ(rig.window.progress().back(), 0);
        EXPECT_THAT(rig.filesLeft(), ElementsAre("k.cus"));
    }
}

TEST(CustomizationSteps, CustomizationStepFailures)
{
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> file;
        std::string lastStatus;
        bool writes = false; // whether sector traffic took place
        std::uint8_t areaStatus = STATUS_OK;
        std::uint8_t dataStatus = STATUS_OK;
        std::uint32_t flashSize = kFlashSize;
    };
    // In the first failing case the source file is listed but never written.
    const std::vector<Case> cases = {
        {"missing", "m.cus", std::nullopt, "Fails to open m.cus"},
        {"area runs past the end of the flash", "e.cus", "WCUSCUST" + record("abc"), "Fails to download e.cus", false,
         STATUS_OK, STATUS_OK, kCustomStart + 16},
        {"unknown kind", "notes.txt", "just some notes", "Can't handle this type of file[notes.txt]"},
        {"too short to tell", "s.cus", "WCUS", "Can't handle this type of file[s.cus]"},
        {"upper-case .FDI is typed by content", "SYS.FDI", std::string(300, 'x'),
         "Can't handle this type of file[SYS.FDI]"},
        {"area query refused", "a.cus", "WCUSCUST", "Fails to download a.cus", false, 1},
        {"source longer than the area", "big.cus", "FRED" + std::string(352, 'z'), "Overflow(Area : 256, File : 356)"},
        {"converted file longer than the area", "c.cus", "WCUSCUST" + record(std::string(240, 'q')),
         "Overflow(Area : 256, File : 264)"},
        {"record claims more than the file", "r.cus", "WCUSCUST" + record("abc").substr(0, 10),
         "Can't go further because the convert process fails"},
        {"handset refuses the data", "w.cus", "WCUSCUST" + record("abc"), "Fails to download w.cus", true, STATUS_OK,
         15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomizationRig rig;
        rig.areaStatus = c.areaStatus;
        rig.dataStatus = c.dataStatus;
        rig.flash->flashRomSize = c.flashSize;
        if (c.file)
            rig.dir.write(c.name, *c.file);
        // "never.cus" does not exist. Because the last status still belongs to the first file, the
        // step must stop at the first failure.
        EXPECT_FALSE(downloadCustomizationFiles(rig.startWith({c.name, "never.cus"})));
        EXPECT_EQ(rig.window.lastStatus(), c.lastStatus);
        EXPECT_EQ(rig.handset.packetsWithCode(CMD_SECTOR_SELECT).empty(), !c.writes);
    }
}

TEST(CustomizationSteps, TheConvertedFileSitsBesideItsSourceWhileItIsOwned)
{
    CustomizationRig rig;
    rig.dir.write("w.cus", "WCUSCUST" + record("abc"));
    JobRun& job = rig.startWith({});
    {
        // The converted file exists only while the TemporaryFile that owns it is in scope.
        const TemporaryFile converted = convertCustomizationFile(job, "w.cus", kCustomStart);
        EXPECT_EQ(converted.fileName(), convertedName("w.cus"));
        EXPECT_THAT(rig.filesLeft(), ElementsAre("w.cus", convertedName("w.cus")));
    }
    EXPECT_THAT(rig.filesLeft(), ElementsAre("w.cus"));
}

// However the download of a converted file ends, the working folder holds what it held
// before: the converted file has one owner, and its going deletes the file.
TEST(CustomizationSteps, EveryEndingRemovesTheConvertedFile)
{
    enum class Ending { Fails, Aborts, Throws };
    struct Case {
        const char* what;
        std::string file;
        std::function<void(CustomizationRig&)> arrange;
        Ending ending;
    };
    // This wraps an action so it runs when the first flash data packet arrives. The count is 1
    // there because the handset records a packet before calling the reply. The wrapper replaces
    // the rig's reply, so areaStatus and dataStatus no longer apply.
    const auto onFirstData = [](std::function<void(CustomizationRig&)> act) {
        return [act](CustomizationRig& rig) {
            rig.handset.onPacket([&rig, act](const SentPacket& packet) {
                if (packet.code == CMD_FLASH_DATA && rig.handset.packetsWithCode(CMD_FLASH_DATA).size() == 1)
                    act(rig);
                if (packet.code == CMD_AREA_INFO) {
                    rig.handset.respondArea(kCustomStart, kAreaSize);
                    return STATUS_OK;
                }
                return rig.nor.answer(rig.handset, packet);
            });
        };
    };
    // The converted file is 8 + 16 + 100 = 124 bytes. That spans two 64-byte sectors, which leaves
    // a point between them where the step can be interrupted.
    const std::string twoSectors = "WCUSCUST" + record(std::string(100, 'p'));
    const std::vector<Case> cases = {
        {"handset refuses the data", "WCUSCUST" + record("abc"), [](CustomizationRig& rig) { rig.dataStatus = 16; },
         Ending::Fails},
        {"conversion fails half-way", "WCUSCUST" + record("abc") + "FRED", [](CustomizationRig&) {}, Ending::Fails},
        {"converted file longer than the area", "WCUSCUST" + record(std::string(240, 'q')), [](CustomizationRig&) {},
         Ending::Fails},
        {"abort between sectors", twoSectors, onFirstData([](CustomizationRig& rig) { rig.job->signalAbortRequest(); }),
         Ending::Aborts},
        {"stop between sectors", twoSectors, onFirstData([](CustomizationRig& rig) { rig.job->markStopped(); }),
         Ending::Aborts},
        {"unexpected exception", "WCUSCUST" + record("abc"),
         [](CustomizationRig& rig) {
             // The observer throws when the download status appears, so the exception escapes
             // mid-step from outside the download code.
             rig.window.setObserver([](const RecordedMessage& m) {
                 if (m.text == "Downloading w.cus...")
                     throw std::runtime_error("window broke");
             });
         },
         Ending::Throws},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomizationRig rig;
        rig.dir.write("w.cus", c.file);
        c.arrange(rig);
        JobRun& job = rig.startWith({"w.cus"});
        switch (c.ending) {
        case Ending::Fails:
            EXPECT_FALSE(downloadCustomizationFiles(job));
            break;
        case Ending::Aborts:
            // An abort request and a stop both surface as abort_exception.
            EXPECT_THROW(downloadCustomizationFiles(job), abort_exception);
            break;
        case Ending::Throws:
            EXPECT_THROW(downloadCustomizationFiles(job), std::runtime_error);
            break;
        }
        // Every ending leaves only the source file in the folder.
        EXPECT_THAT(rig.filesLeft(), ElementsAre("w.cus"));
    }
}

TEST(FdiStep, AddressesByLowerCasedNameAndOpensTheListedName)
{
    struct Case {
        std::string listed;
        std::uint32_t address;
        std::string doneText;
    };
    // The address is chosen from the lower-cased name: sys.fdi and mmi.fdi have fixed addresses,
    // and any other accepted name goes to 0x01000000.
    const std::vector<Case> cases = {
        {"SYS.FDI", 0x01600000, "sys.fdi is downloaded successfully"},
        {"Mmi.Fdi", 0x01A00000, "mmi.fdi is downloaded successfully"},
        {"my_cus.fdi", 0x01000000, "my_cus.fdi is downloaded successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        CustomizationRig rig;
        const auto image = imageBytes(150, 8);
        rig.dir.write(c.listed, image);
        // "a.CUS" is never written, yet the step succeeds, so the FDI step does not touch it.
        ASSERT_TRUE(downloadFdiImages(rig.startWith({"a.CUS", c.listed})));
        EXPECT_EQ(rig.nor.read(c.address, image.size()), image);
        EXPECT_EQ(rig.window.lastStatus(), c.doneText);
        EXPECT_EQ(rig.window.progress().back(), 0);
    }
}

TEST(FdiStep, Failures)
{
    struct Case {
        std::string name;
        std::optional<std::vector<std::uint8_t>> file;
        std::string lastStatus;
        std::uint8_t dataStatus = STATUS_OK;
    };
    const std::vector<Case> cases = {
        {"other.fdi", imageBytes(10), "Invalid FDI file name"},
        {"sys.fdi", std::vector<std::uint8_t>{}, "Fails to open FDI image file"},
        {"mmi.fdi", std::nullopt, "Fails to open FDI image file"},
        {"cus.fdi", imageBytes(10), "Fails To download cus.fdi", 15},
        {"mmi.fdi", std::vector<std::uint8_t>(kFlashSize - 0x01A00000 + 1), "Fails To download mmi.fdi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomizationRig rig;
        rig.dataStatus = c.dataStatus;
        if (c.file)
            rig.dir.write(c.name, *c.file);
        EXPECT_FALSE(downloadFdiImages(rig.startWith({c.name, "sys.fdi"})));
        EXPECT_EQ(rig.window.lastStatus(), c.lastStatus);
        // Only the refused-data case sends packets. Every other failure, including the oversized
        // image, is caught before any transfer.
        EXPECT_EQ(rig.handset.packets().empty(), c.dataStatus == STATUS_OK);
    }
}

} // namespace
} // namespace quor::test
