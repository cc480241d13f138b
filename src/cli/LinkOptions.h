#pragma once
// Options of the commands that run a job about the link to the handset itself: how long a
// transfer may wait before the handset is given up (for stations left alone), and a capture
// of every USB transfer for a bug report or a test.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace quor {

struct LinkOptions {
    std::optional<int> timeoutSeconds; // over the settings file's; 0 turns it off
    std::string captureFile;           // empty: no capture
};

// --timeout SECONDS and --capture FILE.
void addLinkOptions(CLI::App& command, LinkOptions& options);

} // namespace quor
