// Handset names: what a person types after --device, derived from each bus's interface paths.

#include "link/HandsetName.h"

#include "link/LibusbBus.h"
#include "link/SocketBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quor::test {
namespace {

TEST(HandsetName, EachBusPathGivesTheNameAPersonSees)
{
    const std::uint8_t hub[] = {1, 4};
    const std::uint8_t deep[] = {2, 3, 1, 7};
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {libusbInterfacePath(1, hub, 9), "1-1.4"},
        {libusbInterfacePath(3, deep, 9), "3-2.3.1.7"},
        {libusbInterfacePath(2, {}, 5), "2-dev-5"},
        {SocketBus::interfacePath("bench-03"), "bench-03"},
        // A simulator may be called like a port; only a real handset's place is rewritten.
        {SocketBus::interfacePath("bus-1-port-2"), "bus-1-port-2"},
        {"sim:usb#vid_114f&pid_2810#left", "left"},
        {"sim:usb#vid_114f&pid_2810#with#hash", "with#hash"},
        // Not a handset path, or one without a place: the path is its own name.
        {"elsewhere:thing", "elsewhere:thing"},
        {"x:usb#vid_114f&pid_2810", "x:usb#vid_114f&pid_2810"},
        {"x:usb#vid_114f&pid_2810#", "x:usb#vid_114f&pid_2810#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handsetName(c.path), c.name) << c.path;
}

TEST(HandsetName, AHandsetIsFoundByPathOrByName)
{
    const std::uint8_t port[] = {4};
    const std::vector<std::string> listed = {libusbInterfacePath(1, port, 2), SocketBus::interfacePath("a"),
                                             SocketBus::interfacePath("1-4")};
    EXPECT_EQ(findHandset(listed, "1-4"), listed[0]); // the first one of that name
    EXPECT_EQ(findHandset(listed, "a"), listed[1]);
    EXPECT_EQ(findHandset(listed, listed[2]), listed[2]);
    EXPECT_EQ(findHandset(listed, "b"), "");
    EXPECT_EQ(findHandset(listed, ""), "");
    EXPECT_EQ(findHandset({}, "a"), "");
}

} // namespace
} // namespace quor::test
