/*
 * Maps each verify result to its fixed word; Failed breaks out of the switch, so it and any value
 * outside the enum both give "failed".
 */
#include "job/FileVerdict.h"

namespace quor {

const char* verifyResultName(VerifyResult result)
{
    switch (result) {
    case VerifyResult::Verified:
        return "verified";
    case VerifyResult::Differs:
        return "differs";
    case VerifyResult::NoReadBack:
        return "no-read-back";
    case VerifyResult::Overwritten:
        return "overwritten";
    case VerifyResult::Failed:
        break;
    }
    return "failed";
}

} // namespace quor
