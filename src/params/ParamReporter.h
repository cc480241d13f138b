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

// For a compile run without a window (a check): keeps the failure's status line, drops the
// progress.
class FailureTextReporter : public ParamReporter {
public:
    void progress(int) override {}
    void status(const std::string& text) override { text_ = text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace quor
