#include "base/monthly_log.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ql::test {
namespace {

using namespace std::chrono_literals;

// Held lines reach the files only at flush(), with the bytes, dates and months single writes would have given them,
// in the order added; across a month's end each month's file gets its own lines.
TEST(HeldLogLines, FlushWritesWhatSingleLinesWouldHaveWritten) {
    TempDir held;
    TempDir single;
    FakeClock clock(std::chrono::system_clock::from_time_t(1717192795)); // 31.05.2024 21:59:55 UTC
    FakeClock singleClock(clock.now());
    app::HeldLogLines lines;
    const auto both = [&](bool asIs, std::string_view text) {
        if (asIs) {
            lines.writeAsIs(held / "quenlark.log", clock, text);
            app::writeLogLineAsIs(single / "quenlark.log", singleClock, text);
        } else {
            lines.write(held / "quenlark.log", clock, text);
            app::writeLogLine(single / "quenlark.log", singleClock, text);
        }
        clock.advance(3s);
        singleClock.advance(3s);
    };
    both(false, "X0100001.LDT - 30 Tests >LDT");
    both(true, "  weiter");
    both(false, "X0100002.LDT - 30 Tests >LDT");
    clock.advance(2h);
    singleClock.advance(2h);
    both(false, "X0100003.LDT - 30 Tests >LDT"); // June in local time whatever the zone
    const auto files = [](const TempDir& dir) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_TRUE(files(held).empty());
    ASSERT_TRUE(lines.flush());
    ASSERT_EQ(files(single).size(), 2u); // May and June
    ASSERT_EQ(files(held), files(single));
    for (const auto& name : files(single))
        EXPECT_EQ(held.read(name), single.read(name)) << name;
    // Flushed once: a second flush adds nothing.
    ASSERT_TRUE(lines.flush());
    for (const auto& name : files(single))
        EXPECT_EQ(held.read(name), single.read(name)) << name;
}

// Lines made ahead (recorded with an export) are what writeLogLine would have appended at that moment.
TEST(LoggedLine, MadeLinesAreWhatASingleWriteAppends) {
    TempDir made;
    TempDir single;
    FakeClock clock(std::chrono::system_clock::from_time_t(1717192795));
    app::HeldLogLines held;
    held.add(app::makeLogLine(made / "quenlark.log", clock, "X0100001.LDT - 30 Tests >LDT"));
    held.add(app::makeLogLineAsIs(made / "quenlark.log", clock, "  weiter"));
    app::writeLogLine(single / "quenlark.log", clock, "X0100001.LDT - 30 Tests >LDT");
    app::writeLogLineAsIs(single / "quenlark.log", clock, "  weiter");
    ASSERT_TRUE(held.flush());
    const std::string name = app::monthlyLogPath(single / "quenlark.log", toLocal(clock.now())).filename().string();
    EXPECT_EQ(single.read(name), made.read(name));
}

// Recorded lines are appended once: those a log holds already are left out (however often the finishing start runs),
// and of two equal recorded lines the log lacks, both go in.
TEST(LoggedLine, OnlyMissingLinesAreAppended) {
    TempDir dir;
    const auto line = [&](const char* file, const char* text) { return app::LoggedLine{dir / file, text}; };
    dir.write("LL202405.log", "01.05.2024 08:00:00  schon da\r\n01.05.2024 08:00:01  auch da\r\n");
    const std::vector<app::LoggedLine> recorded = {
        line("LL202405.log", "01.05.2024 08:00:00  schon da"),
        line("LL202405.log", "01.05.2024 08:00:02  neu\tmit Tab"),
        line("LL202406.log", "01.06.2024 00:00:01  neuer Monat"),
        line("LL202405.log", "01.05.2024 08:00:03  doppelt"),
        line("LL202405.log", "01.05.2024 08:00:03  doppelt"),
    };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(app::appendMissingLogLines(recorded));
        EXPECT_EQ(
            "01.05.2024 08:00:00  schon da\r\n01.05.2024 08:00:01  auch da\r\n"
            "01.05.2024 08:00:02  neu\tmit Tab\r\n01.05.2024 08:00:03  doppelt\r\n01.05.2024 08:00:03  doppelt\r\n",
            dir.read("LL202405.log"));
        EXPECT_EQ("01.06.2024 00:00:01  neuer Monat\r\n", dir.read("LL202406.log"));
    }
}

} // namespace
} // namespace ql::test
