// DOS packed date and time and the system clock. Host times are shown in
// local time, seconds rounded down to even; a time before 1980 shows as
// 01/01/1980 00:00:00, one past 2107 as the last time DOS can hold.
#include <time.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/internal.h"

namespace dos {

namespace {
constexpr std::uint32_t kFirstTime = (0x21u << 16);  // 01/01/1980 00:00:00
constexpr std::uint32_t kLastTime =
    ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
// The broken-down host time as a DateTime (no hundredths).
DateTime dateTimeOf(const struct tm& tm) {
    DateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.dayOfWeek = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

}  // namespace

std::uint32_t packTime(const DateTime& t) {
    if (t.year < 1980) return kFirstTime;
    if (t.year > 2107) return kLastTime;
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    std::uint32_t date = static_cast<std::uint32_t>(
        (t.year - 1980) << 9 | clamp(t.month, 1, 12) << 5 | clamp(t.day, 1, 31));
    std::uint32_t time = static_cast<std::uint32_t>(
        clamp(t.hour, 0, 23) << 11 | clamp(t.minute, 0, 59) << 5 | clamp(t.second, 0, 59) / 2);
    return date << 16 | time;
}

DateTime unpackTime(std::uint32_t p) {
    DateTime t;
    std::uint32_t date = p >> 16, time = p & 0xFFFF;
    t.year = 1980 + static_cast<int>(date >> 9);
    t.month = static_cast<int>(date >> 5 & 15);
    t.day = static_cast<int>(date & 31);
    t.hour = static_cast<int>(time >> 11);
    t.minute = static_cast<int>(time >> 5 & 63);
    t.second = static_cast<int>(time & 31) * 2;
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = (t.month ? t.month : 1) - 1;
    tm.tm_mday = t.day ? t.day : 1;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    if (timegm(&tm) != -1) t.dayOfWeek = tm.tm_wday;
    return t;
}

std::uint32_t dosTimeFromHost(std::int64_t unixSeconds) {
    time_t s = static_cast<time_t>(unixSeconds);
    struct tm tm;
    if (!localtime_r(&s, &tm)) return unixSeconds < 0 ? kFirstTime : kLastTime;
    return packTime(dateTimeOf(tm));
}

std::int64_t hostTimeFromDos(std::uint32_t packed) {
    // mktime looks at the zone file on every call; the files of one archive
    // mostly share a few times, so the last answer is kept (for the zone
    // the environment named then).
    thread_local std::uint32_t lastPacked = 0;
    thread_local std::int64_t lastHost = 0;
    thread_local bool haveLast = false;
    thread_local std::string lastZone;
    const char* zone = std::getenv("TZ");
    const std::string_view zoneNow = zone != nullptr ? zone : "\n";
    if (haveLast && packed == lastPacked && zoneNow == lastZone) return lastHost;
    DateTime t = unpackTime(packed);
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    // Fields DOS would never write (month 0, day 0) are read as the first.
    tm.tm_mon = (t.month >= 1 && t.month <= 12 ? t.month : 1) - 1;
    tm.tm_mday = t.day ? t.day : 1;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    const std::int64_t r = static_cast<std::int64_t>(mktime(&tm));
    lastPacked = packed;
    lastHost = r;
    lastZone = zoneNow;
    haveLast = true;
    return r;
}

DateTime now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    DateTime t = dateTimeOf(tm);
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
}

}  // namespace dos
