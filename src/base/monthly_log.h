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

// One line of a monthly log made ahead of its writing: the month's file and the line (date and time included, no CR
// LF). A delivered export's lines are made before the export is written and recorded with it in the packet's journal,
// so that a run cut off after the export took its name still writes them at the next start.
struct LoggedLine {
    std::filesystem::path file;
    std::string line;
};

// Log lines held back and appended together, one write per file (the lines of a group of delivered packets): each
// line gets its date and time and goes to the month's file when it is added, as writeLogLine would; flush() appends
// them in the order added.
class HeldLogLines {
public:
    void write(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
    void writeAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
    // A line made before, as it is.
    void add(const LoggedLine& line);
    // Appends what is held; false when a file could not be written (its lines are dropped as a failed writeLogLine
    // drops its line).
    bool flush();

private:
    std::string& bytesFor(std::filesystem::path file);
    std::vector<std::pair<std::filesystem::path, std::string>> m_files; // in the order of their first line
};

// The line writeLogLine would append now: "dd.mm.yyyy hh:mm:ss" + "  " + text, for the file of the current month.
LoggedLine makeLogLine(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
// The same without the date and time (writeLogLineAsIs).
LoggedLine makeLogLineAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
// Appends the lines that their files do not hold yet (the whole line compared), each file read and appended to once:
// lines recorded for a cut-off delivery are written once, however often the start that finishes it is cut off too.
// False when a file could not be written.
bool appendMissingLogLines(const std::vector<LoggedLine>& lines);

// Appends one log line to the monthly log of `logPath`.
bool writeLogLine(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);
// The same without the date and time.
bool writeLogLineAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text);

} // namespace ql::app
