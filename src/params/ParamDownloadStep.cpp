/*
 * Runs the job step that sends EEPROM parameters: each file listed in the job options is compiled
 * in turn by a ParamCompiler. The compiler writes through one LinkParamSink on the job's link and
 * reports through one JobParamReporter, both shared by every file. For each file, the job record
 * gets a start, then the bytes sent, then (only on success) a file entry with its hash, then a
 * sent mark.
 */
#include "params/ParamDownloadStep.h"

#include "base/Sha256.h"
#include "job/FileKind.h"
#include "job/ResultCodes.h"
#include "params/LinkParamSink.h"
#include "params/ParamCompiler.h"
#include "params/ParamReporter.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace quor {

namespace {

// Forwards the compiler's progress and status straight to the job, so compiler reports appear as
// job updates.
class JobParamReporter : public ParamReporter {
public:
    explicit JobParamReporter(JobRun& job) : job_(job) {}
    void progress(int percent) override { job_.postProgress(percent); }
    void status(const std::string& text) override { job_.postStatus(text); }

private:
    JobRun& job_;
};

std::int64_t fileLengthOrZero(const std::string& path)
{
    std::error_code error;
    const auto length = std::filesystem::file_size(path, error);
    // A failed size query yields length 0 instead of throwing; opening the file is left to the
    // compiler.
    return error ? 0 : static_cast<std::int64_t>(length);
}

// Parameter files are a few kilobytes: hashed in one read of their own once they are sent.
std::string hashOfSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A stream error yields an empty hash string instead of an exception.
    return in.bad() ? std::string() : sha256Of(bytes);
}

} // namespace

bool downloadParameterFiles(JobRun& job)
{
    const auto& files = job.options.e2pFiles;
    if (files.empty())
        return true;

    LinkParamSink sink(job.link());
    JobParamReporter reporter(job);
    // The compiler may be told to stop after any parameter; a job stops at file boundaries.
    const std::int32_t keepGoing = 1;
    for (const std::string& name : files) {
        job.postProgress(0);
        // Abort is checked only here, before a file starts, so a running compile is never cut
        // short from this loop.
        if (job.checkAbort())
            throw abort_exception();
        const std::string path = job.pathInWorkingDir(name);
        const std::int64_t length = fileLengthOrZero(path);
        job.record().startFile(file_kind::kParameters, path);
        job.postStatus("Downloading " + name + " ...");
        ParamCompiler compiler(sink, reporter, length, keepGoing);
        // The sink is shared by all files, so this file's share is the difference in its payload
        // count from before to after the compile.
        const std::uint64_t sentBefore = sink.payloadSent();
        const bool compiled = compiler.compile(path) == RESULT_OK;
        // This runs before the result is tested, so bytes already sent by a failing file still
        // reach the record.
        job.record().countBytesSent(sink.payloadSent() - sentBefore);
        if (!compiled)
            return false;
        job.record().noteFile({file_kind::kParameters, name, path, 0, hashOfSmallFile(path), "EEPROM"});
        job.record().fileSent();
    }
    job.postProgress(0);
    job.postStatus("E2P Parameters are downloaded successfully");
    return true;
}

} // namespace quor
