#include "kestrix/datetime.h"

#include <time.h>

namespace Kestrix {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

DateTime FromSeconds(std::int64_t seconds, std::uint32_t milliseconds) {
    if (seconds < 0)
        return DateTime();
    std::int64_t day = seconds / SecondsPerDay;
    if (day > 0xFFFFFFFFll)
        return DateTime::Max();
    std::uint64_t ms = static_cast<std::uint64_t>(seconds % SecondsPerDay) * 1000u + milliseconds;
    // Milliseconds beyond the day carry into the next one.
    day += static_cast<std::int64_t>(ms / DateTime::MillisecondsPerDay);
    ms %= DateTime::MillisecondsPerDay;
    if (day > 0xFFFFFFFFll)
        return DateTime::Max();
    return DateTime(static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(ms));
}

// The wall-clock fields of this value read as seconds since the epoch with no time zone.
std::int64_t WallSeconds(const DateTime& t) {
    return static_cast<std::int64_t>(t.Day()) * SecondsPerDay + t.Milliseconds() / 1000;
}

} // namespace

DateTime DateTime::Now() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    DateTime t = FromTimeT(now.tv_sec);
    return DateTime(t.Value() + static_cast<std::uint64_t>(now.tv_nsec / 1000000));
}

DateTime DateTime::FromTM(const std::tm& fields, std::uint32_t milliseconds) {
    std::tm copy = fields;
    copy.tm_isdst = 0;
    // timegm's error value -1 lies before 1970 too, so it clamps like any earlier date.
    return FromSeconds(::timegm(&copy), milliseconds);
}

DateTime DateTime::FromTimeT(std::time_t seconds) {
    std::tm local;
    if (!::localtime_r(&seconds, &local))
        return DateTime();
    return FromTM(local);
}

std::tm DateTime::GetTM() const {
    std::time_t seconds = static_cast<std::time_t>(WallSeconds(*this));
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    fields.tm_isdst = -1;
    return fields;
}

std::time_t DateTime::GetTimeT() const {
    std::tm fields = GetTM();
    fields.tm_isdst = -1; // let the system decide whether summer time applied then
    return ::mktime(&fields);
}

} // namespace Kestrix
