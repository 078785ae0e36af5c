/*
 * Checks how DateTime turns calendar fields, time_t values and the current time into a day count
 * since 1970-01-01 and a millisecond of that day. Value packs the day into the upper 32 bits and
 * the milliseconds into the lower 32.
 */
#include "kestrix/datetime.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace Kestrix;

namespace {

// Builds a std::tm from everyday numbers: tm_year counts from 1900 and tm_mon from zero.
std::tm Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(DateTime, CalendarFieldsMapToDayAndMilliseconds) {
    struct Case {
        std::tm fields;
        std::uint32_t day;
        std::uint32_t ms;
    };
    // Day 0 is 1970-01-01. One second past midnight on the next day gives day 1 and 1000 ms.
    const Case cases[] = {
        {Fields(1970, 1, 1), 0, 0},       {Fields(1970, 1, 2, 0, 0, 1), 1, 1000},
        {Fields(2005, 11, 19), 13106, 0}, {Fields(2000, 2, 29, 23, 59, 59), 11016, 86399000},
        {Fields(2005, 13, 1), 13149, 0}, // month 13 is January of the next year
        {Fields(1960, 5, 5), 0, 0},      // before the first day: clamped
    };
    for (const auto& c : cases) {
        DateTime t = DateTime::FromTM(c.fields);
        EXPECT_EQ(t.Day(), c.day) << c.fields.tm_year + 1900 << "-" << c.fields.tm_mon + 1;
        EXPECT_EQ(t.Milliseconds(), c.ms);
        EXPECT_EQ(t.Value(), (std::uint64_t{c.day} << 32) | c.ms);
    }
    // 23:59:59 is 86399000 ms, and adding 1500 gives 86400500. That is 500 past the end of the
    // day, so the result is day 1 with 500 ms.
    EXPECT_EQ(DateTime::FromTM(Fields(1970, 1, 1, 23, 59, 59), 1500).Value(), std::uint64_t{1} << 32 | 500)
        << "milliseconds past the day carry over";
}

TEST(DateTime, GetTMGivesTheFieldsBack) {
    DateTime t = DateTime::FromTM(Fields(2024, 2, 29, 13, 45, 7), 250);
    std::tm f = t.GetTM();
    EXPECT_EQ(f.tm_year, 124);
    EXPECT_EQ(f.tm_mon, 1);
    EXPECT_EQ(f.tm_mday, 29);
    EXPECT_EQ(f.tm_hour, 13);
    EXPECT_EQ(f.tm_min, 45);
    EXPECT_EQ(f.tm_sec, 7);
    EXPECT_EQ(f.tm_wday, 4); // a Thursday
    EXPECT_EQ(t.Milliseconds() % 1000, 250u);
}

TEST(DateTime, TimeTRoundTripsThroughTheLocalClock) {
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (std::time_t s : {std::time_t{0} + 86400, std::time_t{1132358400}, std::time_t{1719835200}}) {
            // Going to DateTime and back gives the same seconds, and GetTM agrees with the C
            // library's local time on hour and day.
            EXPECT_EQ(DateTime::FromTimeT(s).GetTimeT(), s);
            std::tm local;
            ::localtime_r(&s, &local);
            std::tm f = DateTime::FromTimeT(s).GetTM();
            EXPECT_EQ(f.tm_hour, local.tm_hour);
            EXPECT_EQ(f.tm_mday, local.tm_mday);
        }
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(DateTime, NowAndOrder) {
    DateTime before = DateTime::FromTimeT(std::time(nullptr) - 2 * 86400);
    DateTime now = DateTime::Now();
    // Ordering compares the day first, then the milliseconds within it.
    EXPECT_LT(before, now);
    EXPECT_LT(now, DateTime::Max());
    EXPECT_LT(DateTime(1, 0), DateTime(1, 1));
    EXPECT_LT(DateTime(1, 86399999), DateTime(2, 0));
}

} // namespace
