// The watch for handsets coming and going: it owns every descriptor it makes, also when it
// cannot make them all.

#include "link/HandsetArrivals.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace quor::test {
namespace {

// The descriptor the next open gets: the lowest free one.
int lowestFreeDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// Lowers this process's descriptor limit until it goes.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

TEST(HandsetArrivals, AWatchThatCannotMakeItsDescriptorsKeepsNoneOfThem)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's UBSan tests whether memory is readable through a pipe of its own;
    // with no descriptor left it takes the thrown exception for a bad object.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime would take";
#endif
    TempDir folder;
    const int firstFree = lowestFreeDescriptor();
    {
        // Room for fewer than the watch's three descriptors: the first ones open, a later one fails.
        DescriptorLimit limit(static_cast<rlim_t>(firstFree) + 2);
        EXPECT_THROW(HandsetArrivals arrivals(folder.path()), std::system_error);
    }
    EXPECT_EQ(lowestFreeDescriptor(), firstFree);
}

bool readableWithin(int fd, int milliseconds)
{
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, milliseconds) == 1;
}

TEST(HandsetArrivals, AChangeInTheSocketFolderIsSaidUntilDrained)
{
    TempDir folder;
    HandsetArrivals arrivals(folder.path());
    EXPECT_FALSE(readableWithin(arrivals.fd(), 0));

    folder.write("left.sock", std::string("x"));
    EXPECT_TRUE(readableWithin(arrivals.fd(), 2000));
    arrivals.drain();
    EXPECT_FALSE(readableWithin(arrivals.fd(), 0));
}

} // namespace
} // namespace quor::test
