#pragma once
// What quordl check prints of the steps the job would take, after the check itself.

#include "cli/ReportPrinter.h"
#include "engine/JobPlan.h"

#include <string>
#include <vector>

namespace quor {

// The steps in order, each with what it works on: the files it reads as listed, the range it
// uploads and where to, the areas it erases.
std::vector<std::string> stepLines(const JobPlan& plan, const JobOptions& options);
// Under a blank line and a heading in plain mode, a "step" record each in JSON mode.
void printSteps(const JobPlan& plan, const JobOptions& options, OutputMode mode);

} // namespace quor
