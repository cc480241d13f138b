#pragma once
// What the compiler tells whoever runs it: progress after each parameter, and the one status
// line of a failure.

#include <string>

namespace quor {

class ParamReporter {
public:
    virtual ~ParamReporter() = default;
    virtual void progress(int percent) = 0;
    virtual void status(const std::string& text) = 0;
};

} // namespace quor
