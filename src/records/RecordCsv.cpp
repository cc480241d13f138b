/*
 * Turns a job record into one CSV line whose fields follow csvHeader's column order, each passed
 * through csvField for quoting. A record's lists (warnings, file names, file sums) are first
 * flattened into single fields by the joined helpers.
 */
#include "records/RecordCsv.h"

#include <iterator>

namespace quor {

namespace {

// Joins one chosen member of every file with ";", so names and sums are taken from the same list
// in the same order and their positions match; no files give an empty field.
std::string joined(const std::vector<RecordedFile>& files, std::string RecordedFile::*field)
{
    std::string text;
    for (const RecordedFile& file : files) {
        if (!text.empty())
            text += ';';
        text += file.*field;
    }
    return text;
}

// Warnings are joined with "; " instead; an empty list gives an empty field.
std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const std::string& each : texts) {
        if (!text.empty())
            text += "; ";
        text += each;
    }
    return text;
}

} // namespace

std::string csvField(std::string_view text)
{
    // A leading = + - @ would make a spreadsheet run the field as a formula; a file name or a
    // handset's text can start with one.
    const bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
    // Only a formula start, a comma, a quote or a line break needs quoting; any other text comes
    // back unchanged.
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    // The apostrophe inside the quotes makes a spreadsheet take the field as text: =1+1 is written
    // as "'=1+1".
    if (formula)
        quoted += '\'';
    for (char c : text) {
        // Each quote is doubled, as RFC 4180 escapes it: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvHeader()
{
    return "id,started,ended,duration_ms,host,tool_version,device,device_path,device_serial,flash,flash_size,"
           "outcome,last_status,warnings,files,sha256,sectors_read,sectors_programmed,bytes_sent,bytes_received\r\n";
}

std::string csvLine(const JobRecord& record)
{
    // The order must match csvHeader; a job with no end leaves ended and duration_ms empty rather
    // than 0.
    const std::string fields[] = {
        record.id,
        formatRecordTime(record.started),
        record.ended ? formatRecordTime(*record.ended) : std::string(),
        record.ended ? std::to_string(record.duration().count()) : std::string(),
        record.host,
        record.toolVersion,
        record.deviceName,
        record.devicePath,
        record.deviceSerial,
        record.flashName,
        std::to_string(record.flashSize),
        record.outcome,
        record.lastStatus,
        joined(record.warnings),
        joined(record.files, &RecordedFile::name),
        joined(record.files, &RecordedFile::sha256),
        std::to_string(record.sectorsRead),
        std::to_string(record.sectorsProgrammed),
        std::to_string(record.bytesSent),
        std::to_string(record.bytesReceived),
    };
    std::string line;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i)
            line += ',';
        line += csvField(fields[i]);
    }
    return line + "\r\n";
}

} // namespace quor
