#pragma once
// The state the generated scanner keeps beside its own: where its bytes come from, how many
// it has read, and the line it has reached. Shared by the scanner source and ParamLexer only.

#include <cstddef>
#include <cstdint>
#include <istream>

namespace quor::detail {

struct ParamScanState {
    explicit ParamScanState(std::istream& input) : stream(input) {}

    // One read of at most `capacity` bytes; 0 at the end of the input. A failing stream is
    // not the end of the input: it ends the compile.
    std::size_t read(char* buffer, std::size_t capacity);
    void countLines(const char* text, std::size_t length);

    std::istream& stream;
    std::int64_t bytesRead = 0;
    int line = 1;
};

} // namespace quor::detail

// The generated scanner (reentrant; its state is an opaque handle).
namespace quor {
struct SemanticValue;
}
int quorparamlex_init_extra(quor::detail::ParamScanState* state, void** scanner);
int quorparamlex_destroy(void* scanner);
int quorparamlex(quor::SemanticValue& value, void* scanner);
// Bytes of the scanner's buffer after the last token returned.
long long quorparamUnscannedBytes(void* scanner);
