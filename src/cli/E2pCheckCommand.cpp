// quordl e2p-check: compiles parameter files as the job does, without a handset.

#include "cli/CommandOptions.h"
#include "cli/FileProblem.h"
#include "cli/QuordlCommands.h"
#include "cli/StandardOutputLoss.h"
#include "params/ParamCompiler.h"
#include "params/ParamPacketCollector.h"
#include "params/ParamReporter.h"

#include <cstdio>
#include <memory>

namespace quor {

namespace {

struct E2pCheckOptions {
    std::vector<std::string> files;
    bool packets = false;
};

// 0, or the first failing file's result code. Like the job, files after a failing one are
// not compiled.
int checkFiles(const E2pCheckOptions& options)
{
    for (const std::string& file : options.files) {
        ParamPacketCollector collector;
        FailureTextReporter failure;
        const std::int32_t keepGoing = 1;
        ParamCompiler compiler(collector, failure, 0, keepGoing);
        const int result = compiler.compile(file);
        if (options.packets) {
            // The parameters before a failing one would have reached the handset already.
            for (const auto& packet : collector.packets())
                std::printf("%s\n", ParamPacketCollector::hexLine(packet).c_str());
        } else if (result == 0) {
            std::printf("%s: %zu parameters\n", file.c_str(), collector.packets().size());
        }
        flushStandardOutput();
        if (result != 0) {
            // The compiler's own text, as the job reports it, then which file and why.
            std::fprintf(stderr, "%s\n", failure.text().c_str());
            if (const std::string problem = readProblem(file); !problem.empty())
                printError(problem);
            return result;
        }
    }
    return 0;
}

} // namespace

CliCommand addE2pCheckCommand(CLI::App& app)
{
    auto options = std::make_shared<E2pCheckOptions>();
    CLI::App* command = app.add_subcommand(
        "e2p-check", "Compile EEPROM parameter files without a handset; on an error exit with its result code (70-78)");
    command->add_option("FILE", options->files, "Parameter files, compiled in order")
        ->required()
        ->check(completeAs(ValueKind::E2p));
    command->add_flag("--packets", options->packets,
                      "Print each parameter packet as it would be sent, as hexadecimal bytes");
    return {command, [options] { return checkFiles(*options); }};
}

} // namespace quor
