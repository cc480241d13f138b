#pragma once
// The --json stream of every quordl command: one record per line, each with the same envelope
// right after its kind (schema version, time, job id, handset), and one "finished" record at
// its end, so that a script reads every command the same way. docs/quordl-records.schema.json
// describes each record.

#include "cli/JsonText.h"

#include <string>

namespace quor {

// Raised when a record changes in a way an existing reader would misread (a field removed or
// its meaning changed); new fields and records keep the version.
inline constexpr int kRecordSchemaVersion = 1;

struct RecordEnvelope {
    std::string job;    // shared by the records of one job; empty: the command run's
    std::string device; // the handset's name; empty for a record about no handset
};

// The record with the envelope after its kind, one line without line end.
std::string recordLine(const JsonRecord& record, const RecordEnvelope& envelope);

// The id of this command run: the job id of a command that runs one job, and that of the
// records that belong to no handset job (check, inspect, devices, the end of a station).
const std::string& commandJobId();

// Marks the command's output as a record stream, which finishRecordStream ends.
void openRecordStream();
// A record of the command itself on standard output.
void printCommandRecord(const JsonRecord& record, const std::string& device = {});
// A job wrote the stream's "finished" record itself (the only job of its command).
void noteRecordStreamFinished();
// "completed", "failed" or "aborted" for an exit status.
const char* outcomeOfExitStatus(int exitStatus);
// Ends an open stream that has no "finished" record yet with one for the exit status.
void finishRecordStream(int exitStatus);

} // namespace quor
