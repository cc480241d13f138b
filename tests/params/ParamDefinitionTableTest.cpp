/*
 * Tests the table of named parameter definitions and resolveTableEntry, which turns a name and a
 * list of integers into a record of data bytes or throws a dwl_exception carrying a message and a
 * numeric kind. The first test walks the whole built-in table. It checks each name and id, then
 * finds each row's data length by growing an all-zero value list until the row stops asking for
 * more. The second test checks encodings and errors for chosen rows. The third passes a hand-built
 * table with malformed descriptors.
 */
#include "params/DwlException.h"
#include "params/ParamDefinition.h"
#include "params/ParamPacketCollector.h"
#include "params/ParamResolution.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quor::test {
namespace {

// On success, bytes, id and length are filled and error stays empty with kind 0. On failure, only
// error and kind are set.
struct Outcome {
    std::string bytes; // hex of the data, when resolved
    std::string error = {};
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    std::uint64_t length = 0;
};

// Only dwl_exception is caught; any other exception escapes and fails the calling test.
Outcome resolve(std::span<const ParamDefinition> table, const std::string& name,
                const std::vector<std::int32_t>& values)
{
    ParamRecord record;
    Outcome outcome;
    try {
        resolveTableEntry(table, name, values, record);
    } catch (const dwl_exception& error) {
        outcome.error = error.what();
        outcome.kind = error.kind();
        return outcome;
    }
    outcome.bytes = ParamPacketCollector::hexLine(record.data());
    outcome.id = record.id();
    outcome.length = record.dataLength();
    return outcome;
}

// Resolves against the built-in table.
Outcome resolve(const std::string& name, const std::vector<std::int32_t>& values)
{
    return resolve(paramDefinitions(), name, values);
}

struct Row {
    const char* name;
    std::uint16_t id;
    // A negative value marks a row expected to end in the deprecated error.
    int dataBytes; // -1: the row always fails as deprecated
};

// The documented rows, in table order, with the data length a complete entry produces.
const std::vector<Row> kDocumentedRows = {
    {"VersHard", 0x2000, -1},
    {"VersSoft", 0x2001, -1},
    {"DesKey", 0x2002, -1},
    {"AntennaGain", 0x2045, 1},
    {"E2pChkSumWritten", 0x203F, 1},
    {"E2pChkSum", 0x2040, 1},
    {"L1cNbWakeFrame", 0x2041, 4},
    {"L1cNbSleepFrame", 0x2042, 4},
    {"L1cNbTxFrame", 0x2043, 4},
    {"EParamPwRamp", 0x203B, 40},
    {"NewEParamPwRamp", 0x206E, 36},
    {"rr_ScanMode", 0x2034, 1},
    {"v24_NominalMode", 0x2033, 1},
    {"v24_Framing", 0x204E, 1},
    {"FoiOffset", 0x2061, 1},
    {"ThinDacSum", 0x202C, 4},
    {"RoughDacOffset", 0x2035, 1},
    {"NbThinDacValue", 0x202B, 1},
    {"v24_Speed", 0x2027, 1},
    {"v24_Options", 0x2028, 1},
    {"Tp_Mr", 0x2003, 1},
    {"Cap_mem", 0x2004, 1},
    {"ThinDacValue", 0x2005, 2},
    {"RoughDacValue", 0x2006, 1},
    {"v24_SerialOn", 0x2026, 1},
    {"PwrVsAgcSlope", 0x2007, 2},
    {"AgcVsPwrSlope", 0x2008, 2},
    {"VoltageOrder", 0x2009, 1},
    {"BoardGain", 0x200A, 1},
    {"TxPwrRampNbPts", 0x200B, 1},
    {"HardCapability", 0x2062, 1},
    {"PowerMinBase", 0x206A, 2},
    {"ParamPwRamp", 0x200C, 88},
    {"NewParamPwRamp", 0x206D, 88},
    {"RtkMbxState", 0x200D, 8},
    {"RtkTaskState", 0x200E, 4},
    {"DiagState", 0x200F, 96},
    {"RxSPErrorTres", 0x2010, 1},
    {"FacchTres", 0x2011, 1},
    {"E2pTstPattern", 0x2012, 2},
    {"ToiDrift", 0x204D, 4},
    {"ProdNumber", 0x204F, 16},
    {"TaOffset", 0x2051, 1},
    {"PwrFreqOffset", 0x2052, 1},
    {"Freq1Thres", 0x2053, 2},
    {"Freq2Thres", 0x2054, 2},
    {"TxEn1Start", 0x2055, 1},
    {"TxEn1Stop", 0x2056, 1},
    {"TxEn2Start", 0x2057, 1},
    {"TxEn2Stop", 0x2058, 1},
    {"MonoBand", 0x205B, 1},
    {"MsCm3", 0x205C, 5},
    {"L1cNbDcPlgFrame", 0x2060, 4},
    {"v24_ExtOptions", 0x2066, 4},
    {"BoardGain2", 0x206B, 1},
    {"TaOffset2", 0x206C, 1},
    {"BearerCfg", 0x2077, 2},
    {"Imei", 0x2013, 9},
    {"MsCm2", 0x2014, 4},
    {"Surprise", 0x2059, 9},
    {"E2pNetMode", 0x2015, 1},
    {"Imsi", 0x2016, 9},
    {"RequiredPatches", 0x2076, 2},
    {"EnabledFtr", 0x2085, 4},
    {"OnTime", 0x2032, 2},
    {"UnanswCallCnt", 0x2017, 1},
    {"ReportSs", 0x203E, 1},
    {"SmPdu", 0x2037, 1},
    {"SmVp", 0x2038, 1},
    {"SmPid", 0x2039, 1},
    {"SmDcs", 0x203A, 1},
    {"LastCallTime", 0x2018, 4},
    {"TotalCallTime", 0x2019, 4},
    {"SmsCbStat", 0x201A, 1},
    {"LockPwd", 0x201B, -1},
    {"FuncPwd", 0x201C, -1},
    {"Modem2", 0x2044, 1},
    {"SmsConvTab", 0x204C, 1},
    {"AtRetCode", 0x205D, 1},
    {"Settings", 0x201D, 20},
    {"Language", 0x201E, 1},
    {"Modem", 0x2031, 1},
    {"Report", 0x202D, 1},
    {"NewMsgInd", 0x2036, 1},
    {"Greeting", 0x201F, -1},
    {"E2pLnd", 0x2020, 11},
    {"AdrSC", 0x2021, 12},
    {"LndStack", 0x2022, 120},
    {"BattLev1", 0x2023, 1},
    {"BattLev2", 0x2024, 1},
    {"BattLev3", 0x2025, 1},
    {"VoiceMail", 0x202E, -1},
    {"MissedIndex", 0x202F, 10},
    {"MissedCalls", 0x2030, 120},
    {"NckPwd", 0x2046, -1},
    {"SckPwd", 0x2047, -1},
    {"SrckPwd", 0x2048, -1},
    {"NetStr", 0x2049, 3},
    {"SbNetStr", 0x204A, 1},
    {"NetAttempt", 0x204B, 1},
    {"IdxBattTrc", 0x203C, 1},
    {"BatteryTrace", 0x203D, 128},
    {"AoCCcm", 0x205A, 3},
    {"LastCallParty", 0x2050, 12},
    {"Contrast", 0x205E, 1},
    {"SmFo", 0x205F, 1},
    {"CugInfo", 0x2063, 1},
    {"CugIndex", 0x2064, 20},
    {"ProdTestRes", 0x2065, 4},
    {"AtWind", 0x206F, 2},
    {"EchoCanTaps", 0x2070, 2},
    {"EchoCanConvTh", 0x2071, 1},
    {"EchoCanDbtS", 0x2072, 1},
    {"EchoCanFarS", 0x2073, 2},
    {"EchoCanDelay", 0x2074, 2},
    {"NbErrorStored", 0x2029, 2},
    {"FirstErrorStored", 0x202A, 4},
};

TEST(ParamDefinitionTable, RowsProduceTheirDocumentedDataLength)
{
    const auto table = paramDefinitions();
    // Asserted rather than expected, so a size mismatch stops the test before kDocumentedRows is
    // indexed past its end.
    ASSERT_EQ(table.size(), kDocumentedRows.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = kDocumentedRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(table[i].name, row.name);
        EXPECT_EQ(table[i].id, row.id);

        // The fewest values (all zero, which fits every element) that are not refused as
        // too few: exactly what a complete entry needs.
        std::vector<std::int32_t> values;
        Outcome outcome;
        // Starts with one zero and adds one at a time. For example, BattLev1 resolves at once with
        // {0}, while ParamPwRamp needs 66 values. The cap of 1000 ends the loop for a row that
        // never stops reporting too few values.
        do {
            values.push_back(0);
            outcome = resolve(row.name, values);
        } while (outcome.error == "Not enough data" && values.size() < 1000);

        // Deprecated rows report "Not enough data" until they have enough values, then fail as
        // deprecated with kind 2.
        if (row.dataBytes < 0) {
            EXPECT_EQ(outcome.error, "Deprecated function, convert to new format");
            EXPECT_EQ(outcome.kind, 2u);
            continue;
        }
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.id, row.id);
        EXPECT_EQ(outcome.length, static_cast<std::uint64_t>(row.dataBytes));
        // One value past the complete count must be refused, which shows the length found is
        // exact.
        values.push_back(0);
        EXPECT_EQ(resolve(row.name, values).error, "Too many elements");
    }
}

