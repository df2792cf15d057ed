// Dates and times of the entry information in the user's own formats, from Win32.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "archive/size_format.h"

namespace {

constexpr double kEpoch = 25569.0; // 1970-01-01 in days since 1899-12-30

std::wstring UserFormat(LCTYPE what) {
    wchar_t buffer[80];
    int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buffer, 80);
    return n > 0 ? std::wstring(buffer, static_cast<size_t>(n - 1)) : std::wstring();
}

} // namespace

TEST(SizeText, DatesBeforeNineteenSeventyAndTheLimitsOfTheCalendar) {
    const std::string midnight = irvane::DateTimeText(kEpoch);
    const std::string withTime = irvane::DateTimeText(kEpoch + 3661 / 86400.0);
    ASSERT_FALSE(midnight.empty());
    EXPECT_EQ(withTime.rfind(midnight + " ", 0), 0u) << withTime; // the same date, then the time
    EXPECT_GT(withTime.size(), midnight.size() + 1);
    // A second before 1970 and the first day Win32 can write, but not the day before it.
    EXPECT_FALSE(irvane::DateTimeText(kEpoch - 1 / 86400.0).empty());
    EXPECT_FALSE(irvane::DateTimeText(-109205.0).empty()); // 1601-01-01
    EXPECT_EQ(irvane::DateTimeText(-109206.0), "");        // 1600-12-31
}

TEST(SizeText, DatesFollowTheUsersFormats) {
    // The CI's Wine prefix sets these, the formats the Linux build writes in the C locale.
    ASSERT_TRUE(UserFormat(LOCALE_SSHORTDATE) == L"MM/dd/yy" && UserFormat(LOCALE_STIMEFORMAT) == L"HH:mm:ss")
        << "the user's formats are not MM/dd/yy and HH:mm:ss";
    EXPECT_EQ(irvane::DateTimeText(kEpoch), "01/01/70");
    EXPECT_EQ(irvane::DateTimeText(kEpoch + 3661 / 86400.0), "01/01/70 01:01:01");
    EXPECT_EQ(irvane::DateTimeText(kEpoch - 1 / 86400.0), "12/31/69 23:59:59");
    EXPECT_EQ(irvane::DateTimeText(4294967295 / 86400.0 + kEpoch), "02/07/06 06:28:15");
}
