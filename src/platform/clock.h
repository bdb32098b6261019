#pragma once

// The one source of "now" and of waiting. Tests replace it so that every wait (splash, name lock, tool waits) runs
// instantly; the desktop program replaces `wait` with one that keeps the event loop running.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace ql {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, for packet times, dates in files and file ages.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic milliseconds, for time-outs and the supervision tick (no wrap).
    virtual std::int64_t tickMs() const = 0;
    // Waits; the desktop implementation keeps processing window events meanwhile.
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::int64_t tickMs() const override;
    void wait(std::chrono::milliseconds duration) override;
};

// Broken-down local time.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

DateTime toLocal(std::chrono::system_clock::time_point tp);
DateTime toLocal(std::int64_t unixSeconds);
// "dd.mm.yyyy hh:mm:ss"
std::string formatDateTime(const DateTime& dt);
// "dd.mm.yyyy"
std::string formatDate(const DateTime& dt);
// "hh:mm:ss"
std::string formatTime(const DateTime& dt);
// "yyyymmddhhnnss"
std::string formatCompact(const DateTime& dt);

} // namespace ql
