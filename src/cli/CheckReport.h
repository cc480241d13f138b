#pragma once
// What quordl prints of the check that runs before a job: the plan of what the job would send,
// and the problems that would stop it.

#include "cli/ReportPrinter.h"
#include "engine/JobCheck.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quor {

// The exit status when the check found a problem (that of a wrong command line: the command
// line names files the job cannot use).
inline constexpr int kExitCheckFailed = 2;

// Runs the check of the job (the boot files taken from the current folder); when it finds
// problems, prints them and says that the handset was not touched. When there is none, the
// proofs of the images it read, for the jobs.
std::optional<std::vector<ImageProof>> passesCheck(const JobOptions& options, OutputMode mode);

// Every problem: a "problem" record each in JSON mode (the file as `plan` lists it, its full
// path), else "quordl: <file>: <reason>" on standard error; then, when there is any, the line
// that says nothing was sent.
void printProblems(const std::vector<JobProblem>& problems, OutputMode mode, const std::vector<PlannedFile>& plan = {});

// Every overlap between files of the job: an "overlap" record each in JSON mode, else its
// text on `plain` (standard output for check, standard error before a job, as a note).
void printOverlaps(const std::vector<FileOverlap>& overlaps, OutputMode mode, std::FILE* plain,
                   const char* prefix = "");

// "parameters", "flash-binary", ... as the plan records and the file records name a file's kind.
const char* fileKindName(PlannedKind kind);

// The plan as a table, one line per file in sending order ("plan" records in JSON mode).
std::vector<std::string> planLines(const std::vector<PlannedFile>& plan);
void printPlan(const std::vector<PlannedFile>& plan, OutputMode mode);

} // namespace quor
