#pragma once
// What the worker reports to the window, and the window as the worker sees it.

#include "job/FileVerdict.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor {

inline constexpr int WM_JOB_REPORT = 0x1400; // first private message number + 0x1000
inline constexpr int WM_JOB_FINISHED = 0x1401;

// wParam of WM_JOB_REPORT.
inline constexpr int REPORT_PROGRESS = 0;   // posted; value = percent, not clamped
inline constexpr int REPORT_STATUS = 1;     // posted; text
inline constexpr int REPORT_FLASH_INFO = 2; // sent; text
inline constexpr int REPORT_NAND_INFO = 3;  // sent; text
inline constexpr int REPORT_VERIFY = 4;     // posted; verdict (a window without use for it ignores it)

enum class JobOutcome { NotRun, Running, Completed, Failed, Aborted };

// "completed", "failed" or "aborted", as records and reports name an ended job (a run that never
// ended counts as failed).
constexpr const char* outcomeName(JobOutcome outcome)
{
    switch (outcome) {
    case JobOutcome::Completed:
        return "completed";
    case JobOutcome::Aborted:
        return "aborted";
    default:
        return "failed";
    }
}

// Releases a waiting sender when the message that carries it is destroyed: a receiver that
// has handled a message, or drops it, lets the worker go on either way.
class ReplyToken {
public:
    ReplyToken() = default;
    explicit ReplyToken(std::function<void()> onReply) : onReply_(std::move(onReply)) {}
    ReplyToken(ReplyToken&& other) noexcept : onReply_(std::exchange(other.onReply_, nullptr)) {}
    ReplyToken& operator=(ReplyToken&& other) noexcept
    {
        if (this != &other) {
            reply();
            onReply_ = std::exchange(other.onReply_, nullptr);
        }
        return *this;
    }
    ReplyToken(const ReplyToken&) = delete;
    ReplyToken& operator=(const ReplyToken&) = delete;
    ~ReplyToken() { reply(); }

    void reply()
    {
        if (auto callback = std::exchange(onReply_, nullptr))
            callback();
    }
    bool awaited() const { return static_cast<bool>(onReply_); }

private:
    std::function<void()> onReply_;
};

struct JobMessage {
    int message = WM_JOB_REPORT; // WM_JOB_REPORT or WM_JOB_FINISHED
    int kind = 0;                // wParam of WM_JOB_REPORT
    int value = 0;               // progress percent; for WM_JOB_FINISHED the JobOutcome
    std::string text;            // owned by the receiver once delivered
    std::uint64_t run = 0;       // the run that sent it; the window drops older runs' messages
    ReplyToken reply;            // set for sent (synchronous) messages
    // WM_JOB_FINISHED only: the texts of failures the job went on after, in the order they
    // happened. A completed job with any is a job to look at again.
    std::vector<std::string> warnings{};
    // REPORT_VERIFY only: the verify pass's finding for one file.
    std::optional<FileVerdict> verdict{};
};

// Implemented by every front-end (desktop window, CLI, tests).
class JobWindow {
public:
    virtual ~JobWindow() = default;
    // Whether the window still exists; a front-end's window exists while it is attached.
    virtual bool exists() const = 0;
    // Hands the message over to the window thread, keeping the order of messages.
    // False when it could not be queued. Called with the sending run's lock held: it must not
    // block on the window thread.
    virtual bool deliver(JobMessage message) = 0;
};

} // namespace quor
