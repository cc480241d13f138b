// Which handset a job with no --device opens when several are attached.

#include "cli/FreeHandset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quor::test {
namespace {

// Handsets whose access is asked, some held by another program; nothing is ever opened.
class HeldHandsets : public UsbBus {
public:
    explicit HeldHandsets(std::set<std::string> busy) : busy_(std::move(busy)) {}
    std::vector<std::string> listInterfaces() override { return {}; }
    // Any call here fails the test, because the pick must decide from checkAccess alone without
    // opening a handset.
    std::shared_ptr<UsbChannel> open(const std::string&) override
    {
        ADD_FAILURE() << "the pick opened a handset";
        return nullptr;
    }
    OpenFailure checkAccess(const std::string& path) override
    {
        // Only a path in the busy set reports Busy. Every other path gets a default OpenFailure,
        // which this stub uses to mean free.
        return busy_.contains(path) ? OpenFailure{OpenFailureKind::Busy, "held"} : OpenFailure{};
    }

private:
    std::set<std::string> busy_;
};

TEST(FreeHandset, TheFirstOneNoOtherProgramHoldsIsTakenAndTheBusyOnesBeforeItNamed)
{
    struct Case {
        const char* name;
        std::set<std::string> busy;
        std::string path;
        std::vector<std::string> passedOver;
    };
    // The same three paths, in this order, are used for every case; only the busy set changes.
    const std::vector<std::string> paths = {"a", "b", "c"};
    const std::vector<Case> cases = {
        {"none busy", {}, "a", {}},
        {"first busy", {"a"}, "b", {"a"}},
        {"two busy", {"a", "b"}, "c", {"a", "b"}},
        {"a later one busy", {"b"}, "a", {}},
        {"all busy: the first, which fails and says why", {"a", "b", "c"}, "a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldHandsets bus(c.busy);
        // With "a" and "b" busy, both are passed over and "c" is taken. With all three busy, the
        // pick falls back to "a" and passes over none.
        const HandsetPick pick = firstFreeHandset(bus, paths);
        EXPECT_EQ(pick.path, c.path);
        EXPECT_EQ(pick.passedOver, c.passedOver);
    }
}

} // namespace
} // namespace quor::test