std::vector<std::int32_t> repeat(std::vector<std::int32_t> group, int times)
{
    std::vector<std::int32_t> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

// On success, bytes holds only the leading part of the data, compared as a prefix.
struct ResolveCase {
    const char* title;
    std::string name;
    std::vector<std::int32_t> values;
    std::string bytes; // leading hex of the data, when resolved
    std::string error = {};
    std::uint32_t kind = 0;
};

TEST(ParamDefinitionTable, ResolvesNamedParameters)
{
    // Worked encodings. ParamPwRamp takes 11 groups of two 2-byte values and four 1-byte values,
    // so 0x1234 becomes 34 12 and the total is 88 bytes. NewParamPwRamp packs five fields of 4, 4,
    // 4, 12 and 8 bits into a 32-bit word, first field highest: 1, 2, 3, 0x456, 0x78 give
    // 0x12345678, written as 78 56 34 12. CugIndex takes 10 two-byte values, 20 bytes in all.
    const std::vector<ResolveCase> cases = {
        {"one byte", "BattLev2", {3}, "03"},
        {"too many", "BoardGain", {1, 2}, "", "Too many elements", 8},
        {"none", "BoardGain", {}, "", "Not enough data", 8},
        {"case matters", "battlev2", {3}, "", "Unknown parameter battlev2", 5},
        {"deprecated", "VersHard", {1, 2, 3, 4}, "", "Deprecated function, convert to new format", 2},
        {"deprecated without values", "VersHard", {}, "", "Not enough data", 8},
        {"elements are unsigned", "BattLev1", {-1}, "", "Expecting unsigned value", 4},
        {"one-byte element range", "BattLev1", {256}, "", "u8 value overflow", 6},
        {"four-byte element takes any value", "ThinDacSum", {-1}, "FF FF FF FF"},
        {"group layout", "ParamPwRamp", repeat({0x1234, 0x5678, 1, 2, 3, 4}, 11), "34 12 78 56 01 02 03 04 34 12"},
        {"group short by one", "ParamPwRamp", std::vector<std::int32_t>(65, 0), "", "Not enough data", 8},
        {"list of elements", "RtkMbxState", {1, 0x01020304}, "01 00 00 00 04 03 02 01"},
        {"bit fields, first field highest", "NewParamPwRamp", repeat({1, 2, 3, 0x456, 0x78}, 22),
         "78 56 34 12 78 56 34 12"},
        {"bit fields, widest values", "NewEParamPwRamp", repeat({15, 15, 15, 4095, 255}, 9), "FF FF FF FF"},
        {"bit field value too wide", "NewParamPwRamp", repeat({0, 0, 0, 4096, 0}, 22), "", "Invalid bit field value",
         9},
        {"negative bit field value", "NewParamPwRamp", repeat({0, 0, -1, 0, 0}, 22), "", "Invalid bit field value", 9},
        {"bit fields short of a word", "NewParamPwRamp", std::vector<std::int32_t>(109, 0), "", "Not enough data", 8},
        {"repeat count beats the row count", "CugIndex", std::vector<std::int32_t>(10, 0x0102), "02 01 02 01"},
        {"two-byte repeated element", "BatteryTrace", std::vector<std::int32_t>(64, 0xABCD), "CD AB CD AB"},
    };
    // The prefix comparison takes as many characters as the expected bytes, so an empty
    // expectation matches any output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Outcome outcome = resolve(c.name, c.values);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.bytes.substr(0, c.bytes.size()), c.bytes);
    }
}

