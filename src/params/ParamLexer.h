#pragma once
// Cuts one parameter file into tokens. The file is read through a fixed buffer, never whole;
// the lexer counts the lines it has passed (for error reports) and the bytes it has used up
// (for progress).

#include "params/ParamScanState.h"
#include "params/SemanticValue.h"

#include <cstdint>
#include <istream>

namespace quor {

class ParamLexer {
public:
    // The stream must be opened without line-end translation and outlive the lexer.
    explicit ParamLexer(std::istream& input);
    ~ParamLexer();
    ParamLexer(const ParamLexer&) = delete;
    ParamLexer& operator=(const ParamLexer&) = delete;

    // The next token code (ParamToken); 0 at the end of the input. Raises dwl_exception on a
    // character no token can start with, a number out of range, a token that does not fit
    // the buffer, or a failing stream.
    int next(SemanticValue& value);

    // 1 + the line feeds consumed so far, the last token's included.
    int currentLine() const { return state_.line; }
    // Bytes read from the stream minus those still waiting in the buffer.
    std::int64_t consumedBytes() const;

private:
    detail::ParamScanState state_;
    void* scanner_ = nullptr;
};

} // namespace quor
