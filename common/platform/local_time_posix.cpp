#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/local_time.h"

namespace vorlen::platform {
namespace {

// The locale variables std::locale("") reads.
std::string LocaleEnvironment() {
    std::string key;
    for (const char *name :
         {"LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        key += value ? value : "";
        key += '\n';
    }
    return key;
}

// The locale the environment names, when it exists here; otherwise the classic one. Built
// again only when the environment changes: building it costs far more than the text.
const std::locale &EnvironmentLocale() {
    thread_local std::string key = "\x01";
    thread_local std::locale locale;
    std::string now = LocaleEnvironment();
    if (now != key) {
        try {
            locale = std::locale("");
        } catch (const std::exception &) {
            locale = std::locale::classic();
        }
        key = std::move(now);
    }
    return locale;
}

} // namespace

std::string LocaleDateTimeText(int64_t seconds, bool withTime) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::string();
    std::ostringstream text;
    text.imbue(EnvironmentLocale());
    text << std::put_time(&tm, withTime ? "%x %X" : "%x");
    return text.str();
}

} // namespace vorlen::platform
