/*
 * Registers --timeout and --capture on a CLI11 command, bound to the caller's LinkOptions fields,
 * which are filled in when the command line is parsed.
 */
#include "cli/LinkOptions.h"

#include "cli/CommandOptions.h"
#include "job/JobOptions.h"

namespace quor {

void addLinkOptions(CLI::App& command, LinkOptions& options)
{
    // A value outside 0 to kMaxInactivityTimeoutSeconds is rejected; without the option,
    // timeoutSeconds stays empty.
    command
        .add_option("--timeout", options.timeoutSeconds,
                    "Give the handset up when a transfer has waited this many seconds with none completing (0: wait "
                    "for ever; default: the settings file's Inactivity Timeout, else 0)")
        ->type_name("SECONDS")
        ->check(wholeNumber(0, kMaxInactivityTimeoutSeconds, "seconds"));
    command
        .add_option("--capture", options.captureFile,
                    "Record every USB transfer of the job in this file, as a usbmon pcap capture (Wireshark, "
                    "tcpdump -r)")
        ->type_name("FILE")
        ->check(completeAs(ValueKind::AnyFile));
}

} // namespace quor
