#include "sim/FlashMemory.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quor {

namespace {

constexpr std::uint8_t kErased = 0xFF;

// A mapping needs at least one byte; a flash never has fewer.
std::size_t mappedSize(std::size_t size)
{
    return size == 0 ? 1 : size;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

FlashMemory FlashMemory::anonymous(std::size_t size)
{
    // Untouched pages cost nothing, so even the largest flash is cheap until written.
    void* data = ::mmap(nullptr, mappedSize(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return FlashMemory(static_cast<std::uint8_t*>(data), size, false);
}

std::optional<FlashMemory> FlashMemory::mapFile(const std::filesystem::path& file, std::size_t size,
                                                std::string& problem)
{
    const auto fail = [&](const char* what) -> std::optional<FlashMemory> {
        problem = std::string("cannot ") + what + " " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    };
    const Descriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return fail("open");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail("read");
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), size));
    if (static_cast<std::uint64_t>(info.st_size) != size && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return fail("resize");
    // The blocks are reserved now: a full disk is a problem here, not a fault in the middle of
    // a session when a page is first written.
    if (size > kept) {
        if (const int error = ::posix_fallocate(fd.get(), static_cast<off_t>(kept), static_cast<off_t>(size - kept))) {
            errno = error;
            return fail("write");
        }
    }
    void* data = ::mmap(nullptr, mappedSize(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return fail("map");
    FlashMemory memory(static_cast<std::uint8_t*>(data), size, true);
    std::memset(memory.data_ + kept, kErased, size - kept);
    return memory;
}

FlashMemory::FlashMemory(FlashMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      fileBacked_(other.fileBacked_)
{
}

FlashMemory& FlashMemory::operator=(FlashMemory&& other) noexcept
{
    if (this != &other) {
        if (data_)
            ::munmap(data_, mappedSize(size_));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fileBacked_ = other.fileBacked_;
    }
    return *this;
}

FlashMemory::~FlashMemory()
{
    if (data_)
        ::munmap(data_, mappedSize(size_));
}

} // namespace quor
