/*
 * Builds --json record lines with their envelope and keeps two process-wide flags: whether the
 * output is a record stream and whether its "finished" record is out. Because of these flags,
 * finishRecordStream can be called on every exit path and writes at most one "finished" record.
 */
#include "cli/RecordStream.h"

#include "cli/StandardOutputGate.h"
#include "job/JobRecord.h"

namespace quor {

namespace {

bool streamOpen = false;
bool streamFinished = false;

} // namespace

std::string recordLine(const JsonRecord& record, const RecordEnvelope& envelope)
{
    // The head goes after the record's kind: schema, time, then the job id, which falls back to
    // the command run's id when the envelope has none, and the device only when one is named.
    std::string head = ",\"schema\":" + std::to_string(kRecordSchemaVersion) +
                       ",\"time\":" + jsonString(formatRecordTime(recordNow())) +
                       ",\"job\":" + jsonString(envelope.job.empty() ? commandJobId() : envelope.job);
    if (!envelope.device.empty())
        head += ",\"device\":" + jsonString(envelope.device);
    return record.lineWithHead(head);
}

const std::string& commandJobId()
{
    // Made on first use; every later call returns the same id.
    static const std::string id = newRecordId();
    return id;
}

void openRecordStream()
{
    streamOpen = true;
}

void printCommandRecord(const JsonRecord& record, const std::string& device)
{
    streamOpen = true;
    printOutputLine(recordLine(record, {{}, device}));
}

void noteRecordStreamFinished()
{
    streamFinished = true;
}

const char* outcomeOfExitStatus(int exitStatus)
{
    // Exit status 3 maps to aborted, 0 to completed, and any other value to failed.
    switch (exitStatus) {
    case 0:
        return "completed";
    case 3:
        return "aborted";
    default:
        return "failed";
    }
}

void finishRecordStream(int exitStatus)
{
    if (!streamOpen || streamFinished)
        return;
    streamFinished = true;
    printOutputLine(recordLine(
        JsonRecord("finished").text("outcome", outcomeOfExitStatus(exitStatus)).number("exitStatus", exitStatus), {}));
}

} // namespace quor
