/*
 * Checks a job before it runs, without the handset: it plans the job's steps, then examines every
 * file those steps read, recording a PlannedFile for each and a JobProblem for each reason one
 * cannot be used. Checker builds a single JobCheck in run(): planJob gives the steps, checkStep
 * sends each one to a check per kind of file, and findOverlaps compares the flash ranges of the
 * files that passed. The image checks read a file whole and keep an ImageProof, which proofs()
 * collects. filesReadByCheck builds the paths the same way, so a caller can tell whether an
 * earlier check still describes the files.
 */
#include "engine/JobCheck.h"

#include "base/HexNumber.h"
#include "base/PathUtil.h"
#include "engine/BootStep.h"
#include "images/CustomizationDownload.h"
#include "images/CustomizationFile.h"
#include "images/FdiDownload.h"
#include "images/ImageFile.h"
#include "images/InflateImage.h"
#include "images/SectorCompareWrite.h"
#include "images/TargetCodes.h"
#include "job/FlashAreas.h"
#include "job/ResultCodes.h"
#include "params/ParamCompiler.h"
#include "params/ParamReporter.h"
#include "params/ParamSink.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

namespace quor {

namespace fs = std::filesystem;

namespace {

// The most bytes a 32-bit length field can announce, checksum word included.
constexpr std::uint64_t kMaxSendable = std::numeric_limits<std::uint32_t>::max();
// The checksum word that follows a flash binary's data; it counts toward the binary's size limit
// and its flash range.
constexpr std::size_t kChecksumSize = 4;

// Falls back to the path as given when absolute() fails; only a path longer than one character
// loses a trailing slash, so the root "/" stays whole.
std::string fullPath(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    std::string full = (error ? fs::path(path) : absolute).lexically_normal().string();
    if (full.size() > 1 && full.back() == '/')
        full.pop_back(); // "images/." names the folder images
    return full;
}

std::string targetText(std::uint32_t code)
{
    // The target's name is added in parentheses only when targetName knows the code.
    const std::string name = targetName(code);
    return "target code " + formatHex32(code) + (name.empty() ? "" : " (" + name + ")");
}

// Why the job could not read the file, or nothing. A folder, a pipe or a device is refused
// before it is opened: opening a pipe would wait for a writer.
std::optional<std::string> readProblem(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link is judged by the file it points to.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::string("no such file");
        return std::string("cannot be reached: ") + std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode))
        return std::string("is a folder, not a file");
    if (!S_ISREG(info.st_mode))
        return std::string("is not a regular file");
    // The open only proves read permission and is closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

// A size that cannot be read gives 0; checks that depend on the file learn why through readable.
std::uint64_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Counts what is written to it and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t count() const { return count_; }

protected:
    // Called for single characters when there is no put area; eof is not a character and is not
    // counted.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            ++count_;
        return traits_type::not_eof(c);
    }
    // A bulk write counts all n bytes and reports them all written, so the stream never goes bad.
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count_ += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    std::uint64_t count_ = 0;
};

// Counts the parameters and their bytes, and sends them nowhere.
class CountingParamSink : public ParamSink {
public:
    // Each frame counts as one parameter; only its bytes past the first kFrameSize count as data,
    // and a shorter frame adds none.
    void sendParameter(std::span<std::uint8_t> frame) override
    {
        ++count_;
        bytes_ += frame.size() - std::min(frame.size(), kFrameSize);
    }
    std::size_t count() const { return count_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    std::size_t count_ = 0;
    std::uint64_t bytes_ = 0;
};

// An unset boot folder means ".", both for the check and for filesReadByCheck.
std::string bootFolderOf(const JobOptions& options)
{
    return options.bootDir.empty() ? std::string(".") : options.bootDir;
}

// Holds the options by reference and moves result_ out in run(), so one Checker serves one check
// and the options must outlive it.
class Checker {
public:
    explicit Checker(const JobOptions& options) : options_(options), bootFolder_(bootFolderOf(options)) {}

