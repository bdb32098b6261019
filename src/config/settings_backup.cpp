#include "config/settings_backup.h"

#include "base/ini.h"
#include "base/messages.h"
#include "platform/fs.h"

#include <cstdio>

namespace ql::config {

namespace fs = std::filesystem;

BackupFiles backupFiles(const Paths& paths) {
    BackupFiles f;
    f.settingsFile = paths.iniPath;
    f.settingsBackup = paths.dataDir / (paths.iniPath.stem().string() + ".cfg");
    f.testListFile = paths.testListPath.empty() ? paths.dataDir / "quencom1.ini" : paths.testListPath;
    f.testListBackup = paths.dataDir / "quencom1.cfg";
    return f;
}

bool copyFileWhole(const fs::path& from, const fs::path& to) {
    const auto bytes = platform::readFile(from);
    if (!bytes)
        return false;
    return platform::writeFileAtomic(to, *bytes);
}

bool backupSettings(const BackupFiles& files) {
    bool ok = copyFileWhole(files.settingsFile, files.settingsBackup);
    if (platform::exists(files.testListFile))
        ok = ok && copyFileWhole(files.testListFile, files.testListBackup);
    return ok;
}

RestoreResult restoreSettings(const BackupFiles& files) {
    const bool haveSettings = platform::exists(files.settingsBackup);
    const bool haveTestList = platform::exists(files.testListBackup);
    if (!haveSettings && !haveTestList)
        return RestoreResult::NoBackup;
    if (haveSettings && !copyFileWhole(files.settingsBackup, files.settingsFile))
        return RestoreResult::CopyFailed;
    if (haveTestList && !copyFileWhole(files.testListBackup, files.testListFile))
        return RestoreResult::CopyFailed;
    return RestoreResult::Restored;
}

fs::path monthlyLogPath(const fs::path& logPath, const DateTime& now) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "LL%04d%02d", now.year, now.month);
    return logPath.parent_path() / (std::string(stem) + logPath.extension().string());
}

bool appendMonthlyLog(const fs::path& logPath, const DateTime& now, std::string_view text) {
    std::string line = formatDateTime(now);
    line += "  ";
    line += text;
    line += "\r\n";
    return platform::appendFile(monthlyLogPath(logPath, now), line);
}

namespace {

void announce(BackupCommandEnv& env, const std::string& caption) {
    if (env.setCaption)
        env.setCaption(caption);
    appendMonthlyLog(env.paths.logPath, toLocal(env.clock.now()), caption);
}

} // namespace

bool runBackupCommand(BackupCommandEnv& env) {
    // "Ja" is selected; every answer but "Nein" (Escape too) goes on.
    const int answer = env.ui.message(Message{msgText(Msg::BackupQuestion), "Ja", "Nein", MessageKind::Form});
    if (answer == kAnswerRight)
        return false;
    if (!backupSettings(backupFiles(env.paths))) {
        notify(env.ui, msgText(Msg::BackupFailed), "ok");
        return false;
    }
    notify(env.ui, msgText(Msg::BackupDone), "ok");
    announce(env, msgText(Msg::BackupAnnounced));
    if (env.setCaption)
        env.setCaption("");
    return true;
}

RestoreCommandOutcome runRestoreCommand(BackupCommandEnv& env) {
    RestoreCommandOutcome out;
    const int answer = env.ui.message(Message{msgText(Msg::RestoreQuestion), "Ja", "Nein", MessageKind::Form});
    if (answer == kAnswerRight)
        return out;
    const BackupFiles files = backupFiles(env.paths);
    // With no backup at all there is nothing to restore: that is reported as a problem, and the program goes on.
    if (restoreSettings(files) != RestoreResult::Restored) {
        notify(env.ui, msgText(Msg::RestoreFailed), "ok");
        out.result = RestoreCommandResult::Failed;
        return out;
    }
    notify(env.ui, msgText(Msg::RestoreDone), "ok");
    announce(env, msgText(Msg::RestoreAnnounced));
    out.result = RestoreCommandResult::Restored;
    out.portOn = IniFile(files.settingsFile).read("last", "com1", "0") == "1";
    return out;
}

} // namespace ql::config