// The declaration reader's rules shown here: each bit field needs a width, the widths must fill
// the word exactly, blanks before a width are skipped, and a format must be a known one. "a: 4
// b:\t4" with 0xA and 0xB gives the single byte AB, with the first field high. RunsOut needs three
// elements but has one descriptor, and that is refused as an unknown type.
TEST(ParamDefinitionTable, BrokenDefinitionsFailCleanly)
{
    // Rows the built-in table does not have, to reach the checks of the declaration reader.
    static constexpr std::array<ElementDescriptor, 1> kNoWidth{{{"a:4 b: x:4", "%d", ELEMENT_BIT_FIELDS}}};
    static constexpr std::array<ElementDescriptor, 1> kTooWide{{{"a:4 b:8", "%d", ELEMENT_BIT_FIELDS}}};
    static constexpr std::array<ElementDescriptor, 1> kShort{{{"a:4 b:2", "%d", ELEMENT_BIT_FIELDS}}};
    static constexpr std::array<ElementDescriptor, 1> kBlankWidth{{{"a: 4 b:\t4", "%d", ELEMENT_BIT_FIELDS}}};
    static constexpr std::array<ElementDescriptor, 1> kOddFormat{{{"odd", "%q", ELEMENT_NEXT}}};
    static constexpr std::array<ElementDescriptor, 1> kShortFormat{{{"odd", "%", ELEMENT_NEXT}}};
    static constexpr std::array<ElementDescriptor, 1> kOneDescriptor{{{"one", "%d", ELEMENT_NEXT}}};
    static constexpr std::array<ParamDefinition, 7> kTable{{
        {"NoWidth", 1, 1, 1, kNoWidth},
        {"TooWide", 2, 1, 1, kTooWide},
        {"Short", 3, 1, 1, kShort},
        {"BlankWidth", 4, 1, 1, kBlankWidth},
        {"OddFormat", 5, 1, 1, kOddFormat},
        {"ShortFormat", 6, 1, 1, kShortFormat},
        {"RunsOut", 7, 3, 3, kOneDescriptor},
    }};
    const std::vector<ResolveCase> cases = {
        {"missing width", "NoWidth", {1, 2, 3}, "", "Missing bit field value", 9},
        {"fields wider than the word", "TooWide", {1, 2}, "", "Bit field overflow", 9},
        {"fields narrower than the word", "Short", {1, 2}, "", "Incorrect bit fields declaration", 9},
        {"a value per field", "Short", {1}, "", "Not enough data", 8},
        {"widths after blanks", "BlankWidth", {0xA, 0xB}, "AB"},
        {"unknown format", "OddFormat", {1}, "", "Unknown type, check definitions", 3},
        {"format too short", "ShortFormat", {1}, "", "Unknown type, check definitions", 3},
        {"more elements than descriptors", "RunsOut", {1, 2, 3}, "", "Unknown type, check definitions", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Outcome outcome = resolve(kTable, c.name, c.values);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.kind, c.kind);
        // Here the whole data is compared, so a success must produce exactly the bytes given.
        EXPECT_EQ(outcome.bytes, c.bytes);
    }
}

} // namespace
} // namespace quor::test
