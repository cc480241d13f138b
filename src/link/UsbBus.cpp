/*
 * Default bus behaviour: a failed open is reported as Other, and access checks report no failure.
 */
#include "link/UsbBus.h"

namespace quor {

OpenResult UsbBus::tryOpen(const std::string& path)
{
    OpenResult result{open(path), {}};
    if (!result.channel)
        result.failure.kind = OpenFailureKind::Other;
    return result;
}

OpenFailure UsbBus::checkAccess(const std::string& /*interfacePath*/)
{
    return {};
}

} // namespace quor
