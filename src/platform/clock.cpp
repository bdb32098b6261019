#include "platform/clock.h"

#include <cstdio>
#include <string>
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

namespace {

// Appends `value` with at least `width` digits, as "%0<width>d" would for 0 <= value < 10^width.
void appendDigits(std::string& out, int value, int width) {
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// Whether every field fits its width, so that the plain digit writer gives what printf would.
bool ordinary(const DateTime& dt) {
    const auto in = [](int v, int limit) { return v >= 0 && v < limit; };
    return in(dt.day, 100) && in(dt.month, 100) && in(dt.year, 10000) && in(dt.hour, 100) && in(dt.minute, 100) &&
           in(dt.second, 100);
}

} // namespace

// Written for every log line and every packet: digits by hand for the dates that occur; printf for any other.
std::string formatDateTime(const DateTime& dt) {
    if (!ordinary(dt))
        return formatDate(dt) + " " + formatTime(dt);
    std::string out;
    out.reserve(19);
    appendDigits(out, dt.day, 2);
    out += '.';
    appendDigits(out, dt.month, 2);
    out += '.';
    appendDigits(out, dt.year, 4);
    out += ' ';
    appendDigits(out, dt.hour, 2);
    out += ':';
    appendDigits(out, dt.minute, 2);
    out += ':';
    appendDigits(out, dt.second, 2);
    return out;
}

std::string formatDate(const DateTime& dt) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", dt.day, dt.month, dt.year);
    return buf;
}

std::string formatTime(const DateTime& dt) {
    char buf[48];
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
