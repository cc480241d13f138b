/*
 * Builds the folder of a full job and the options that name its files, and checks what a job
 * leaves behind. The constructor writes one file for each list and then records every name in the
 * folder. leftovers later compares the folder against those names, and stateOf takes a snapshot of
 * a handset for comparison.
 */
#include "FullJob.h"

#include "support/jobs/PackedImage.h"

#include <filesystem>

namespace quor::test {

FullJobFolder::FullJobFolder()
{
    // Target code 0x100 puts the image on the flash binary list, and 0x01000002 (below) marks the
    // NAND image.
    folder_.write("flash.wpb", packedImage(imageBytes(150000, 3), 0x00000100));
    folder_.write("batt.e2p", std::string("WBattLev2\n7\n"));
    // The "WCUSCUST" head, a "FRED" record claiming 3 bytes, then those 3 bytes: 8 + 4 + 4 + 3 =
    // 19. The explicit length keeps the embedded zero bytes.
    folder_.write("a.cus", std::string("WCUSCUST"
                                       "FRED\x03\0\0\0"
                                       "abc",
                                       19));
    folder_.write("sys.fdi", imageBytes(5000, 5));
    folder_.write("nand.wpb", packedImage(imageBytes(40000, 4), 0x01000002));
    // Taken after every write, so the set also holds any files the folder already had, such as the
    // boot files.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        files_.insert(entry.path().filename().string());
}

JobOptions FullJobFolder::options(EraseKind erase) const
{
    JobOptions options;
    options.workingDir = folder_.str();
    options.binFiles = {"flash.wpb"};
    options.e2pFiles = {"batt.e2p"};
    options.cusFiles = {"a.cus", "sys.fdi"};
    options.nandFiles = {"nand.wpb"};
    // Each EraseKind turns on either the whole-flash erase or both area erases, never both.
    options.eraseWholeFlash = erase == EraseKind::WholeFlash;
    options.eraseObjects = erase == EraseKind::Areas;
    options.eraseCustomization = erase == EraseKind::Areas;
    options.uploadEnabled = true;
    options.uploadDirectory = folder_.str();
    options.uploadFileName = kUploadName;
    options.uploadStartAddress = 0x1000;
    options.uploadSize = 0x9000;
    return options;
}

std::vector<std::string> FullJobFolder::leftovers() const
{
    std::vector<std::string> extra;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        const std::string name = entry.path().filename().string();
        // The upload's file in either of its forms: whole, or what a cut-short upload read.
        if (!files_.count(name) && name != kUploadName && name != std::string(kUploadName) + ".partial")
            extra.push_back(name);
    }
    return extra;
}

HandsetState stateOf(const HandsetModel& handset)
{
    // The flash from address 0 over the configured size, with the parameters and NAND images.
    return {handset.flash(0, handset.config().flashSize()), handset.parameters(), handset.nandImages()};
}

} // namespace quor::test
