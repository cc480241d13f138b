#include "params/LinkParamSink.h"

#include "params/DwlException.h"

namespace quor {

void LinkParamSink::sendParameter(std::span<std::uint8_t> frame)
{
    TargetLink::writeDataHeader(frame, static_cast<std::uint32_t>(frame.size() - kFrameSize), CMD_PARAM_DATA);
    if (link_.sendPacket(frame) != STATUS_OK)
        throw dwl_exception("There's an error on communication", ParamErrorKind::Communication);
    payloadSent_ += frame.size() - kFrameSize;
}

} // namespace quor
