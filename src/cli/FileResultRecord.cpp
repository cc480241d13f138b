/*
 * Turns a RecordedFile into the "file" JSON record. The stored kind string is mapped onto the
 * plan's PlannedKind name, and the optional fields are added only where they carry meaning, so
 * every command prints a file's outcome in the same shape.
 */
#include "cli/FileResultRecord.h"

#include "cli/CheckReport.h"
#include "job/FileKind.h"

#include <array>
#include <string_view>
#include <utility>

namespace quor {

namespace {

// The plan's word for a recorded file's kind.
const char* fileKindOf(const std::string& recordedKind)
{
    // Pairs each recorded kind constant with its PlannedKind and scans the five entries in order;
    // a kind that is not listed prints "unknown" rather than failing.
    static constexpr std::array<std::pair<std::string_view, PlannedKind>, 5> kinds{{
        {file_kind::kParameters, PlannedKind::Parameters},
        {file_kind::kFlashBinary, PlannedKind::FlashBinary},
        {file_kind::kCustomization, PlannedKind::Customization},
        {file_kind::kFdiImage, PlannedKind::FdiImage},
        {file_kind::kNandImage, PlannedKind::NandImage},
    }};
    for (const auto& [recorded, planned] : kinds)
        if (recorded == recordedKind)
            return fileKindName(planned);
    return "unknown";
}

} // namespace

JsonRecord fileResultRecord(const RecordedFile& file)
{
    JsonRecord record("file");
    record.text("fileKind", fileKindOf(file.kind)).text("file", file.name).text("path", file.path);
    // The counters are cast to the signed 64-bit type that number takes.
    record.number("size", static_cast<std::int64_t>(file.size));
    if (!file.sha256.empty())
        record.text("sha256", file.sha256);
    if (!file.target.empty())
        record.text("target", file.target);
    record.text("result", file.result);
    record.number("bytesSent", static_cast<std::int64_t>(file.bytesSent));
    record.number("sectorsProgrammed", static_cast<std::int64_t>(file.sectorsProgrammed));
    // A "differs" result always carries a sectors array, even an empty one, so readers can count
    // on that field for it; other results include it only when sectors were recorded.
    if (!file.differingSectors.empty() || file.result == file_result::kDiffers)
        record.numbers("sectors", {file.differingSectors.begin(), file.differingSectors.end()});
    // The list of what overwrote the file appears only for that result.
    if (file.result == file_result::kOverwritten)
        record.texts("by", file.overwrittenBy);
    return record;
}

} // namespace quor
