/*
 * Supplies a record's times and ids: a job's duration, random version 4 UUID texts, and conversion
 * between millisecond UTC times and ISO 8601 text. recordNow truncates the clock to milliseconds,
 * so a stored time formats and parses back unchanged.
 */
#include "job/JobRecord.h"

#include <array>
#include <cstdio>
#include <random>

namespace quor {

std::chrono::milliseconds JobRecord::duration() const
{
    // A job that has not ended, or a clock that stepped back so the end comes before the start,
    // counts as zero rather than a negative duration.
    if (!ended || *ended < started)
        return std::chrono::milliseconds{0};
    return *ended - started;
}

std::string newRecordId()
{
    // random_device reads the kernel's generator here; two stations starting in the same
    // millisecond must still differ, which a clock-seeded engine would not promise.
    std::random_device source;
    std::array<std::uint8_t, 16> bytes{};
    // Each 32-bit draw fills four bytes, low byte first, so four draws fill all sixteen.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // The high nibble of byte 6 becomes 4, the version, and the top two bits of byte 8 become
    // binary 10, the variant.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits and four dashes make 36 characters, plus the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string formatRecordTime(RecordTime time)
{
    // Flooring to days splits the time into a date and a non-negative time of day, even for times
    // before 1970.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::optional<RecordTime> parseRecordTime(const std::string& text)
{
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millis = 0;
    int used = 0;
    // %n stores how many characters were read, and requiring 10 rejects short fields: "2026-1-5"
    // reads three numbers but uses only 8.
    if (std::sscanf(text.c_str(), "%4d-%2u-%2u%n", &year, &month, &day, &used) != 3 || used != 10)
        return std::nullopt;
    std::size_t at = 10;
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != ' ')
            return std::nullopt;
        int more = 0;
        // The time must be exactly HH:MM:SS, eight characters, after a 'T' or a space.
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d:%2d%n", &hour, &minute, &second, &more) != 3 || more != 8)
            return std::nullopt;
        at += 1 + 8;
        if (at < text.size() && text[at] == '.') {
            int digits = 0;
            if (std::sscanf(text.c_str() + at + 1, "%3d%n", &millis, &digits) != 1 || digits != 3)
                return std::nullopt;
            at += 4;
        }
        // The Z is optional, and any other trailing text makes the whole parse fail.
        if (at < text.size() && text[at] == 'Z')
            ++at;
        if (at != text.size())
            return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // date.ok() rejects impossible days such as February 30, and seconds stop at 59.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return RecordTime{std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
                      std::chrono::seconds{second} + std::chrono::milliseconds{millis}};
}

RecordTime recordNow()
{
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace quor