    JobCheck run()
    {
        // plan fills in the order of the planned steps, and findOverlaps takes a later entry as
        // one written later.
        result_.steps = planJob(options_);
        for (const PlannedStep& planned : result_.steps.steps)
            checkStep(planned.step);
        findOverlaps();
        return std::move(result_);
    }

private:
    // The returned reference into result_.plan stays valid only until the next file is planned, so
    // each check finishes with it before planning another.
    PlannedFile& plan(PlannedKind kind, const std::string& name, const std::string& path)
    {
        PlannedFile file;
        file.kind = kind;
        file.name = name;
        file.path = fullPath(path);
        file.fileSize = sizeOf(path);
        result_.plan.push_back(std::move(file));
        return result_.plan.back();
    }

    // Always false, so that a check can end with it.
    bool problem(PlannedFile& file, const std::string& reason)
    {
        // Clearing dataSize and the proof keeps a failed file out of proofs() and, through
        // hasProblem, out of findOverlaps.
        file.hasProblem = true;
        file.dataSize = 0;
        file.proof.reset();
        result_.problems.push_back(JobProblem{file.path, reason});
        return false;
    }

    // Whether the file can be read at all; the problem is recorded when it cannot.
    bool readable(PlannedFile& file, const std::string& path)
    {
        if (const auto reason = readProblem(path))
            return problem(file, *reason);
        return true;
    }

    std::string inWorkingDir(const std::string& name) const { return pathInWorkingDir(options_.workingDir, name); }

    void checkStep(JobStep step)
    {
        // Runs one per-file check on each name the step lists, in listed order.
        const auto each = [this, step](void (Checker::*check)(const std::string&)) {
            for (const std::string& name : listedFilesOf(step, options_))
                (this->*check)(name);
        };
        switch (step) {
        case JobStep::Boot:
            checkBootFile(PlannedKind::Bootstrap, kBootstrapFileName);
            checkBootFile(PlannedKind::Downloader, kDownloaderFileName);
            break;
        case JobStep::Upload:
            checkUploadFile();
            break;
        case JobStep::Parameters:
            each(&Checker::checkParameterFile);
            break;
        case JobStep::FlashBinaries:
            each(&Checker::checkFlashBinary);
            break;
        case JobStep::CustomizationFiles:
            each(&Checker::checkCustomizationFile);
            break;
        case JobStep::FdiImages:
            each(&Checker::checkFdiImage);
            break;
        case JobStep::NandImages:
            each(&Checker::checkNandImage);
            break;
        case JobStep::Verify:
            // What the downloads of this run send was read for them already.
            for (const JobStep verified : kVerifiedSteps)
                if (!result_.steps.contains(verified))
                    checkStep(verified);
            break;
        default:
            break; // reads no file
        }
    }

    void checkBootFile(PlannedKind kind, const char* name)
    {
        const std::string path = (fs::path(bootFolder_) / name).string();
        PlannedFile& file = plan(kind, name, path);
        // The operator may not know which folder the boot files are read from; say it.
        std::error_code error;
        // When existence cannot be determined (error set), readable reports the stat failure
        // instead of this message.
        if (!fs::exists(path, error) && !error) {
            problem(file, "no such file in the boot files folder " + fullPath(bootFolder_));
            return;
        }
        if (!readable(file, path))
            return;
        if (file.fileSize == 0) {
            problem(file, "is empty");
            return;
        }
        // kMaxBootstrapSize is 0xFFFF, so a bootstrap of 65536 bytes is refused here instead of
        // failing at send time.
        if (kind == PlannedKind::Bootstrap && file.fileSize > kMaxBootstrapSize) {
            problem(file, "is longer than the " + std::to_string(kMaxBootstrapSize) + " bytes a bootstrap can have");
            return;
        }
        // Boot files are sent as read, so their data size is their file size.
        file.dataSize = file.fileSize;
    }

