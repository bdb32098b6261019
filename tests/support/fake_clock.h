#pragma once

#include "platform/clock.h"

#include <chrono>

namespace ql::test {

// A clock that only moves when told to; waiting advances it at once.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start =
                           std::chrono::system_clock::from_time_t(1715595072)) // 13.05.2024 10:11:12 UTC
        : m_now(start) {}

    std::chrono::system_clock::time_point now() const override { return m_now; }
    std::int64_t tickMs() const override { return m_tick; }
    void wait(std::chrono::milliseconds d) override { advance(d); }

    void advance(std::chrono::milliseconds d) {
        m_now += d;
        m_tick += d.count();
        m_waited += d.count();
    }
    void set(std::chrono::system_clock::time_point t) { m_now = t; }
    std::int64_t waitedMs() const { return m_waited; }

private:
    std::chrono::system_clock::time_point m_now;
    std::int64_t m_tick = 1000;
    std::int64_t m_waited = 0;
};

} // namespace ql::test
