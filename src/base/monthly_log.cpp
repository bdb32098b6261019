/*
 * Builds month-named log file paths and appends lines to them, with or without a date and time. A
 * line is either appended at once (MonthlyLog, writeLogLine), or held in memory per file until
 * flush (HeldLogLines), or made ahead as a LoggedLine record that appendMissingLogLines writes
 * later without duplicates. The month of each line comes from the clock's local time, read at the
 * moment the line is made.
 */
#include "base/monthly_log.h"

#include "base/text.h"
#include "platform/fs.h"

#include <algorithm>
#include <unordered_set>

namespace ql::app {

std::filesystem::path monthlyLogPath(const std::filesystem::path& logPath, const DateTime& now) {
    // The year is padded to four digits and the month to two. January 2025 gives LL202501 plus the
    // log path's extension; a log path without an extension gives a name without one.
    std::string name = "LL" + text::padZero(std::to_string(now.year), 4) + text::padZero(std::to_string(now.month), 2) +
                       logPath.extension().string();
    return logPath.parent_path() / name;
}

std::filesystem::path MonthlyLog::currentPath() const {
    return monthlyLogPath(m_logPath, toLocal(m_clock.now()));
}

bool MonthlyLog::write(std::string_view text) const {
    // The time is read once and used for both the stamp and the file, so both always name the same
    // month.
    DateTime now = toLocal(m_clock.now());
    std::string line = formatDateTime(now) + "  " + std::string(text) + "\r\n";
    return platform::appendFile(monthlyLogPath(m_logPath, now), line);
}

bool MonthlyLog::writeAsIs(std::string_view text) const {
    return platform::appendFile(currentPath(), std::string(text) + "\r\n");
}

// A linear search keeps the files in the order of their first line, which is the order flush
// writes them in.
std::string& HeldLogLines::bytesFor(std::filesystem::path file) {
    for (auto& f : m_files)
        if (f.first == file)
            return f.second;
    return m_files.emplace_back(std::move(file), std::string()).second;
}

void HeldLogLines::write(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    const DateTime now = toLocal(clock.now());
    std::string& bytes = bytesFor(monthlyLogPath(logPath, now));
    bytes += formatDateTime(now);
    bytes += "  ";
    bytes += text;
    bytes += "\r\n";
}

void HeldLogLines::writeAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    std::string& bytes = bytesFor(monthlyLogPath(logPath, toLocal(clock.now())));
    bytes += text;
    bytes += "\r\n";
}

void HeldLogLines::add(const LoggedLine& line) {
    std::string& bytes = bytesFor(line.file);
    bytes += line.line;
    bytes += "\r\n";
}

LoggedLine makeLogLine(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    const DateTime now = toLocal(clock.now());
    LoggedLine made{monthlyLogPath(logPath, now), formatDateTime(now)};
    made.line += "  ";
    made.line += text;
    return made;
}

LoggedLine makeLogLineAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    return {monthlyLogPath(logPath, toLocal(clock.now())), std::string(text)};
}

bool appendMissingLogLines(const std::vector<LoggedLine>& lines) {
    std::vector<std::filesystem::path> files;
    for (const auto& l : lines)
        if (std::find(files.begin(), files.end(), l.file) == files.end())
            files.push_back(l.file);
    bool ok = true;
    for (const auto& file : files) {
        // A missing or unreadable file counts as empty, so every line recorded for it is appended.
        const std::string held = platform::readFile(file).value_or(std::string());
        std::unordered_set<std::string_view> there;
        for (std::string_view line : text::splitLineViews(held))
            there.insert(line);
        std::string missing;
        for (const auto& l : lines)
            if (l.file == file && !there.contains(l.line)) {
                missing += l.line;
                missing += "\r\n";
            }
        if (!missing.empty())
            ok = platform::appendFile(file, missing) && ok;
    }
    return ok;
}

bool HeldLogLines::flush() {
    bool ok = true;
    for (const auto& [file, bytes] : m_files)
        ok = platform::appendFile(file, bytes) && ok;
    m_files.clear();
    return ok;
}

bool writeLogLine(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    return MonthlyLog(logPath, clock).write(text);
}

bool writeLogLineAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    return MonthlyLog(logPath, clock).writeAsIs(text);
}

} // namespace ql::app