    // The upload file is written, not read, so it gets no PlannedFile, only problems prefixed
    // "upload file". An existing path must be a writable non-folder; a missing one needs an
    // existing folder that can be written and searched.
    void checkUploadFile()
    {
        const std::string path = options_.uploadDirectory + "/" + options_.uploadFileName;
        const JobProblem upload{fullPath(path), {}};
        const auto add = [&](const std::string& reason) {
            result_.problems.push_back(JobProblem{upload.file, "upload file " + reason});
        };
        if (options_.uploadFileName.empty()) {
            add("has no name");
            return;
        }
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                add("is a folder, not a file");
            else if (::access(path.c_str(), W_OK) != 0)
                add("cannot be written: " + std::string(std::strerror(errno)));
            return;
        }
        // An empty upload directory makes the path "/name", so the folder to test is the root.
        const std::string folder = options_.uploadDirectory.empty() ? "/" : options_.uploadDirectory;
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
            add("cannot be created: its folder " + fullPath(folder) + " does not exist");
        else if (::access(folder.c_str(), W_OK | X_OK) != 0)
            add("cannot be created in " + fullPath(folder) + ": " + std::strerror(errno));
    }

    void checkParameterFile(const std::string& name)
    {
        const std::string path = inWorkingDir(name);
        PlannedFile& file = plan(PlannedKind::Parameters, name, path);
        file.address.reset();
        file.area = "EEPROM";
        if (!readable(file, path))
            return;
        // Compiling into a sink that only counts gives the parameter count and data bytes without
        // a handset; on failure the reporter's text becomes the problem.
        CountingParamSink sink;
        FailureTextReporter failure;
        const std::int32_t keepGoing = 1;
        // keepGoing is passed as 1; the literal 0 is passed as given.
        ParamCompiler compiler(sink, failure, 0, keepGoing);
        if (compiler.compile(path) != RESULT_OK) {
            problem(file, failure.text());
            return;
        }
        file.dataSize = sink.bytes();
        file.parameters = sink.count();
    }

    // A flash binary or NAND image: the header, and for a packed one the whole stream. The
    // file is read whole either way, into the proof the job sends it by.
    bool checkImage(PlannedFile& file, const std::string& path)
    {
        if (!readable(file, path))
            return false;
        ImageFile image(path);
        if (!image.openRecording())
            return problem(file, "cannot be read");
        file.packed = image.isPacked();
        if (file.packed)
            file.targetCode = image.targetCode();
        // An unpacked image's data size is taken from the image without inflating anything.
        if (!file.packed) {
            file.dataSize = image.fullDataLength();
            if (file.dataSize == 0)
                return problem(file, "is empty");
            // Refused for its size alone, without reading it.
            if (file.dataSize > kMaxSendable)
                return true;
            return keepProof(file, image);
        }
        // For a packed image the header's length is what the job announces, so the inflated stream
        // must match it exactly; too long, damaged or short, a different length and zero are each
        // reported separately, in that order.
        const std::uint64_t announced = image.dataLength();
        const InflatedLength inflated = measureInflatedLength(image, announced);
        // Measuring stops once the data passes the header's length.
        if (inflated.length > announced)
            return problem(file, "its header gives " + std::to_string(announced) +
                                     " bytes, its packed data inflates to more");
        if (!inflated.intact)
            return problem(file, "its packed data is damaged or cut short");
        if (inflated.length != announced)
            return problem(file, "its header gives " + std::to_string(announced) +
                                     " bytes, its packed data inflates to " + std::to_string(inflated.length));
        if (announced == 0)
            return problem(file, "is empty");
        file.dataSize = announced;
        return keepProof(file, image);
    }

    // The proof is finished from what ImageFile recorded while reading; when it cannot be, the
    // image's own problem text follows "cannot be read".
    bool keepProof(PlannedFile& file, ImageFile& image)
    {
        file.proof = image.finishProof();
        if (!file.proof)
            return problem(file, "cannot be read: " + image.problem());
        return true;
    }

