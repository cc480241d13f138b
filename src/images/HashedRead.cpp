/*
 * Both classes hash bytes only as they pass to the reader, and they report a digest only when the
 * whole file went by.
 */
#include "images/HashedRead.h"

#include <span>

namespace quor {

bool HashingSource::take(std::span<std::uint8_t> into)
{
    // A failed take is neither hashed nor counted, so taken_ falls short and sha256 gives none.
    if (!source_.take(into))
        return false;
    hash_.add(into);
    taken_ += into.size();
    return true;
}

std::optional<std::string> HashingSource::sha256()
{
    if (taken_ != fileSize_)
        return std::nullopt;
    return hash_.finish();
}

HashingFileBuffer::HashingFileBuffer(const std::string& path) : file_(path, std::ios::binary) {}

HashingFileBuffer::int_type HashingFileBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const auto got = static_cast<std::size_t>(file_.gcount());
    // A bad stream marks the buffer failed for sha256; a read that yields zero bytes ends the
    // stream.
    if (file_.bad())
        failed_ = true;
    if (got == 0)
        return traits_type::eof();
    hash_.add(std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), got));
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

std::optional<std::string> HashingFileBuffer::sha256()
{
    while (!failed_ && underflow() != traits_type::eof())
        setg(egptr(), egptr(), egptr());
    if (failed_ || !file_.eof())
        return std::nullopt;
    return hash_.finish();
}

} // namespace quor
