#pragma once
// Where the compiler sends each parameter the moment it is complete: the handset in a job,
// a collector when a file is only checked.

#include "link/Protocol.h"

#include <cstdint>
#include <span>

namespace quor {

class ParamSink {
public:
    virtual ~ParamSink() = default;

    // `frame` is kFrameSize bytes of room for a data header followed by one parameter packet;
    // the sink may fill the room in place. Raises dwl_exception when the parameter could not
    // be delivered.
    virtual void sendParameter(std::span<std::uint8_t> frame) = 0;
};

} // namespace quor
