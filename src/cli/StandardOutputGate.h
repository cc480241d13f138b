#pragma once
// Standard output that never keeps Ctrl-C waiting. A reader that stops reading (a pipe into a
// program that hangs, a terminal paused with Ctrl-S) would otherwise hold quordl's main thread
// in a write for ever, where it cannot look at the signals: the job would neither be aborted
// nor end. While a gate is open, every line for standard output is written in pieces that
// cannot block, each after waiting for room or for a request to end. A line that waits when
// the request comes is dropped, so that the main loop can take the request; from then on the
// reader gets a second for each line, and once it has let one go by, what cannot be written
// at once is dropped (said once on standard error): the job is aborted through its handshake
// and the program ends.

#include <string_view>

namespace quor {

class StandardOutputGate {
public:
    // `interruptFd` is readable while a request to end is pending (InterruptSignal::fd()).
    explicit StandardOutputGate(int interruptFd);
    ~StandardOutputGate();
    StandardOutputGate(const StandardOutputGate&) = delete;
    StandardOutputGate& operator=(const StandardOutputGate&) = delete;

    // The request to end has been taken from the descriptor: from now on nothing waits.
    static void endRequested();
    // Writes the bytes to standard output through the open gate; false when no gate is open
    // (the caller writes as usual).
    static bool write(std::string_view bytes);
};

// One line (the line end is added) for standard output: through the open gate, else through
// stdio, flushed.
void printOutputLine(std::string_view line);

} // namespace quor
