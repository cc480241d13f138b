#pragma once
// What makes a file "the one that was proven": who it is on disk (device, inode, size,
// modification time) and a sum of each of its blocks. A packed stream is proven whole (inflated
// to its end, trailer checked) before any of it is sent; the download then reads the file only
// through blocks whose sums match, so it sends exactly the bytes that were proven, and a file
// changed since is refused before its first byte goes out. The check hands its proofs to the
// job in its options, so that a checked file is not read whole a second time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of an open descriptor of a regular file, or none.
std::optional<FileIdentity> identityOf(int fd);
// The same of a path, without opening it (a pipe would wait for a writer).
std::optional<FileIdentity> identityOfPath(const std::string& path);

// Small enough that the block being checked is the only copy held, large enough that the sums
// of a 4 GiB file fit in 64 KiB.
inline constexpr std::size_t kProofBlockSize = 256 * 1024;

struct ImageProof {
    std::string path; // as the job opens it
    FileIdentity identity;
    std::vector<std::uint32_t> blockSums; // one per kProofBlockSize bytes, the last block shorter
    std::string sha256;                   // of the whole file as it lies on disk, lower-case hex

    // The length of block `index` of the file; 0 past its end.
    std::size_t blockLength(std::size_t index) const;
};

} // namespace quor