    void checkFlashBinary(const std::string& name)
    {
        const std::string path = inWorkingDir(name);
        PlannedFile& file = plan(PlannedKind::FlashBinary, name, path);
        // Every flash binary is placed at address 0 for findOverlaps.
        file.address = 0;
        if (!checkImage(file, path))
            return;
        // Only packed images carry a target code, so an unpacked binary skips this test.
        if (file.targetCode && !isDownloadableTarget(*file.targetCode)) {
            problem(file, "its " + targetText(*file.targetCode) + " is not for the flash binary list");
            return;
        }
        // Flash addresses are 32 bits wide: the image and its checksum word end at 4 GiB at most.
        if (file.dataSize + kChecksumSize > kMaxSendable + 1)
            problem(file, "is larger than any flash: 4 GiB or more");
    }

    void checkNandImage(const std::string& name)
    {
        const std::string path = inWorkingDir(name);
        PlannedFile& file = plan(PlannedKind::NandImage, name, path);
        // No address is set for a NAND image, so it never takes part in findOverlaps.
        file.area = "NAND";
        if (!checkImage(file, path))
            return;
        // The NAND download sends whatever target code the header holds.
        if (file.dataSize > kMaxSendable)
            problem(file, "is 4 GiB or more, which no NAND download can announce");
    }

    void checkCustomizationFile(const std::string& name)
    {
        const std::string path = inWorkingDir(name);
        PlannedFile& file = plan(PlannedKind::Customization, name, path);
        if (!readable(file, path))
            return;
        // The tag at the file's start decides its kind and flash area; a file shorter than the tag
        // passes only the bytes actually read.
        std::ifstream source(path, std::ios::binary);
        std::array<std::uint8_t, kCustomizationTagSize> tag{};
        source.read(reinterpret_cast<char*>(tag.data()), tag.size());
        const auto kind = customizationKind(std::span(tag).first(static_cast<std::size_t>(source.gcount())));
        const int area = customizationArea(kind);
        // A negative area means the tag matches none of the known kinds.
        if (area < 0) {
            problem(file,
                    std::string("is no customization file: it starts with neither \"WCUS\" and \"CUST\" or \"JAVA\", "
                                "nor \"FRED\"") +
                        (fdiStartAddress(fdiShownName(name)) && takenByFdiStep(name)
                             ? " (the customization step passes over FDI images only when \".fdi\" stands in "
                               "their name in lower case)"
                             : ""));
            return;
        }
        file.area = std::string(flashAreaName(area));
        // A Record file is sent as it stands, so its whole file size counts.
        if (kind == CustomizationKind::Record) {
            file.dataSize = file.fileSize;
            return;
        }
        // Other kinds are converted into a stream that only counts, giving the bytes the
        // conversion produces; bytesLeft leaves out the tag and is 0 for a file no longer than the
        // tag.
        CountingBuffer counter;
        std::ostream converted(&counter);
        const std::uint64_t bytesLeft = file.fileSize - std::min<std::uint64_t>(file.fileSize, kCustomizationTagSize);
        if (!convertCustomizationRecords(source, bytesLeft, converted, 0)) {
            problem(file, "its records do not parse: one is not a \"FRED\" record or claims more bytes than follow it");
            return;
        }
        file.dataSize = counter.count();
    }

    void checkFdiImage(const std::string& listedName)
    {
        const std::string path = inWorkingDir(listedName);
        PlannedFile& file = plan(PlannedKind::FdiImage, listedName, path);
        // The address comes from the name alone and is tested before the file is opened, so a
        // badly named file is reported even when it is also missing.
        file.address = fdiStartAddress(fdiShownName(listedName));
        if (!file.address) {
            problem(file, "is no FDI image name: the name must hold cus.fdi, sys.fdi or mmi.fdi");
            return;
        }
        if (!readable(file, path))
            return;
        if (file.fileSize == 0) {
            problem(file, "is empty");
            return;
        }
        // kMaxSendable is 0xFFFFFFFF, so a file of exactly 4 GiB is refused.
        if (file.fileSize > kMaxSendable) {
            problem(file, "is larger than any flash: 4 GiB or more");
            return;
        }
        file.dataSize = file.fileSize;
    }

