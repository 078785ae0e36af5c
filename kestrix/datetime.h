#pragma once
// A point in time as one 64-bit value: the upper 32 bits count days since 1970-01-01 (proleptic
// Gregorian), the lower 32 bits the milliseconds into that day. Values compare as unsigned numbers.
// The calendar is the local wall clock: FromTM and GetTM convert fields without any time zone, so
// the engine and the host, which both do plain calendar arithmetic, agree on a date's value;
// Now, FromTimeT and GetTimeT pass between that wall clock and the system's seconds.
#include <compare>
#include <cstdint>
#include <ctime>

namespace Kestrix {

class DateTime {
public:
    static constexpr std::uint32_t MillisecondsPerDay = 86400000u;

    constexpr DateTime() = default;
    constexpr explicit DateTime(std::uint64_t value) : value_(value) {}
    constexpr DateTime(std::uint32_t day, std::uint32_t milliseconds)
        : value_((std::uint64_t{day} << 32) | milliseconds) {}

    static DateTime Now();
    // Calendar fields as given (normalised like mktime: month 12 is January of the next year).
    // Dates before 1970 clamp to the first day.
    static DateTime FromTM(const std::tm& fields, std::uint32_t milliseconds = 0);
    // The local wall-clock time of seconds since the epoch.
    static DateTime FromTimeT(std::time_t seconds);
    // The greatest value: a deadline that never comes.
    static constexpr DateTime Max() { return DateTime(~std::uint64_t{0}); }

    // Calendar fields; tm_wday and tm_yday are filled, tm_isdst is -1 (unknown).
    std::tm GetTM() const;
    // Seconds since the epoch of this local wall-clock time.
    std::time_t GetTimeT() const;

    constexpr std::uint64_t Value() const { return value_; }
    constexpr std::uint32_t Day() const { return static_cast<std::uint32_t>(value_ >> 32); }
    constexpr std::uint32_t Milliseconds() const { return static_cast<std::uint32_t>(value_); }

    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    std::uint64_t value_ = 0;
};

} // namespace Kestrix
