#pragma once

// Choosing the data directory: "--data-dir" names it directly; otherwise the first word of "aver.zei" beside the
// executable is the base directory and the data directory is base + "Quenlark/"; otherwise the per-user data
// directory ($XDG_DATA_HOME/Quenlark, default ~/.local/share/Quenlark), since an installed program's directory is not
// writable.

#include <filesystem>
#include <optional>
#include <string>

namespace ql::app {

inline constexpr const char* kAverZei = "aver.zei";

struct DataDirChoice {
    std::filesystem::path dataDir; // always ends with "/"
    bool fromAverZei = false;
};

// The base directory named by the first blank-separated word of the first line of "aver.zei"; nullopt when the
// file is missing or names nothing. A "\" in the value is taken as a separator.
std::optional<std::string> readAverZei(const std::filesystem::path& programDir);

// xdgDataHome and home are the values of $XDG_DATA_HOME and $HOME (empty when unset).
DataDirChoice chooseDataDir(const std::optional<std::filesystem::path>& explicitDir,
                            const std::filesystem::path& programDir, const std::string& xdgDataHome,
                            const std::string& home);

// The same with the process environment.
DataDirChoice chooseDataDir(const std::optional<std::filesystem::path>& explicitDir,
                            const std::filesystem::path& programDir);

} // namespace ql::app
