#pragma once
// Sends each parameter to the handset as one data packet with its 32-byte header. No
// response is read for a parameter.

#include "link/TargetLink.h"
#include "params/ParamSink.h"

namespace quor {

class LinkParamSink : public ParamSink {
public:
    explicit LinkParamSink(TargetLink& link) : link_(link) {}
    void sendParameter(std::span<std::uint8_t> frame) override;

private:
    TargetLink& link_;
};

} // namespace quor
