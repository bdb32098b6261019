#include "platform/clock.h"

#include <cstdio>
#include <thread>

namespace ql {

std::int64_t SystemClock::tickMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::wait(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

DateTime toLocal(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateTime toLocal(std::chrono::system_clock::time_point tp) {
    return toLocal(static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(tp)));
}

std::string formatDateTime(const DateTime& dt) {
    return formatDate(dt) + " " + formatTime(dt);
}

std::string formatDate(const DateTime& dt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", dt.day, dt.month, dt.year);
    return buf;
}

std::string formatTime(const DateTime& dt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.hour, dt.minute, dt.second);
    return buf;
}

std::string formatCompact(const DateTime& dt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                  dt.second);
    return buf;
}

} // namespace ql
