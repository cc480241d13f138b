#include "params/ParamDefinition.h"

#include <array>
#include <cstddef>

namespace quor {

namespace {

// A group of different elements written out `Times` times: descriptors advance one by one,
// so a repeated group is spelt out in full.
template <std::size_t Times, std::size_t N>
constexpr std::array<ElementDescriptor, Times * N> repeatGroup(const std::array<ElementDescriptor, N>& group)
{
    std::array<ElementDescriptor, Times * N> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = group[i % N];
    return all;
}

constexpr std::array<ElementDescriptor, 1> kVersHard{{{"VersHard", "%c", repeatedElement(4)}}};
constexpr std::array<ElementDescriptor, 1> kVersSoft{{{"VersSoft", "%c", repeatedElement(4)}}};
constexpr std::array<ElementDescriptor, 1> kDesKey{{{"DesKey", "%c", repeatedElement(9)}}};
constexpr std::array<ElementDescriptor, 1> kAntennaGain{{{"AntennaGain", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kE2pChkSumWritten{{{"E2pChkSumWritten", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kE2pChkSum{{{"E2pChkSum", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kL1cNbWakeFrame{{{"L1cNbWakeFrame", "%lx", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kL1cNbSleepFrame{{{"L1cNbSleepFrame", "%lx", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kL1cNbTxFrame{{{"L1cNbTxFrame", "%lx", ELEMENT_NEXT}}};
constexpr auto kEParamPwRamp = repeatGroup<5>(std::array<ElementDescriptor, 6>{{
    {"PowerMin", "%u", ELEMENT_NEXT},
    {"PowerMax", "%u", ELEMENT_NEXT},
    {"DebNMin", "%d", ELEMENT_NEXT},
    {"DebCourbe", "%d", ELEMENT_NEXT},
    {"Pad1", "%d", ELEMENT_NEXT},
    {"Pad2", "%d", ELEMENT_NEXT},
}});
constexpr std::array<ElementDescriptor, 9> kNewEParamPwRamp{{
    {"TxEnStop(G11):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G12):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G13):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G14):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G15):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G16):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G17):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G18):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G19):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
}};
constexpr std::array<ElementDescriptor, 1> kRr_ScanMode{{{"rr_ScanMode", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kV24_NominalMode{{{"v24_NominalMode", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kV24_Framing{{{"v24_Framing", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kFoiOffset{{{"FoiOffset", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kThinDacSum{{{"ThinDacSum", "%lu", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kRoughDacOffset{{{"RoughDacOffset", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kNbThinDacValue{{{"NbThinDacValue", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kV24_Speed{{{"v24_Speed", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kV24_Options{{{"v24_Options", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTp_Mr{{{"Tp_Mr", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kCap_mem{{{"Cap_mem", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kThinDacValue{{{"ThinDacValue", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kRoughDacValue{{{"RoughDacValue", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kV24_SerialOn{{{"v24_SerialOn", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kPwrVsAgcSlope{{{"PwrVsAgcSlope", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kAgcVsPwrSlope{{{"AgcVsPwrSlope", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kVoltageOrder{{{"VoltageOrder", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kBoardGain{{{"BoardGain", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTxPwrRampNbPts{{{"TxPwrRampNbPts", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kHardCapability{{{"HardCapability", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kPowerMinBase{{{"PowerMinBase", "%u", ELEMENT_NEXT}}};
constexpr auto kParamPwRamp = repeatGroup<11>(std::array<ElementDescriptor, 6>{{
    {"PowerMin", "%u", ELEMENT_NEXT},
    {"PowerMax", "%u", ELEMENT_NEXT},
    {"DebNMin", "%d", ELEMENT_NEXT},
    {"DebCourbe", "%d", ELEMENT_NEXT},
    {"Pad1", "%d", ELEMENT_NEXT},
    {"Pad2", "%d", ELEMENT_NEXT},
}});
constexpr std::array<ElementDescriptor, 22> kNewParamPwRamp{{
    {"TxEnStop(D0):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D1):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D2):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D3):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D4):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D5):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D6):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D7):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D8):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D9):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D10):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D11):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D12):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D13):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D14):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(D15):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G5):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G6):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G7):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G8):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G9):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
    {"TxEnStop(G10):4 TxEnStart:4 DebCourbe:4 PowerMax:12 PowerMin:8", "%lx", ELEMENT_BIT_FIELDS},
}};
constexpr std::array<ElementDescriptor, 2> kRtkMbxState{{
    {"Mbx 1", "%lu", ELEMENT_NEXT},
    {"Mbx 2", "%lu", ELEMENT_NEXT},
}};
constexpr std::array<ElementDescriptor, 1> kRtkTaskState{{{"RtkTaskState", "%lu", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 24> kDiagState{{
    {"L3RR", "%lu", ELEMENT_NEXT}, {"L3MM", "%lu", ELEMENT_NEXT}, {"L3CC", "%lu", ELEMENT_NEXT},
    {"L3SS", "%lu", ELEMENT_NEXT}, {"L3SM", "%lu", ELEMENT_NEXT}, {"L3UT", "%lu", ELEMENT_NEXT},
    {"LAPD", "%lu", ELEMENT_NEXT}, {"SCEN", "%lu", ELEMENT_NEXT}, {"E2P", "%lu", ELEMENT_NEXT},
    {"SIM", "%lu", ELEMENT_NEXT},  {"HAP", "%lu", ELEMENT_NEXT},  {"KID", "%lu", ELEMENT_NEXT},
    {"KIT", "%lu", ELEMENT_NEXT},  {"KAC", "%lu", ELEMENT_NEXT},  {"MMI", "%lu", ELEMENT_NEXT},
    {"SPV", "%lu", ELEMENT_NEXT},  {"MSR", "%lu", ELEMENT_NEXT},  {"HTM", "%lu", ELEMENT_NEXT},
    {"HAC", "%lu", ELEMENT_NEXT},  {"UTC", "%lu", ELEMENT_NEXT},  {"SEQ", "%lu", ELEMENT_NEXT},
    {"L1C", "%lu", ELEMENT_NEXT},  {"HWL", "%lu", ELEMENT_NEXT},  {"RTK", "%lu", ELEMENT_NEXT},
}};
constexpr std::array<ElementDescriptor, 1> kRxSPErrorTres{{{"Speech Thr", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kFacchTres{{{"Facch Thr", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kE2pTstPattern{{{"E2p Tst pattern", "%x", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kToiDrift{{{"ToiDrift", "%lu", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 14> kProdNumber{{
    {"Year", "%u", ELEMENT_NEXT},
    {"ModuleNumber", "%u", ELEMENT_NEXT},
    {"Ident", "%d", ELEMENT_NEXT},
    {"Week", "%d", ELEMENT_NEXT},
    {"BenchElectNumber", "%d", ELEMENT_NEXT},
    {"BenchElectResult", "%d", ELEMENT_NEXT},
    {"BenchElectError", "%d", ELEMENT_NEXT},
    {"BenchRfNumber", "%d", ELEMENT_NEXT},
    {"BenchRfResult", "%d", ELEMENT_NEXT},
    {"BenchRfError", "%d", ELEMENT_NEXT},
    {"ModuleInfo", "%d", ELEMENT_NEXT},
    {"Spare1", "%d", ELEMENT_NEXT},
    {"Spare2", "%d", ELEMENT_NEXT},
    {"Spare3", "%d", ELEMENT_NEXT},
}};
constexpr std::array<ElementDescriptor, 1> kTaOffset{{{"TaOffset", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kPwrFreqOffset{{{"PwrFreqOffset", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kFreq1Thres{{{"FreqThres", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kFreq2Thres{{{"FreqThres", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTxEn1Start{{{"TxEnStart", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTxEn1Stop{{{"TxEnStop", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTxEn2Start{{{"TxEnStart", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTxEn2Stop{{{"TxEnStop", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kMonoBand{{{"MonoBand", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kMsCm3{{{"MsCm3", "%d", repeatedElement(5)}}};
constexpr std::array<ElementDescriptor, 1> kL1cNbDcPlgFrame{{{"L1cNbDcPlgFrame", "%lx", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kV24_ExtOptions{{{"v24_ExtOptions", "%lx", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kBoardGain2{{{"BoardGain2", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTaOffset2{{{"TaOffset2", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kBearerCfg{{{"BearerCfg", "%x", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kImei{{{"Imei", "%d", repeatedElement(9)}}};
constexpr std::array<ElementDescriptor, 1> kMsCm2{{{"MsCm2", "%d", repeatedElement(4)}}};
constexpr std::array<ElementDescriptor, 1> kSurprise{{{"Surprise", "%d", repeatedElement(9)}}};
constexpr std::array<ElementDescriptor, 1> kE2pNetMode{{{"E2pNetMode", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kImsi{{{"Imsi", "%d", repeatedElement(9)}}};
constexpr std::array<ElementDescriptor, 1> kRequiredPatches{{{"RequiredPatches", "%x", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kEnabledFtr{{{"EnabledFtr", "%lx", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kOnTime{{{"OnTime", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kUnanswCallCnt{{{"UnanswCallCnt", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kReportSs{{{"ReportSs", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmPdu{{{"SmPdu", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmVp{{{"SmVp", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmPid{{{"SmPid", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmDcs{{{"SmDcs", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kLastCallTime{{{"LastCallTime", "%lu", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kTotalCallTime{{{"TotalCallTime", "%lu", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmsCbStat{{{"SmsCbStat", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kLockPwd{{{"LockPwd", "%c", repeatedElement(9)}}};
constexpr std::array<ElementDescriptor, 1> kFuncPwd{{{"FuncPwd", "%c", repeatedElement(7)}}};
constexpr std::array<ElementDescriptor, 1> kModem2{{{"Modem2", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmsConvTab{{{"SmsConvTab", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kAtRetCode{{{"AtRetCode", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 17> kSettings{{
    {"Spare", "%d", ELEMENT_NEXT},
    {"EchoCancel", "%d", ELEMENT_NEXT},
    {"RingTone", "%d", ELEMENT_NEXT},
    {"KeyTone", "%d", ELEMENT_NEXT},
    {"SpkLevel", "%d", ELEMENT_NEXT},
    {"RingLevel", "%d", ELEMENT_NEXT},
    {"KeyLevel", "%d", ELEMENT_NEXT},
    {"MsgTone", "%d", ELEMENT_NEXT},
    {"AutoAnswer", "%d", ELEMENT_NEXT},
    {"MicGain", "%d", ELEMENT_NEXT},
    {"DigitalGain", "%d", ELEMENT_NEXT},
    {"SpeakerOut", "%d", ELEMENT_NEXT},
    {"MicIn", "%d", ELEMENT_NEXT},
    {"SpkMax", "%d", ELEMENT_NEXT},
    {"SideTone", "%d", ELEMENT_NEXT},
    {"SpkMin", "%d", ELEMENT_NEXT},
    {"Status", "%lu", ELEMENT_NEXT},
}};
constexpr std::array<ElementDescriptor, 1> kLanguage{{{"Language", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kModem{{{"Modem", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kReport{{{"Report", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kNewMsgInd{{{"NewMsgInd", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kGreeting{{{"Greeting", "%c", repeatedElement(49)}}};
constexpr std::array<ElementDescriptor, 1> kE2pLnd{{{"E2pLnd", "%d", repeatedElement(11)}}};
constexpr std::array<ElementDescriptor, 1> kAdrSC{{{"AdrSC", "%d", repeatedElement(12)}}};
constexpr std::array<ElementDescriptor, 1> kLndStack{{{"LndStack", "%d", repeatedElement(120)}}};
constexpr std::array<ElementDescriptor, 1> kBattLev1{{{"BattLev", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kBattLev2{{{"BattLev", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kBattLev3{{{"BattLev", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kVoiceMail{{{"VoiceMail", "%c", repeatedElement(12)}}};
constexpr std::array<ElementDescriptor, 1> kMissedIndex{{{"MissedIndex", "%d", repeatedElement(10)}}};
constexpr std::array<ElementDescriptor, 1> kMissedCalls{{{"MissedCalls", "%d", repeatedElement(120)}}};
constexpr std::array<ElementDescriptor, 1> kNckPwd{{{"NckPwd", "%c", repeatedElement(8)}}};
constexpr std::array<ElementDescriptor, 1> kSckPwd{{{"SckPwd", "%c", repeatedElement(8)}}};
constexpr std::array<ElementDescriptor, 1> kSrckPwd{{{"SrckPwd", "%c", repeatedElement(8)}}};
constexpr std::array<ElementDescriptor, 1> kNetStr{{{"NetStr", "%d", repeatedElement(3)}}};
constexpr std::array<ElementDescriptor, 1> kSbNetStr{{{"SbNetStr", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kNetAttempt{{{"NetAttempt", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kIdxBattTrc{{{"IdxBattTrc", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kBatteryTrace{{{"BatteryTrace", "%x", repeatedElement(64)}}};
constexpr std::array<ElementDescriptor, 1> kAoCCcm{{{"AoCCcm", "%d", repeatedElement(3)}}};
constexpr std::array<ElementDescriptor, 1> kLastCallParty{{{"LastCallParty", "%d", repeatedElement(12)}}};
constexpr std::array<ElementDescriptor, 1> kContrast{{{"Contrast", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kSmFo{{{"SmFo", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kCugInfo{{{"CugInfo", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kCugIndex{{{"CugIndex", "%u", repeatedElement(10)}}};
constexpr std::array<ElementDescriptor, 1> kProdTestRes{{{"ProdTestRes", "%lx", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kAtWind{{{"AtWind", "%x", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kEchoCanTaps{{{"EchoCanTaps", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kEchoCanConvTh{{{"EchoCanConvTh", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kEchoCanDbtS{{{"EchoCanDbtS", "%d", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kEchoCanFarS{{{"EchoCanFarS", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kEchoCanDelay{{{"EchoCanDelay", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kNbErrorStored{{{"NbErrorStored", "%u", ELEMENT_NEXT}}};
constexpr std::array<ElementDescriptor, 1> kFirstErrorStored{{{"FirstErrorStored", "%lu", ELEMENT_NEXT}}};

constexpr std::array<ParamDefinition, 117> kDefinitions{{
    {"VersHard", 0x2000, 4, 4, kVersHard},
    {"VersSoft", 0x2001, 4, 4, kVersSoft},
    {"DesKey", 0x2002, 9, 9, kDesKey},
    {"AntennaGain", 0x2045, 1, 1, kAntennaGain},
    {"E2pChkSumWritten", 0x203F, 1, 1, kE2pChkSumWritten},
    {"E2pChkSum", 0x2040, 1, 1, kE2pChkSum},
    {"L1cNbWakeFrame", 0x2041, 4, 1, kL1cNbWakeFrame},
    {"L1cNbSleepFrame", 0x2042, 4, 1, kL1cNbSleepFrame},
    {"L1cNbTxFrame", 0x2043, 4, 1, kL1cNbTxFrame},
    {"EParamPwRamp", 0x203B, 40, 30, kEParamPwRamp},
    {"NewEParamPwRamp", 0x206E, 36, 9, kNewEParamPwRamp},
    {"rr_ScanMode", 0x2034, 1, 1, kRr_ScanMode},
    {"v24_NominalMode", 0x2033, 1, 1, kV24_NominalMode},
    {"v24_Framing", 0x204E, 1, 1, kV24_Framing},
    {"FoiOffset", 0x2061, 1, 1, kFoiOffset},
    {"ThinDacSum", 0x202C, 4, 1, kThinDacSum},
    {"RoughDacOffset", 0x2035, 1, 1, kRoughDacOffset},
    {"NbThinDacValue", 0x202B, 1, 1, kNbThinDacValue},
    {"v24_Speed", 0x2027, 1, 1, kV24_Speed},
    {"v24_Options", 0x2028, 1, 1, kV24_Options},
    {"Tp_Mr", 0x2003, 1, 1, kTp_Mr},
    {"Cap_mem", 0x2004, 1, 1, kCap_mem},
    {"ThinDacValue", 0x2005, 2, 1, kThinDacValue},
    {"RoughDacValue", 0x2006, 1, 1, kRoughDacValue},
    {"v24_SerialOn", 0x2026, 1, 1, kV24_SerialOn},
    {"PwrVsAgcSlope", 0x2007, 2, 1, kPwrVsAgcSlope},
    {"AgcVsPwrSlope", 0x2008, 2, 1, kAgcVsPwrSlope},
    {"VoltageOrder", 0x2009, 1, 1, kVoltageOrder},
    {"BoardGain", 0x200A, 1, 1, kBoardGain},
    {"TxPwrRampNbPts", 0x200B, 1, 1, kTxPwrRampNbPts},
    {"HardCapability", 0x2062, 1, 1, kHardCapability},
    {"PowerMinBase", 0x206A, 2, 1, kPowerMinBase},
    {"ParamPwRamp", 0x200C, 88, 66, kParamPwRamp},
    {"NewParamPwRamp", 0x206D, 88, 22, kNewParamPwRamp},
    {"RtkMbxState", 0x200D, 8, 2, kRtkMbxState},
    {"RtkTaskState", 0x200E, 4, 1, kRtkTaskState},
    {"DiagState", 0x200F, 96, 24, kDiagState},
    {"RxSPErrorTres", 0x2010, 1, 1, kRxSPErrorTres},
    {"FacchTres", 0x2011, 1, 1, kFacchTres},
    {"E2pTstPattern", 0x2012, 2, 1, kE2pTstPattern},
    {"ToiDrift", 0x204D, 4, 1, kToiDrift},
    {"ProdNumber", 0x204F, 16, 14, kProdNumber},
    {"TaOffset", 0x2051, 1, 1, kTaOffset},
    {"PwrFreqOffset", 0x2052, 1, 1, kPwrFreqOffset},
    {"Freq1Thres", 0x2053, 2, 1, kFreq1Thres},
    {"Freq2Thres", 0x2054, 2, 1, kFreq2Thres},
    {"TxEn1Start", 0x2055, 1, 1, kTxEn1Start},
    {"TxEn1Stop", 0x2056, 1, 1, kTxEn1Stop},
    {"TxEn2Start", 0x2057, 1, 1, kTxEn2Start},
    {"TxEn2Stop", 0x2058, 1, 1, kTxEn2Stop},
    {"MonoBand", 0x205B, 1, 1, kMonoBand},
    {"MsCm3", 0x205C, 5, 5, kMsCm3},
    {"L1cNbDcPlgFrame", 0x2060, 4, 1, kL1cNbDcPlgFrame},
    {"v24_ExtOptions", 0x2066, 4, 1, kV24_ExtOptions},
    {"BoardGain2", 0x206B, 1, 1, kBoardGain2},
    {"TaOffset2", 0x206C, 1, 1, kTaOffset2},
    {"BearerCfg", 0x2077, 2, 1, kBearerCfg},
    {"Imei", 0x2013, 9, 9, kImei},
    {"MsCm2", 0x2014, 4, 4, kMsCm2},
    {"Surprise", 0x2059, 9, 9, kSurprise},
    {"E2pNetMode", 0x2015, 1, 1, kE2pNetMode},
    {"Imsi", 0x2016, 9, 9, kImsi},
    {"RequiredPatches", 0x2076, 2, 1, kRequiredPatches},
    {"EnabledFtr", 0x2085, 4, 1, kEnabledFtr},
    {"OnTime", 0x2032, 2, 1, kOnTime},
    {"UnanswCallCnt", 0x2017, 1, 1, kUnanswCallCnt},
    {"ReportSs", 0x203E, 1, 1, kReportSs},
    {"SmPdu", 0x2037, 1, 1, kSmPdu},
    {"SmVp", 0x2038, 1, 1, kSmVp},
    {"SmPid", 0x2039, 1, 1, kSmPid},
    {"SmDcs", 0x203A, 1, 1, kSmDcs},
    {"LastCallTime", 0x2018, 4, 1, kLastCallTime},
    {"TotalCallTime", 0x2019, 4, 1, kTotalCallTime},
    {"SmsCbStat", 0x201A, 1, 1, kSmsCbStat},
    {"LockPwd", 0x201B, 9, 9, kLockPwd},
    {"FuncPwd", 0x201C, 7, 7, kFuncPwd},
    {"Modem2", 0x2044, 1, 1, kModem2},
    {"SmsConvTab", 0x204C, 1, 1, kSmsConvTab},
    {"AtRetCode", 0x205D, 1, 1, kAtRetCode},
    {"Settings", 0x201D, 20, 17, kSettings},
    {"Language", 0x201E, 1, 1, kLanguage},
    {"Modem", 0x2031, 1, 1, kModem},
    {"Report", 0x202D, 1, 1, kReport},
    {"NewMsgInd", 0x2036, 1, 1, kNewMsgInd},
    {"Greeting", 0x201F, 49, 49, kGreeting},
    {"E2pLnd", 0x2020, 11, 11, kE2pLnd},
    {"AdrSC", 0x2021, 12, 12, kAdrSC},
    {"LndStack", 0x2022, 120, 120, kLndStack},
    {"BattLev1", 0x2023, 1, 1, kBattLev1},
    {"BattLev2", 0x2024, 1, 1, kBattLev2},
    {"BattLev3", 0x2025, 1, 1, kBattLev3},
    {"VoiceMail", 0x202E, 12, 12, kVoiceMail},
    {"MissedIndex", 0x202F, 10, 10, kMissedIndex},
    {"MissedCalls", 0x2030, 120, 120, kMissedCalls},
    {"NckPwd", 0x2046, 8, 8, kNckPwd},
    {"SckPwd", 0x2047, 8, 8, kSckPwd},
    {"SrckPwd", 0x2048, 8, 8, kSrckPwd},
    {"NetStr", 0x2049, 3, 3, kNetStr},
    {"SbNetStr", 0x204A, 1, 1, kSbNetStr},
    {"NetAttempt", 0x204B, 1, 1, kNetAttempt},
    {"IdxBattTrc", 0x203C, 1, 1, kIdxBattTrc},
    {"BatteryTrace", 0x203D, 128, 64, kBatteryTrace},
    {"AoCCcm", 0x205A, 3, 3, kAoCCcm},
    {"LastCallParty", 0x2050, 12, 12, kLastCallParty},
    {"Contrast", 0x205E, 1, 1, kContrast},
    {"SmFo", 0x205F, 1, 1, kSmFo},
    {"CugInfo", 0x2063, 1, 1, kCugInfo},
    {"CugIndex", 0x2064, 2, 1, kCugIndex},
    {"ProdTestRes", 0x2065, 4, 1, kProdTestRes},
    {"AtWind", 0x206F, 2, 1, kAtWind},
    {"EchoCanTaps", 0x2070, 2, 1, kEchoCanTaps},
    {"EchoCanConvTh", 0x2071, 1, 1, kEchoCanConvTh},
    {"EchoCanDbtS", 0x2072, 1, 1, kEchoCanDbtS},
    {"EchoCanFarS", 0x2073, 2, 1, kEchoCanFarS},
    {"EchoCanDelay", 0x2074, 2, 1, kEchoCanDelay},
    {"NbErrorStored", 0x2029, 2, 1, kNbErrorStored},
    {"FirstErrorStored", 0x202A, 4, 1, kFirstErrorStored},
}};

} // namespace

std::span<const ParamDefinition> paramDefinitions()
{
    return kDefinitions;
}

} // namespace quor
