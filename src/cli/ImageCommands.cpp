// quordl inspect, pack and unpack: packed images without a handset.

#include "base/HexNumber.h"
#include "cli/CommandOptions.h"
#include "cli/FileBytes.h"
#include "cli/FileProblem.h"
#include "cli/JsonText.h"
#include "cli/QuordlCommands.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputLoss.h"
#include "images/ImageFile.h"
#include "images/InflateImage.h"
#include "images/PackedHeader.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

namespace quor {

namespace {

void printImage(const std::string& path)
{
    // inspect has already checked that the file can be read. A raw file still shows a target line,
    // with its code and the name only when that name is not empty.
    const ImageFile image(path);
    std::printf("%s\n", path.c_str());
    std::printf("  packed         : %s\n", image.isPacked() ? "yes" : "no");
    if (image.isPacked())
        std::printf("  header version : 0x%04X\n", image.headerVersion());
    else
        std::printf("  header version : none\n");
    std::printf("  data length    : %u\n", image.dataLength());
    const std::string name = image.targetName();
    std::printf("  target         : %s%s%s\n", formatHex32(image.targetCode()).c_str(), name.empty() ? "" : " ",
                name.c_str());
    std::printf("  image id       : %s\n", formatHex32(image.imageId()).c_str());
    std::printf("  flash binary   : %s\n", image.isDownloadable() ? "yes" : "no");
}

// The header's fields only for a packed image: a raw file has none, and its stand-in values
// (a target code of all ones) would read as real ones.
void printImageRecord(const std::string& path)
{
    const ImageFile image(path);
    JsonRecord record("image");
    // file is the path as given; path is fullPath of it.
    record.text("file", path).text("path", fullPath(path)).flag("packed", image.isPacked());
    if (image.isPacked())
        record.number("headerVersion", image.headerVersion());
    record.number("dataLength", image.dataLength());
    if (image.isPacked())
        record.number("targetCode", image.targetCode())
            .text("targetName", image.targetName())
            .number("imageId", image.imageId());
    record.flag("flashBinary", image.isDownloadable());
    printCommandRecord(record);
}

struct InspectOptions {
    std::vector<std::string> files;
    bool json = false;
};

// Every file is looked at; the status is 1 when one of them could not be.
int inspect(const InspectOptions& options)
{
    // Opened once, before the loop, so every image and problem record of the run shares one
    // stream.
    if (options.json)
        openRecordStream();
    int status = 0;
    // A file that cannot be read does not stop the others; it only leaves the status at 1.
    for (const std::string& path : options.files) {
        const std::string problem = readProblem(path);
        if (!problem.empty()) {
            // In JSON mode a bad file gets a "problem" record as well as the error on standard
            // error.
            if (options.json)
                printCommandRecord(
                    JsonRecord("problem").text("file", path).text("path", fullPath(path)).text("reason", problem));
            flushStandardOutput(); // in order with the images before it
            printError(problem);
            status = 1;
            continue;
        }
        if (options.json)
            printImageRecord(path);
        else
            printImage(path);
    }
    return status;
}

struct PackOptions {
    std::string target;
    std::string id;
    std::string in;
    std::string out;
};

// Writing OUT over IN would destroy the very file being read.
void refuseSameFile(const std::string& in, const std::string& out)
{
    std::error_code error;
    // The error_code overload does not throw when OUT does not exist yet, the usual case;
    // equivalent is then false, so only an existing file that is IN is refused.
    if (std::filesystem::equivalent(in, out, error))
        throw UsageError("OUT is the same file as IN: " + fullPath(out), "Name another output file.");
}

int pack(const PackOptions& options)
{
    // Refused before anything is read or written.
    refuseSameFile(options.in, options.out);
    std::string problem;
    const auto data = readWholeFile(options.in, problem);
    if (!data) {
        printError(problem);
        return 1;
    }
    // A file larger than 4294967295 bytes, the largest uint32 value, is refused.
    if (data->size() > std::numeric_limits<std::uint32_t>::max()) {
        printError(fullPath(options.in) + " is too large for a packed image");
        return 1;
    }
    PackedHeader header;
    // --target and --id were already checked as hexadecimal by hexNumber, so they are converted
    // here without further checks.
    header.targetCode = hexValue(options.target);
    header.imageId = hexValue(options.id);
    if (!writeWholeFile(options.out, packImage(*data, header), problem)) {
        printError(problem);
        return 1;
    }
    return 0;
}

int unpack(const std::string& in, const std::string& out)
{
    // The steps run in order: same file, readable, packed, opened, inflated, written. Each failure
    // prints its own reason and returns 1.
    refuseSameFile(in, out);
    if (const std::string problem = readProblem(in); !problem.empty()) {
        printError(problem);
        return 1;
    }
    ImageFile image(in);
    if (!image.isPacked()) {
        printError(fullPath(in) + " is not a packed image");
        return 1;
    }
    if (!image.open()) {
        // errno is read straight after the failed open, before any other call can change it.
        printError(systemProblem("open", in, errno));
        return 1;
    }
    const auto data = inflateImage(image);
    if (!data) {
        printError(fullPath(in) + ": the packed data does not inflate to the length its header gives");
        return 1;
    }
    std::string problem;
    // Only the first dataLength bytes go to OUT, so any buffer beyond the header's length is left
    // out.
    if (!writeWholeFile(out, data->span().first(image.dataLength()), problem)) {
        printError(problem);
        return 1;
    }
    return 0;
}

} // namespace

CliCommand addInspectCommand(CLI::App& app)
{
    auto options = std::make_shared<InspectOptions>();
    CLI::App* command = app.add_subcommand(
        "inspect", "Show what an image file is: packed or not, header version, data length, target, identifier, "
                   "and whether it may be flashed as a binary");
    // One or more files are required; each is inspected in the order given.
    command->add_option("FILE", options->files, "Image files")->required()->check(completeAs(ValueKind::FlashBinary));
    addJsonFlag(*command, options->json, "per image");
    return {command, [options] { return inspect(*options); }};
}

CliCommand addPackCommand(CLI::App& app)
{
    auto options = std::make_shared<PackOptions>();
    // Both --target and --id are required, so every packed header gets explicit values.
    CLI::App* command = app.add_subcommand("pack", "Make a packed image (128-byte header, zlib stream) of a raw file");
    command->add_option("--target", options->target, "Target code (hexadecimal, e.g. 100 for tarn2, 1000002 for NAND)")
        ->required()
        ->check(hexNumber())
        ->type_name("CODE");
    command->add_option("--id", options->id, "Image identifier (hexadecimal)")->required()->check(hexNumber());
    command->add_option("IN", options->in, "Raw input file")->required()->check(completeAs(ValueKind::AnyFile));
    command->add_option("OUT", options->out, "Packed output file")->required()->check(completeAs(ValueKind::AnyFile));
    return {command, [options] { return pack(*options); }};
}

CliCommand addUnpackCommand(CLI::App& app)
{
    // The two paths sit in a shared pair because the callback must outlive this function and read
    // what CLI11 parsed.
    auto paths = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App* command = app.add_subcommand("unpack", "Write the raw data of a packed image");
    command->add_option("IN", paths->first, "Packed input file")->required()->check(completeAs(ValueKind::PackedImage));
    command->add_option("OUT", paths->second, "Raw output file")->required()->check(completeAs(ValueKind::AnyFile));
    return {command, [paths] { return unpack(paths->first, paths->second); }};
}

} // namespace quor
