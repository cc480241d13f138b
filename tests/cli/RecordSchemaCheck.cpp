// Every --json line the quordl runs of a test print is checked against the records' JSON Schema
// (docs/quordl-records.schema.json) by a real validator when the test program ends, so a record
// that drifts from what scripts are promised fails the test that printed it.

#include "cli/ChildProcess.h"
#include "cli/QuordlRig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace quor::test {

namespace {

std::vector<std::string>& printedRecords()
{
    static std::vector<std::string> lines;
    return lines;
}

bool printsRecords(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2 || arguments[0] != quordlPath())
        return false;
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

void collectRecords(const std::vector<std::string>& arguments, const ProgramRun& run)
{
    if (!printsRecords(arguments))
        return;
    // A program killed in the middle of a line leaves no whole record there.
    const std::string whole = run.out.substr(0, run.out.rfind('\n') + 1);
    std::istringstream lines(whole);
    for (std::string line; std::getline(lines, line);)
        printedRecords().push_back(line);
}

class RecordSchemaCheck : public ::testing::Environment {
public:
    void SetUp() override { ChildProcess::observeRuns(collectRecords); }

    void TearDown() override
    {
        ChildProcess::observeRuns({});
        if (printedRecords().empty())
            return;
        const TempDir dir;
        std::string text;
        for (const std::string& line : printedRecords())
            text += line + "\n";
        const auto file = dir.write("records.jsonl", text);
        const std::string source = QUOR_SOURCE_DIR;
        const ProgramRun check = runProgram({QUOR_PYTHON3, source + "/tests/cli/validate_records.py",
                                             source + "/docs/quordl-records.schema.json", file.string()},
                                            dir.path());
        EXPECT_EQ(check.exitStatus, 0) << "records that do not match docs/quordl-records.schema.json:\n"
                                       << check.out << check.err;
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new RecordSchemaCheck);

} // namespace

} // namespace quor::test
