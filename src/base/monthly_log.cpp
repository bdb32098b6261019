#include "base/monthly_log.h"

#include "base/text.h"
#include "platform/fs.h"

namespace ql::app {

std::filesystem::path monthlyLogPath(const std::filesystem::path& logPath, const DateTime& now) {
    std::string name = "LL" + text::padZero(std::to_string(now.year), 4) + text::padZero(std::to_string(now.month), 2) +
                       logPath.extension().string();
    return logPath.parent_path() / name;
}

std::filesystem::path MonthlyLog::currentPath() const {
    return monthlyLogPath(m_logPath, toLocal(m_clock.now()));
}

bool MonthlyLog::write(std::string_view text) const {
    DateTime now = toLocal(m_clock.now());
    std::string line = formatDateTime(now) + "  " + std::string(text) + "\r\n";
    return platform::appendFile(monthlyLogPath(m_logPath, now), line);
}

bool MonthlyLog::writeAsIs(std::string_view text) const {
    return platform::appendFile(currentPath(), std::string(text) + "\r\n");
}

bool writeLogLine(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    return MonthlyLog(logPath, clock).write(text);
}

bool writeLogLineAsIs(const std::filesystem::path& logPath, const Clock& clock, std::string_view text) {
    return MonthlyLog(logPath, clock).writeAsIs(text);
}

} // namespace ql::app
