#pragma once
// Sends each parameter to the handset as one data packet with its 32-byte header. No
// response is read for a parameter.

#include "link/TargetLink.h"
#include "params/ParamSink.h"

#include <cstdint>

namespace quor {

class LinkParamSink : public ParamSink {
public:
    explicit LinkParamSink(TargetLink& link) : link_(link) {}
    void sendParameter(std::span<std::uint8_t> frame) override;
    // The parameter bytes the handset took so far, without the packets' headers.
    std::uint64_t payloadSent() const { return payloadSent_; }

private:
    TargetLink& link_;
    std::uint64_t payloadSent_ = 0;
};

} // namespace quor
