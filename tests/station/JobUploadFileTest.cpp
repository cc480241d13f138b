// Each job of a station uploads into a file of its own.

#include "station/JobUploadFile.h"

#include <gtest/gtest.h>

namespace quor::test {
namespace {

// The job name is made filename-safe (space, ':' and '/' become '_'). It is inserted before the
// last extension. A name with only a leading dot, or no dot, gets the job appended at the end.
TEST(JobUploadFile, TheJobsNameGoesBeforeTheExtensionMadeSafe)
{
    const struct {
        const char* file;
        const char* job;
        const char* expected;
    } cases[] = {
        {"flash.bin", "h1", "flash-h1.bin"},
        {"flash.bin", "h1-2", "flash-h1-2.bin"},
        {"dump", "h1", "dump-h1"},
        {".flash", "h1", ".flash-h1"},
        {"image.raw.bin", "h1", "image.raw-h1.bin"},
        {"flash.bin", "usb 1-2:1/x", "flash-usb_1-2_1_x.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uploadFileNameFor(c.file, c.job), c.expected) << c.file << " " << c.job;
}

// While uploadEnabled is false the file name stays as given. Once enabled, only the name gets the
// job's suffix; the upload directory is kept.
TEST(JobUploadFile, OnlyAJobThatUploadsIsRenamed)
{
    JobOptions options;
    options.uploadDirectory = "/tmp/up";
    options.uploadFileName = "flash.bin";
    EXPECT_EQ(withUploadFileOf(options, "h1").uploadFileName, "flash.bin");
    options.uploadEnabled = true;
    const JobOptions job = withUploadFileOf(options, "h1");
    EXPECT_EQ(job.uploadFileName, "flash-h1.bin");
    EXPECT_EQ(job.uploadDirectory, "/tmp/up");
}

} // namespace
} // namespace quor::test
