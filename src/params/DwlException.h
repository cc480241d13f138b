#pragma once
// The one error of the parameter compiler. It carries no position: the compile routine adds
// the file and line when it reports it, and maps the kind to a result code.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quor {

enum class ParamErrorKind : std::uint32_t {
    General = 0,
    FileAccess = 1,
    Deprecated = 2,
    Syntax = 3,
    Type = 4,
    UnknownParameter = 5,
    Overflow = 6,
    TooLarge = 7,
    SizeMismatch = 8,
    BitField = 9,
    Communication = 10,
};

class dwl_exception : public std::logic_error {
public:
    dwl_exception(const std::string& message, ParamErrorKind kind)
        : std::logic_error(message), kind_(static_cast<std::uint32_t>(kind))
    {
    }
    // Kinds arrive as plain numbers too; the mapping to result codes treats unknown ones as
    // syntax errors.
    dwl_exception(const std::string& message, std::uint32_t kind) : std::logic_error(message), kind_(kind) {}

    std::uint32_t kind() const noexcept { return kind_; }

private:
    std::uint32_t kind_;
};

} // namespace quor
