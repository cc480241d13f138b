#pragma once
// A job in which every step has work, against the in-process simulated handset: an upload,
// an erase (both areas, or the whole flash), a parameter file, a flash binary, a
// customization file, an FDI image and a NAND image. The folder also holds the boot files
// and is the process's current folder while it lives.
//
//   FullJobFolder folder;
//   auto handset = std::make_shared<HandsetModel>();
//   DownloadJob job(std::make_shared<SimulatorBus>(handset), flash);
//   runToEnd(job, &window, folder.options(EraseKind::Areas));
//   EXPECT_TRUE(folder.leftovers().empty());
//   EXPECT_EQ(stateOf(*handset), expected);

#include "job/JobOptions.h"
#include "sim/HandsetModel.h"
#include "support/jobs/BootFolder.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quor::test {

enum class EraseKind { Areas, WholeFlash };

class FullJobFolder {
public:
    static constexpr const char* kUploadName = "upload.bin";
    // The last status text of a job that went through.
    static constexpr const char* kLastText = "nand.wpb is downloaded succesfully";

    FullJobFolder();

    JobOptions options(EraseKind erase) const;
    // Files in the folder that are neither the job's nor the upload file (whole or partial):
    // what a job left.
    std::vector<std::string> leftovers() const;
    const BootFolder& folder() const { return folder_; }

private:
    BootFolder folder_;
    std::set<std::string> files_;
};

// What a job leaves in the handset: the whole flash, the EEPROM parameters and the NAND
// images of the last session.
struct HandsetState {
    std::vector<std::uint8_t> flash;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    std::vector<std::vector<std::uint8_t>> nand;

    bool operator==(const HandsetState&) const = default;
};

HandsetState stateOf(const HandsetModel& handset);

} // namespace quor::test
