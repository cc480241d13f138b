/*
 * Creates and releases the single mapping behind the simulated flash: either anonymous memory that
 * is written in place, or a file mapped shared and read-only whose changes go through positioned
 * writes on the descriptor kept open. mapFile opens or creates the file, sizes it, reserves any
 * new blocks and erases the grown tail through fill before handing the memory out. store and fill
 * choose their path by fileBacked(), and on the file path the first failed write is recorded in
 * writeProblem_. A move hands the mapping over and leaves the source with a null pointer, so only
 * one object unmaps it.
 */
#include "sim/FlashMemory.h"

#include "sim/PositionedIo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quor {

namespace {

constexpr std::uint8_t kErased = 0xFF;

// A mapping needs at least one byte; a flash never has fewer.
std::size_t mappedSize(std::size_t size)
{
    // mmap rejects a zero length, so an empty flash maps one byte while size_ stays 0; unmap
    // rounds the length the same way, so munmap gets the length that was mapped.
    return size == 0 ? 1 : size;
}

} // namespace

FlashMemory FlashMemory::anonymous(std::size_t size)
{
    // Untouched pages cost nothing, so even the largest flash is cheap until written.
    void* data =
        ::mmap(nullptr, mappedSize(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return FlashMemory(static_cast<std::uint8_t*>(data), size, UniqueFd{});
}

std::optional<FlashMemory> FlashMemory::mapFile(const std::filesystem::path& file, std::size_t size,
                                                std::string& problem)
{
    // The message is built from errno at the moment fail is called, so each call must come right
    // after the failing system call.
    const auto fail = [&](const char* what) -> std::optional<FlashMemory> {
        problem = std::string("cannot ") + what + " " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    };
    // O_CREAT makes an absent file of length 0, which then keeps 0 bytes and is grown and erased
    // in full below.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd)
        return fail("open");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail("read");
    // kept is how many existing bytes survive: a 48 MiB file for a 32 MiB flash keeps 32 MiB and
    // is truncated, while a 16 MiB file keeps 16 MiB and gains 16 MiB of new space.
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), size));
    // ftruncate is skipped when the size already matches, so a file of the right size keeps every
    // byte as it was.
    if (static_cast<std::uint64_t>(info.st_size) != size && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return fail("resize");
    // The blocks are reserved now: a full disk is a problem here, not in the middle of a
    // session when a sector is first written.
    if (size > kept) {
        if (const int error = ::posix_fallocate(fd.get(), static_cast<off_t>(kept), static_cast<off_t>(size - kept))) {
            // posix_fallocate returns its error code instead of setting errno, so the code is
            // copied into errno for fail to report.
            errno = error;
            return fail("write");
        }
    }
    // The mapping is only read through; every change goes to the file through writeFile on the
    // descriptor that the memory keeps.
    void* data = ::mmap(nullptr, mappedSize(size), PROT_READ, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return fail("map");
    FlashMemory memory(static_cast<std::uint8_t*>(data), size, std::move(fd), file);
    // The new tail is erased through the same write path as any store, so a failure lands in
    // writeProblem_ and turns into a refusal just below; when nothing was added, the fill has
    // length 0 and writes nothing.
    memory.fill(kept, size - kept, kErased);
    if (!memory.writeProblem().empty()) {
        problem = memory.writeProblem();
        return std::nullopt;
    }
    return memory;
}

void FlashMemory::store(std::size_t offset, std::span<const std::uint8_t> bytes)
{
    if (!fileBacked()) {
        std::memcpy(data_ + offset, bytes.data(), bytes.size());
        return;
    }
    writeFile(offset, bytes);
}

void FlashMemory::fill(std::size_t offset, std::size_t length, std::uint8_t value)
{
    if (!fileBacked()) {
        std::memset(data_ + offset, value, length);
        return;
    }
    // One 64 KiB block of the value is written repeatedly, so erasing 1 MiB takes 16 writes and no
    // buffer of the whole length.
    std::array<std::uint8_t, 64 * 1024> block;
    block.fill(value);
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(block.size(), length - done);
        // The fill stops at the first failed piece: the problem is already recorded, and the
        // remaining pieces keep their old bytes.
        if (!writeFile(offset + done, std::span(block).first(piece)))
            return;
        done += piece;
    }
}

bool FlashMemory::writeFile(std::size_t offset, std::span<const std::uint8_t> bytes)
{
    if (writeWholeAt(fd_.get(), bytes, offset))
        return true;
    // Only the first problem is kept, so a run of failures reports the one that started it.
    if (writeProblem_.empty())
        writeProblem_ = "cannot write " + file_.string() + ": " + std::strerror(errno);
    return false;
}

FlashMemory::FlashMemory(FlashMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), fd_(std::move(other.fd_)),
      file_(std::move(other.file_)), writeProblem_(std::move(other.writeProblem_))
{
}

FlashMemory& FlashMemory::operator=(FlashMemory&& other) noexcept
{
    if (this != &other) {
        // The target's own mapping is released before it takes over the other's; the self check
        // keeps a self-move from unmapping the memory it is about to keep.
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::move(other.fd_);
        file_ = std::move(other.file_);
        writeProblem_ = std::move(other.writeProblem_);
    }
    return *this;
}

FlashMemory::~FlashMemory()
{
    unmap();
}

void FlashMemory::unmap() noexcept
{
    // A moved-from object has a null pointer and so unmaps nothing.
    if (data_)
        ::munmap(data_, mappedSize(size_));
    data_ = nullptr;
}

} // namespace quor
