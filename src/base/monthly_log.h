#pragma once

// The monthly log: one text file per month beside the log file path, named "LL" + year + month + the log file's
// extension (DATA/quenlark.log gives DATA/LL202405.log). A line begins with the current date and time
// ("dd.mm.yyyy hh:mm:ss") and two blanks, except a few that continue the line before or stand alone, and ends with
// CR LF. Texts are Windows-1252 bytes.

#include "platform/clock.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::app {

std::filesystem::path monthlyLogPath(const std::filesystem::path& logPath, const DateTime& now);

class MonthlyLog {
public:
    MonthlyLog(std::filesystem::path logPath, const Clock& clock) : m_logPath(std::move(logPath)), m_clock(clock) {}

    // Appends "dd.mm.yyyy hh:mm:ss" + "  " + text + CR LF to the file of the current month (created when missing).
    bool write(std::string_view text) const;
    // Appends text + CR LF without the date and time, for a line that continues the one before it.
    bool writeAsIs(std::string_view text) const;
    std::filesystem::path currentPath() const;

private:
    std::filesystem::path m_logPath;
    const Clock& m_clock;
};

// Log lines held back and appended together, one write per file (the lines of a group of delivered packets): each
// line gets its date and time and goes to the month's file when it is added, as writeLogLine would; flush() appends
// them in the order added.
class HeldLogLines {
public:
    void write(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
    void writeAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
    // Appends what is held; false when a file could not be written (its lines are dropped as a failed writeLogLine
    // drops its line).
    bool flush();

private:
    std::string& bytesFor(std::filesystem::path file);
    std::vector<std::pair<std::filesystem::path, std::string>> m_files; // in the order of their first line
};

// Appends one log line to the monthly log of `logPath`.
bool writeLogLine(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
// The same without the date and time.
bool writeLogLineAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);

} // namespace ql::app
