/*
 * Turns an OpenFailure into what the front-ends show. accessWord gives a short word for a device
 * listing, and adviceFor gives a reason sentence plus remedy steps. Every non-None advice ends its
 * remedy with the same pointer to the handset guide, and each reason carries the failure's detail
 * in parentheses when there is one.
 */
#include "link/OpenFailure.h"

namespace quor {

namespace {

constexpr const char* kGuide = "The handset guide (docs/real-handset.md, installed under "
                               "/usr/share/doc/quordownloader/docs/) says more.";

// Example: "the handset does not answer" with detail "timeout" becomes "the handset does not
// answer (timeout)". An empty detail leaves the sentence as it is.
std::string withDetail(std::string sentence, const std::string& detail)
{
    if (!detail.empty())
        sentence += " (" + detail + ")";
    return sentence;
}

} // namespace

// NoHandset and Gone share "gone". Other leaves the switch and gets "error", and so does any value
// outside the named enumerators, so a word is always returned.
std::string_view accessWord(OpenFailureKind kind)
{
    switch (kind) {
    case OpenFailureKind::None:
        return "ok";
    case OpenFailureKind::NoPermission:
        return "no permission";
    case OpenFailureKind::Busy:
        return "busy";
    case OpenFailureKind::NotAnswering:
        return "not answering";
    case OpenFailureKind::NoHandset:
    case OpenFailureKind::Gone:
        return "gone";
    case OpenFailureKind::Other:
        break;
    }
    return "error";
}

// None gives an empty reason and an empty remedy. Other, and any value the switch does not name,
// fall through to the generic advice at the end.
OpenFailureAdvice adviceFor(const OpenFailure& failure)
{
    switch (failure.kind) {
    case OpenFailureKind::None:
        return {};
    case OpenFailureKind::NoHandset:
        // Each remedy's step text ends in a newline, so kGuide always lands on a line of its own
        // after the steps.
        return {withDetail("no handset found: nothing on USB answers as 114f:2810 and no simulator is running",
                           failure.detail),
                std::string("Check the cable and that 'lsusb' lists the handset as 114f:2810; for a simulated "
                            "handset start quor-handset-sim first.\n") +
                    kGuide};
    case OpenFailureKind::Gone:
        return {withDetail("the handset went away while it was being opened", failure.detail),
                std::string("Plug it in again, preferably straight into the computer rather than through a hub, "
                            "and check the cable.\n") +
                    kGuide};
    case OpenFailureKind::NoPermission:
        // The steps are numbered in the text itself, one per line, so a front-end can print the
        // remedy as it is.
        return {withDetail("no permission to open the handset", failure.detail),
                std::string("1. Install the udev rule 60-quordownloader.rules (the package does; from a build: "
                            "'sudo cmake --install build').\n"
                            "2. Load it: 'sudo udevadm control --reload-rules && sudo udevadm trigger', then plug "
                            "the handset in again.\n"
                            "3. Log out and in again: the rule gives access to the user logged in at the seat.\n"
                            "4. Without a local seat (remote login, server), the rule gives access to the group "
                            "plugdev: 'sudo adduser $USER plugdev', then log in again.\n") +
                    kGuide};
    case OpenFailureKind::Busy:
        return {withDetail("the handset is busy: another program holds it", failure.detail),
                std::string("Close the program that uses it (another quordl or QuorDownloader, a virtual machine "
                            "with USB pass-through); 'sudo fuser -v' on the device node names it. "
                            "Unplugging the handset and plugging it in again also frees it.\n") +
                    kGuide};
    case OpenFailureKind::NotAnswering:
        return {withDetail("the handset does not answer", failure.detail),
                std::string("A simulator that was suspended (Ctrl-Z, SIGSTOP) answers again once it is resumed "
                            "('kill -CONT' or 'fg'); end it otherwise. A socket in the handsets folder that no "
                            "program serves any more can be deleted.\n") +
                    kGuide};
    case OpenFailureKind::Other:
        break;
    }
    // With no known cause, the remedy only asks for libusb's own debug output to find one.
    return {withDetail("the handset could not be opened", failure.detail),
            std::string("Run again with LIBUSB_DEBUG=3 in the environment to see libusb's own messages.\n") + kGuide};
}

} // namespace quor