    // The flash bytes a planned file writes, where its address is known.
    static std::optional<AddressRange> flashBytesOf(const PlannedFile& file)
    {
        if (file.hasProblem || !file.address)
            return std::nullopt;
        // The range is half-open: a 100-byte flash binary at 0 covers 0 up to 104, its checksum
        // included.
        const std::uint64_t length = file.dataSize + (file.kind == PlannedKind::FlashBinary ? kChecksumSize : 0);
        // Only flash binaries and FDI images are compared; other kinds give no range.
        if (file.kind != PlannedKind::FlashBinary && file.kind != PlannedKind::FdiImage)
            return std::nullopt;
        return AddressRange{*file.address, *file.address + length};
    }

    // Each pair is compared once, i before j; the intersection is from the larger start to the
    // smaller end and is reported inclusively, so ranges 0 to 0x68 and 0x40 to 0x200 give 0x40 to
    // 0x67.
    void findOverlaps()
    {
        const auto& plan = result_.plan;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const auto earlier = flashBytesOf(plan[i]);
            for (std::size_t j = i + 1; earlier && j < plan.size(); ++j) {
                const auto later = flashBytesOf(plan[j]);
                if (!later)
                    continue;
                const std::uint64_t from = std::max(earlier->from, later->from);
                const std::uint64_t to = std::min(earlier->to, later->to);
                if (from < to)
                    result_.overlaps.push_back(FileOverlap{plan[i].name, plan[j].name, static_cast<std::uint32_t>(from),
                                                           static_cast<std::uint32_t>(to - 1)});
            }
        }
    }

    const JobOptions& options_;
    std::string bootFolder_;
    JobCheck result_;
};

} // namespace

std::string overlapText(const FileOverlap& overlap)
{
    // The first file named is the earlier in the plan, and the later one is said to be written
    // last.
    return overlap.file + " overlaps " + overlap.later + " from " + formatHex32(overlap.from) + " to " +
           formatHex32(overlap.to) + "; " + overlap.later + " is written last";
}

std::vector<std::string> filesReadByCheck(const JobOptions& options)
{
    // Mirrors the Checker's paths: the two boot files in the boot folder (or "."), then each name
    // each planned step lists, resolved in the working folder.
    const std::string bootFolder = bootFolderOf(options);
    std::vector<std::string> paths = {(fs::path(bootFolder) / kBootstrapFileName).string(),
                                      (fs::path(bootFolder) / kDownloaderFileName).string()};
    for (const PlannedStep& planned : planJob(options).steps)
        for (const std::string& name : listedFilesOf(planned.step, options))
            paths.push_back(pathInWorkingDir(options.workingDir, name));
    return paths;
}

std::vector<ImageProof> JobCheck::proofs() const
{
    std::vector<ImageProof> proofs;
    // A file keeps a proof only when keepProof succeeded and no problem followed, since problem()
    // resets it; an unpacked image refused for its size has none either.
    for (const PlannedFile& file : plan)
        if (file.proof)
            proofs.push_back(*file.proof);
    return proofs;
}

JobCheck checkJob(const JobOptions& options)
{
    // A fresh Checker per call, so no result carries over between checks.
    return Checker(options).run();
}

const char* plannedKindName(PlannedKind kind)
{
    switch (kind) {
    case PlannedKind::Bootstrap:
        return "bootstrap";
    case PlannedKind::Downloader:
        return "downloader";
    case PlannedKind::Parameters:
        return "EEPROM parameters";
    case PlannedKind::FlashBinary:
        return "flash binary";
    case PlannedKind::Customization:
        return "customization";
    case PlannedKind::FdiImage:
        return "FDI image";
    case PlannedKind::NandImage:
        // NandImage falls through to the final return, which also answers any value outside the
        // listed kinds.
        break;
    }
    return "NAND image";
}

} // namespace quor
