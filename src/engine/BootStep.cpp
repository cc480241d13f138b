/*
 * Loads the two boot files from the job's boot folder and sends them to the handset in order: the
 * bootstrap as one packet, then the downloader as an image, each followed by the job's timing
 * pause. A file that cannot be opened, holds no data or is not acknowledged with STATUS_OK posts a
 * status naming it and gives false, so the caller stops before any later step.
 */
#include "engine/BootStep.h"

#include "images/ImageBuffer.h"

#include <filesystem>
#include <thread>

namespace quor {

std::string bootFilePath(const JobOptions& options, const char* name)
{
    // With no boot folder set the name is returned as given, for example bootrom_c.bin.
    if (options.bootDir.empty())
        return name;
    return (std::filesystem::path(options.bootDir) / name).string();
}

bool bootTarget(JobRun& job)
{
    TargetLink& link = job.link();
    {
        ImageBuffer bootstrap;
        if (!bootstrap.load(bootFilePath(job.options, kBootstrapFileName)) || !bootstrap.hasData()) {
            job.postStatus("Bootstrap open fails");
            return false;
        }
        job.postStatus("Downloading Bootstrap...");
        // A longer bootstrap would go out cut to its low 16 bits and still be reported as sent.
        if (bootstrap.length() > kMaxBootstrapSize || link.sendPacket(bootstrap.data()) != STATUS_OK) {
            job.postStatus("Bootstrap Send fails");
            return false;
        }
    }
    std::this_thread::sleep_for(job.timing().bootstrapPause);

    ImageBuffer downloader;
    if (!downloader.load(bootFilePath(job.options, kDownloaderFileName)) || !downloader.hasData()) {
        job.postStatus("Downloader open fails");
        return false;
    }
    job.postStatus("Downloading Downloader Binary...");
    if (link.sendImage(downloader.data()) != STATUS_OK) {
        job.postStatus("Downloader send fails");
        return false;
    }
    std::this_thread::sleep_for(job.timing().downloaderPause);
    return true;
}

} // namespace quor
