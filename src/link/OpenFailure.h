#pragma once
// Why a handset could not be opened. The job's status text stays the same whatever the cause
// ("Can't Open Device. Check Your USB Connection"); the front-ends add the reason and what the
// operator can do about it, which differ a lot: a missing udev rule, another program holding
// the handset, a cable.

#include <string>
#include <string_view>

namespace quor {

enum class OpenFailureKind {
    None,         // it opened
    NoHandset,    // no handset is listed at all
    Gone,         // listed, but no longer there when it was opened
    NoPermission, // this user may not open its device node
    Busy,         // another program (or a kernel driver) holds its interface
    NotAnswering, // it takes no connection or leaves the open unanswered (a suspended simulator)
    Other,        // any other error, named in the detail
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::None;
    // What the bus knows beyond the kind: the device node and the library's error name for a
    // real handset ("/dev/bus/usb/001/004: LIBUSB_ERROR_ACCESS"), a reason for a simulator.
    std::string detail;

    bool failed() const { return kind != OpenFailureKind::None; }
    bool operator==(const OpenFailure&) const = default;
};

// What `quordl devices` shows as a handset's access: "ok", "no permission", "busy", or for
// the rarer kinds "gone", "not answering" and "error".
std::string_view accessWord(OpenFailureKind kind);

// The operator's view of a failure: one sentence for the reason (with the detail) and the
// steps that fix it, one per line. Empty for None.
struct OpenFailureAdvice {
    std::string reason;
    std::string remedy;
};
OpenFailureAdvice adviceFor(const OpenFailure& failure);

} // namespace quor
