#pragma once

// Service copy of the configuration: the main settings file and the port's test list file, each copied byte for
// byte to a ".cfg" file in the data directory (one generation), and copied back on request. A restore never
// reloads anything into the running program; the restored files take effect at the next start.

#include "base/paths.h"
#include "base/ui_port.h"
#include "platform/clock.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ql::config {

struct BackupFiles {
    std::filesystem::path settingsFile;   // the main settings file
    std::filesystem::path settingsBackup; // data directory + settings file name without extension + ".cfg"
    std::filesystem::path testListFile;   // data directory + "quencom1.ini"
    std::filesystem::path testListBackup; // data directory + "quencom1.cfg"
};

BackupFiles backupFiles(const Paths& paths);

// Copies `from` over `to` byte for byte; the target appears whole (written under a temporary name and renamed),
// because the port receiver reads the test list file while we may write it.
bool copyFileWhole(const std::filesystem::path& from, const std::filesystem::path& to);

// The copies of a backup: the settings file, then (when it exists and the first copy succeeded) the test list.
bool backupSettings(const BackupFiles& files);

enum class RestoreResult {
    Restored,   // every backup present was copied back
    NoBackup,   // neither backup exists; nothing was copied
    CopyFailed, // a copy failed; a failed settings copy leaves the test list file untouched
};

RestoreResult restoreSettings(const BackupFiles& files);

// Monthly log of a log file path: its directory + "LL" + yyyy + mm + its extension.
std::filesystem::path monthlyLogPath(const std::filesystem::path& logPath, const DateTime& now);
// Appends "dd.mm.yyyy hh:mm:ss" + "  " + text + CR LF to the monthly log.
bool appendMonthlyLog(const std::filesystem::path& logPath, const DateTime& now, std::string_view text);

// What the two menu commands need from the window.
struct BackupCommandEnv {
    UiPort& ui;
    const Clock& clock;
    const Paths& paths;
    // Sets the main window's caption (Windows-1252).
    std::function<void(std::string_view caption)> setCaption;
};

// "Einstellungen sichern": question, copies, message, caption and log line. Returns true when the backup was made.
bool runBackupCommand(BackupCommandEnv& env);

enum class RestoreCommandResult {
    Declined, // the user answered "Nein"
    Failed,   // failure message shown; the program goes on with its settings in memory
    Restored, // success message shown; the program must end now
};

struct RestoreCommandOutcome {
    RestoreCommandResult result = RestoreCommandResult::Declined;
    // [last] com1 of the restored settings file is "1": the port check box is to be ticked.
    bool portOn = false;
};

// "Einstellungen rücksichern": question, copies, message, caption and log line. On success the caller sets the
// port check box from `portOn` and closes the main window.
RestoreCommandOutcome runRestoreCommand(BackupCommandEnv& env);

} // namespace ql::config
