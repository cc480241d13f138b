#pragma once
// Compiles parameter files: scans and parses each one and sends every parameter to its sink
// as soon as the parser completes it, so a file that fails halfway has already delivered the
// parameters before the failing one. One compiler serves one file in a job; it may compile
// several, counting their sizes towards the progress.

#include "link/Protocol.h"
#include "params/ParamDefinition.h"
#include "params/ParamLexer.h"
#include "params/ParamPacket.h"
#include "params/ParamRecord.h"
#include "params/ParamReporter.h"
#include "params/ParamSink.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

class ParamCompiler {
public:
    // `total` is the byte count that stands for 100 percent (no progress when 0).
    // `continueFlag` is read after every parameter: 0 stops the compile.
    ParamCompiler(ParamSink& sink, ParamReporter& reporter, std::int64_t total, const std::int32_t& continueFlag,
                  bool strict = true, std::span<const ParamDefinition> definitions = paramDefinitions());
    ParamCompiler(const ParamCompiler&) = delete;
    ParamCompiler& operator=(const ParamCompiler&) = delete;
    ~ParamCompiler();

    // 0 when every parameter of the file was sent, else a result code. A failure has been
    // reported as a status line: "File not found", or the file, line and message.
    int compile(const std::string& path);

    std::int64_t bytesBefore() const { return bytesBefore_; }

    // --- The grammar's actions -------------------------------------------------------------
    ParamLexer& scanner() { return *scanner_; }
    void clearValues() { values_.clear(); }
    void appendNumber(std::int32_t value) { values_.push_back(value); }
    void startNumbers(std::int32_t value);
    void appendNumbersAs(std::int32_t typeCode);
    void appendString(std::string_view token) { record_.appendString(token); }
    void beginTypedEntry(std::int32_t id, std::int32_t size);
    void resolveTableEntry(std::string_view name);
    // Sends the record, clears it and reports progress.
    void completeEntry();

private:
    void sendRecord();
    void progressHook();
    int reportedLine() const;

    std::unique_ptr<ParamLexer> scanner_;
    ParamRecord record_;
    std::span<const ParamDefinition> definitions_;
    ParamSink& sink_;
    ParamReporter& reporter_;
    const std::int32_t& continueFlag_;
    std::int64_t total_;
    std::int64_t bytesBefore_ = 0;
    std::int64_t fileSize_ = 0;
    std::vector<std::int32_t> values_;
    std::ifstream stream_;
    std::array<std::uint8_t, kFrameSize + ParamPacket::kMaxLength> frame_{};
};

} // namespace quor
