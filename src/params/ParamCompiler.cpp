#include "params/ParamCompiler.h"

#include "job/ResultCodes.h"
#include "params/DwlException.h"
#include "params/ParamParser.h"
#include "params/ParamResolution.h"

#include <climits>

#include <algorithm>
#include <filesystem>

namespace quor {

ParamCompiler::ParamCompiler(ParamSink& sink, ParamReporter& reporter, std::int64_t total,
                             const std::int32_t& continueFlag, bool strict,
                             std::span<const ParamDefinition> definitions)
    : record_(strict), definitions_(definitions), sink_(sink), reporter_(reporter), continueFlag_(continueFlag),
      total_(total)
{
}

ParamCompiler::~ParamCompiler() = default;

int ParamCompiler::compile(const std::string& path)
{
    // A directory opens as a stream on this platform but is no parameter file.
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        stream_.open(path, std::ios::binary);
    if (!stream_.is_open()) {
        reporter_.status("File not found");
        return RESULT_E2P_FILE_IO;
    }
    stream_.seekg(0, std::ios::end);
    fileSize_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(stream_.tellg()));
    stream_.seekg(0, std::ios::beg);

    scanner_ = std::make_unique<ParamLexer>(stream_);
    int result = RESULT_OK;
    try {
        ParamParser::parse(*this);
    } catch (const dwl_exception& failure) {
        reporter_.status("While parsing " + path + ", at line " + std::to_string(reportedLine()) + ", " +
                         failure.what());
        result = resultCodeForErrorKind(failure.kind());
    }
    bytesBefore_ += fileSize_;
    scanner_.reset();
    stream_.close();
    stream_.clear();
    return result;
}

// The line before the scanner's current one: the line of the last token for an error at a
// line end, and never less than the first line.
int ParamCompiler::reportedLine() const
{
    const int line = scanner_->currentLine();
    return line <= 1 ? 1 : line - 1;
}

void ParamCompiler::startNumbers(std::int32_t value)
{
    values_.clear();
    values_.push_back(value);
}

void ParamCompiler::appendNumbersAs(std::int32_t typeCode)
{
    for (std::int32_t value : values_)
        record_.appendValue(value, typeCode);
}

void ParamCompiler::beginTypedEntry(std::int32_t id, std::int32_t size)
{
    record_.beginTypedEntry(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(size));
}

void ParamCompiler::resolveTableEntry(std::string_view name)
{
    quor::resolveTableEntry(definitions_, name, values_, record_);
}

void ParamCompiler::completeEntry()
{
    sendRecord();
    record_.reset();
    progressHook();
}

void ParamCompiler::sendRecord()
{
    // The packet's size checks run before a byte goes out; a packet never outgrows the frame.
    const std::span<std::uint8_t> frame(frame_);
    const std::size_t length = record_.buildPacket(frame.subspan(kFrameSize));
    sink_.sendParameter(frame.first(kFrameSize + length));
}

void ParamCompiler::progressHook()
{
    if (total_ > 0) {
        const std::int64_t done = scanner_->consumedBytes() + bytesBefore_;
        reporter_.progress(static_cast<int>(std::clamp<std::int64_t>(done * 100 / total_, INT_MIN, INT_MAX)));
    }
    if (continueFlag_ == 0)
        throw dwl_exception("EEPROM download aborted by user", ParamErrorKind::General);
}

} // namespace quor
