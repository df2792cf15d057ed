/*
 * Turns a second count into a civil date by integer arithmetic, then has Win32 write it in the
 * user's locale. Whole days become year, month and day, the rest becomes the time, and both fill
 * one SYSTEMTIME that the two formatting calls read. A failed step gives an empty text, not a date
 * without its time.
 */
#include <windows.h>

#include "platform/local_time.h"
#include "platform/text_win32.h"

namespace vorlen::platform {
namespace {

// Year, month and day of a count of days since 1970-01-01, proleptic Gregorian, for any sign.
void CivilFromDays(int64_t days, int64_t &year, unsigned &month, unsigned &day) {
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of a computed year; an
    // era is 400 years or 146097 days. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
    // hence 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::wstring Format(bool date, const SYSTEMTIME &st) {
    wchar_t buffer[128];
    int n = date ? GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128)
                 : GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
    // On success n includes the terminating null, which the text leaves out.
    return n > 0 ? std::wstring(buffer, static_cast<size_t>(n - 1)) : std::wstring();
}

} // namespace

std::string LocaleDateTimeText(int64_t seconds, bool withTime) {
    // Computed by hand rather than by gmtime_s, which refuses times before 1970.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    // Days round down, so this stays within 0 to 86399 before 1970 too: -1 second is day -1,
    // second 86399.
    int64_t inDay = seconds - days * 86400;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    if (year < 1601 || year > 30827) return std::string(); // what SYSTEMTIME can hold
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    // The remainder lies between -6 and 6, and adding 11 keeps it positive: day 0 gives 4, day -1
    // gives 3.
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(inDay / 3600);
    st.wMinute = static_cast<WORD>(inDay / 60 % 60);
    st.wSecond = static_cast<WORD>(inDay % 60);
    std::wstring text = Format(true, st);
    if (text.empty()) return std::string();
    if (withTime) {
        std::wstring time = Format(false, st);
        if (time.empty()) return std::string();
        text += L" " + time;
    }
    return Narrow(text);
}

} // namespace vorlen::platform
