/*
 * Compiles the input as a parameter file into collected packets. A failed compile must return a
 * code that resultText knows and must report at least one status. Every packet must be non-empty
 * and no longer than ParamPacket::kMaxLength.
 */
#include "FuzzHarnesses.h"
#include "MemoryFile.h"
#include "job/ResultCodes.h"
#include "params/ParamCompiler.h"
#include "params/ParamPacket.h"
#include "params/ParamPacketCollector.h"

namespace quor::fuzz {

namespace {

// Counts status reports so that a failure that says nothing is caught; progress is ignored.
class CountingReporter : public ParamReporter {
public:
    void progress(int) override {}
    void status(const std::string&) override { ++statuses; }
    int statuses = 0;
};

} // namespace

std::string paramCompiler(Input input)
{
    const MemoryFile file(input);
    ParamPacketCollector sink;
    CountingReporter reporter;
    const std::int32_t keepGoing = 1;
    // The input's size is passed as the file size, and keepGoing is passed as it stands.
    ParamCompiler compiler(sink, reporter, static_cast<std::int64_t>(input.size()), keepGoing);
    const int result = compiler.compile(file.path());

    // resultText gives empty text for a number that is not a result code.
    if (result != RESULT_OK && resultText(result).empty())
        return "compile returned " + std::to_string(result) + ", which is no result code";
    if (result != RESULT_OK && reporter.statuses == 0)
        return "a failed compile reported nothing";
    for (const auto& packet : sink.packets())
        if (packet.empty() || packet.size() > ParamPacket::kMaxLength)
            return "a packet of " + std::to_string(packet.size()) + " bytes";
    return {};
}

} // namespace quor::fuzz
