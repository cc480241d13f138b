/*
 * Reads and writes the download settings as an INI file through one table, kEntries, which ties
 * each section and key to a DownloadSettings member and the kind of value it holds. loadSettings
 * and saveSettings walk that table and dispatch on each entry's kind with std::visit, so a key
 * added to the table is loaded, saved and listed by settingsKeys at once. A list is stored as a
 * count key followed by numbered item keys, and the newer fields are written only when set. A file
 * that cannot be read changes no member, so callers such as requestFromSettingsFile run
 * setDefaults first.
 */
#include "settings/DownloadSettings.h"

#include "base/HexNumber.h"
#include "base/PathUtil.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"

#include <algorithm>
#include <variant>

namespace quor {

namespace {

constexpr const char* kDownload = "Download";
constexpr const char* kAdvanced = "Advanced";

// A count in the file is outside input: far above any real list, low enough that a damaged
// file cannot make the load exhaust memory.
constexpr int kMaxListEntries = 10000;

// Each field holds a pointer to a member, so one table entry reads or writes that member of
// whichever DownloadSettings object it is given.
struct TextField {
    std::string DownloadSettings::*member;
};
struct FlagField {
    int DownloadSettings::*member;
};
struct HexField {
    std::uint32_t DownloadSettings::*member;
};
// A number newer than the file's other keys, off at 0: written only when set, so that a file
// saved with it off is the file the program always wrote. Negative values read as off.
struct NewerNumberField {
    int DownloadSettings::*member;
};
// A text newer than the file's other keys, written only when not empty (as NewerNumberField).
struct NewerTextField {
    std::string DownloadSettings::*member;
};
struct ListField {
    DownloadSettings::FileList DownloadSettings::*member;
    const char* entryPrefix;
};

// The variant's alternative decides how the value is read, written and reported.
struct Entry {
    const char* section;
    const char* key; // for a list, its count key
    std::variant<TextField, FlagField, HexField, NewerNumberField, NewerTextField, ListField> field;
};

// Load and save both walk this table; its order is the order of the keys in the written file.
const Entry kEntries[] = {
    {kDownload, "Working Dir", TextField{&DownloadSettings::workingDir}},
    {kDownload, "Working Dirs Number", ListField{&DownloadSettings::workingDirHistory, "Working Dir #"}},
    {kDownload, "Bin Files Number", ListField{&DownloadSettings::binFiles, "Bin File #"}},
    {kDownload, "E2p Files Number", ListField{&DownloadSettings::e2pFiles, "E2p File #"}},
    {kDownload, "Cus Files Number", ListField{&DownloadSettings::cusFiles, "Cus File #"}},
    {kDownload, "Nand Files Number", ListField{&DownloadSettings::nandFiles, "Nand File #"}},
    {kDownload, "Erase Objects", FlagField{&DownloadSettings::eraseObjects}},
    {kDownload, "Erase Customization Files", FlagField{&DownloadSettings::eraseCustomization}},
    {kDownload, "Start Address", HexField{&DownloadSettings::startAddress}},
    {kDownload, "Reset", FlagField{&DownloadSettings::resetFlag}},
    {kDownload, "CPU Type", FlagField{&DownloadSettings::cpuType}},
    {kDownload, "Erase Whole FLASH", FlagField{&DownloadSettings::eraseWholeFlash}},
    {kAdvanced, "Send FF", FlagField{&DownloadSettings::sendFF}},
    {kAdvanced, "Do Not Send Terminal Data", FlagField{&DownloadSettings::noTerminalData}},
    {kAdvanced, "Upload", FlagField{&DownloadSettings::uploadEnabled}},
    {kAdvanced, "Upload Whole", FlagField{&DownloadSettings::uploadWhole}},
    {kAdvanced, "Upload File Directory", TextField{&DownloadSettings::uploadDirectory}},
    {kAdvanced, "Upload File Name", TextField{&DownloadSettings::uploadFileName}},
    {kAdvanced, "Upload Start Address", HexField{&DownloadSettings::uploadStartAddress}},
    {kAdvanced, "Upload Size", HexField{&DownloadSettings::uploadSize}},
    {kAdvanced, "Disable Warning", FlagField{&DownloadSettings::disableWarning}},
    {kAdvanced, "Restrict Download Place", FlagField{&DownloadSettings::restrictDownloadPlace}},
    {kAdvanced, "Inactivity Timeout", NewerNumberField{&DownloadSettings::inactivityTimeout}},
    {kAdvanced, "Verify After Download", NewerNumberField{&DownloadSettings::verifyAfterDownload}},
    {kAdvanced, "No Job Records", NewerNumberField{&DownloadSettings::noJobRecords}},
    {kAdvanced, "Job Records File", NewerTextField{&DownloadSettings::recordsFile}},
    {kAdvanced, "Job Records URL", NewerTextField{&DownloadSettings::recordsUrl}},
    {kAdvanced, "Boot Files Folder", NewerTextField{&DownloadSettings::bootDir}},
    {kAdvanced, "USB Capture", NewerNumberField{&DownloadSettings::usbCapture}},
    {kAdvanced, "USB Capture Folder", NewerTextField{&DownloadSettings::usbCaptureDir}},
    {kAdvanced, "Flash On Arrival", NewerNumberField{&DownloadSettings::flashOnArrival}},
};

// For example, the prefix "Bin File #" with index 2 gives "Bin File #2". Items are numbered from
// 0.
std::string entryKey(const char* prefix, std::size_t index)
{
    return prefix + std::to_string(index);
}

// Merges the lambdas into one visitor with all their call operators. The deduction guide below
// lets Overloaded{...} be written without template arguments.
template <class... Visitors> struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

// FlagField, NewerNumberField and ListField fall to the generic lambda and report Number, since
// exact matches are chosen before it. A list reports its count key as a number.
SettingsValueKind valueKindOf(const Entry& entry)
{
    return std::visit(Overloaded{
                          [](const TextField&) { return SettingsValueKind::Text; },
                          [](const NewerTextField&) { return SettingsValueKind::Text; },
                          [](const HexField&) { return SettingsValueKind::Hex; },
                          [](const auto&) { return SettingsValueKind::Number; },
                      },
                      entry.field);
}

void loadEntry(DownloadSettings& settings, IniFile& ini, const Entry& entry)
{
    std::visit(Overloaded{
                   [&](const TextField& f) { settings.*f.member = ini.getValue(entry.section, entry.key); },
                   [&](const FlagField& f) { settings.*f.member = ini.getValueInt(entry.section, entry.key); },
                   [&](const HexField& f) { settings.*f.member = parseHex32(ini.getValue(entry.section, entry.key)); },
                   [&](const NewerNumberField& f) {
                       // A value of -5 in the file loads as 0, meaning off.
                       settings.*f.member = std::max(0, ini.getValueInt(entry.section, entry.key));
                   },
                   [&](const NewerTextField& f) { settings.*f.member = ini.getValue(entry.section, entry.key); },
                   [&](const ListField& f) {
                       // An absent entry still takes its place, so the list is as long as its count.
                       const int count = std::min(ini.getValueInt(entry.section, entry.key), kMaxListEntries);
                       for (int i = 0; i < count; ++i)
                           (settings.*f.member)
                               .push_back(
                                   ini.getValue(entry.section, entryKey(f.entryPrefix, static_cast<std::size_t>(i))));
                   },
               },
               entry.field);
}

void saveEntry(const DownloadSettings& settings, IniFile& ini, const Entry& entry)
{
    std::visit(
        Overloaded{
            [&](const TextField& f) { ini.setValue(entry.section, entry.key, settings.*f.member, true); },
            [&](const FlagField& f) { ini.setValueInt(entry.section, entry.key, settings.*f.member, true); },
            [&](const HexField& f) { ini.setValue(entry.section, entry.key, formatHex32(settings.*f.member), true); },
            [&](const NewerNumberField& f) {
                // Only a positive value is written; 0 and negative values leave the key out of the
                // file.
                if (settings.*f.member > 0)
                    ini.setValueInt(entry.section, entry.key, settings.*f.member, true);
            },
            [&](const NewerTextField& f) {
                if (!(settings.*f.member).empty())
                    ini.setValue(entry.section, entry.key, settings.*f.member, true);
            },
            [&](const ListField& f) {
                const auto& list = settings.*f.member;
                // An empty list writes neither its count nor any item key.
                if (list.empty())
                    return;
                ini.setValueInt(entry.section, entry.key, static_cast<int>(list.size()), true);
                for (std::size_t i = 0; i < list.size(); ++i)
                    ini.setValue(entry.section, entryKey(f.entryPrefix, i), list[i], true);
            },
        },
        entry.field);
}

} // namespace

// Every newer field defaults to off or empty, which is exactly what saveEntry leaves out, so
// saving the defaults writes none of those keys. The file lists are not cleared here.
void DownloadSettings::setDefaults()
{
    // The home folder stands in for the drive root the tool once defaulted to.
    workingDir = homeDirectory();
    eraseObjects = 0;
    eraseCustomization = 0;
    startAddress = 0;
    resetFlag = 0;
    eraseWholeFlash = 0;
    sendFF = 0;
    noTerminalData = 0;
    cpuType = 0;
    uploadEnabled = 0;
    uploadWhole = 1;
    uploadDirectory = homeDirectory();
    uploadFileName = "Upload.bin";
    uploadStartAddress = 0;
    uploadSize = 0x00200000;
    disableWarning = 0;
    restrictDownloadPlace = 0;
    inactivityTimeout = 0;
    verifyAfterDownload = 0;
    noJobRecords = 0;
    recordsFile.clear();
    recordsUrl.clear();
    bootDir.clear();
    usbCapture = 0;
    usbCaptureDir.clear();
    flashOnArrival = 0;
}

// Members are set in table order, one key at a time.
void DownloadSettings::loadSettings(const std::string& path)
{
    IniFile ini;
    ini.setPath(path);
    if (!ini.readFile())
        return;
    for (const Entry& entry : kEntries)
        loadEntry(*this, ini, entry);
}

// The IniFile starts empty with no readFile, so only the table's keys are set before it is
// written.
void DownloadSettings::saveSettings(const std::string& path) const
{
    IniFile ini;
    ini.setPath(path);
    for (const Entry& entry : kEntries)
        saveEntry(*this, ini, entry);
    // The per-user configuration folder may not exist yet on a first run.
    ensureSettingsFolder(path);
    ini.writeFile();
}

// Keys come in file order with their value kind. A list appears once under its count key, and its
// numbered item keys are not listed.
std::vector<SettingsKey> settingsKeys()
{
    std::vector<SettingsKey> keys;
    for (const Entry& entry : kEntries)
        keys.push_back({entry.section, entry.key, valueKindOf(entry)});
    return keys;
}

} // namespace quor
