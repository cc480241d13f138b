/*
 * Reads one file whole into a byte vector, holding at most a 32-bit length. Once the file opens,
 * the held data is dropped first, so any later failure leaves the buffer empty.
 */
#include "images/ImageBuffer.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <new>

namespace quor {

bool ImageBuffer::load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    data_ = {};

    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    // The length is a 32-bit figure everywhere downstream; a larger file cannot be sent.
    if (end <= 0 || static_cast<std::uint64_t>(end) > std::numeric_limits<std::uint32_t>::max())
        return false;
    file.seekg(0, std::ios::beg);

    std::vector<std::uint8_t> bytes;
    try {
        // A file close to 4 GiB may not fit in memory; the failed allocation becomes a false
        // instead of an exception.
        bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        return false;
    }
    file.read(reinterpret_cast<char*>(bytes.data()), end);
    if (file.gcount() != end)
        return false;
    data_ = std::move(bytes);
    return true;
}

} // namespace quor
