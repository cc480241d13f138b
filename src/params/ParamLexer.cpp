#include "params/ParamLexer.h"

#include "params/DwlException.h"

#include <algorithm>
#include <new>

namespace quor {

namespace detail {

std::size_t ParamScanState::read(char* buffer, std::size_t capacity)
{
    if (stream.eof())
        return 0;
    stream.read(buffer, static_cast<std::streamsize>(capacity));
    if (stream.bad())
        throw dwl_exception("Read error", ParamErrorKind::FileAccess);
    const auto got = static_cast<std::size_t>(stream.gcount());
    bytesRead += static_cast<std::int64_t>(got);
    return got;
}

void ParamScanState::countLines(const char* text, std::size_t length)
{
    line += static_cast<int>(std::count(text, text + length, '\n'));
}

} // namespace detail

ParamLexer::ParamLexer(std::istream& input) : state_(input)
{
    if (quorparamlex_init_extra(&state_, &scanner_) != 0)
        throw std::bad_alloc();
}

ParamLexer::~ParamLexer()
{
    quorparamlex_destroy(scanner_);
}

int ParamLexer::next(SemanticValue& value)
{
    // The parser copies the value onto its stack at every token; a text left over from an
    // earlier name or string would be copied along each time.
    value.text.clear();
    return quorparamlex(value, scanner_);
}

std::int64_t ParamLexer::consumedBytes() const
{
    return state_.bytesRead - quorparamUnscannedBytes(scanner_);
}

} // namespace quor
