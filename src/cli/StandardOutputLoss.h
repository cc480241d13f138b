#pragma once
// Output a script reads is the command's result: when any of it could not be written (a full
// disk, a closed descriptor, a reader that went away), the command has failed whatever else it
// did. Each way quordl writes standard output notes a failed write here; the program looks once,
// after the command ran.

namespace quor {

// The first failure is the one told.
void noteStandardOutputLost(int error);
// Started with standard output closed, quordl holds descriptor 1 on /dev/null, so that no file
// it opens later takes its place and receives the output; the loss is noted.
void guardClosedStandardOutput();
// Flushes stdio's standard output, noting a failure with its reason, which a later look could
// no longer tell.
void flushStandardOutput();
// The exit status of a command that ended with `status`: when some of its output was lost, says
// so on standard error ("quordl: cannot write standard output: " + the reason) and turns a
// success into 1; a failure keeps its own status. Flushes what stdio and iostreams still hold.
int statusWithOutputChecked(int status);

} // namespace quor
