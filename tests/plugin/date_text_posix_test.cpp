// Dates and times of the entry information in the locale the environment names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/size_format.h"
#include "platform/environment.h"

using vorlen::platform::SetEnvironment;
using vorlen::platform::UnsetEnvironment;

TEST(SizeText, DateAndTimeLeaveOutMidnight) {
    const char *saved = std::getenv("LC_ALL");
    std::string keep = saved ? saved : "";
    SetEnvironment("LC_ALL", "C");
    EXPECT_EQ(irvane::DateTimeText(25569.0), "01/01/70");
    EXPECT_EQ(irvane::DateTimeText(25569.0 + 3661 / 86400.0), "01/01/70 01:01:01");
    EXPECT_EQ(irvane::DateTimeText(4294967295 / 86400.0 + 25569), "02/07/06 06:28:15");
    EXPECT_EQ(irvane::DateTimeText(25569.0 - 1 / 86400.0), "12/31/69 23:59:59"); // before 1970
    SetEnvironment("LC_ALL", "no_SUCH.locale");                                  // falls back to the classic one
    EXPECT_EQ(irvane::DateTimeText(25569.0), "01/01/70");
    if (saved)
        SetEnvironment("LC_ALL", keep);
    else
        UnsetEnvironment("LC_ALL");
}
