#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/local_time.h"

namespace vorlen::platform {

std::string LocaleDateTimeText(int64_t seconds, bool withTime) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::string();
    std::ostringstream text;
    // The locale the environment names, when it exists here; otherwise the classic one.
    try {
        text.imbue(std::locale(""));
    } catch (const std::exception &) {
        text.imbue(std::locale::classic());
    }
    text << std::put_time(&tm, withTime ? "%x %X" : "%x");
    return text.str();
}

} // namespace vorlen::platform
