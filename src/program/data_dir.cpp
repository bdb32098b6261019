/*
 * Picks the data directory in three tiers: an explicit path, then the base named in aver.zei
 * beside the program, then a per-user location following the XDG rules. Each choice passes through
 * asDir, so the result is absolute, lexically normalised and ends with a slash. The four-argument
 * chooseDataDir takes the environment values as arguments; the two-argument form reads them from
 * the process.
 */
#include "program/data_dir.h"

#include "base/text.h"
#include "platform/fs.h"

#include <cstdlib>

namespace ql::app {

namespace {

std::filesystem::path asDir(const std::filesystem::path& p) {
    std::error_code ec;
    // If the absolute path cannot be built, the path is kept as given instead of failing.
    std::filesystem::path abs = p.is_absolute() ? p : std::filesystem::absolute(p, ec);
    if (ec)
        abs = p;
    return std::filesystem::path(platform::withSlash(abs.lexically_normal().string()));
}

} // namespace

std::optional<std::string> readAverZei(const std::filesystem::path& programDir) {
    if (programDir.empty())
        return std::nullopt;
    auto bytes = platform::readFile(programDir / kAverZei);
    if (!bytes)
        return std::nullopt;
    auto lines = text::splitLines(*bytes);
    if (lines.empty())
        return std::nullopt;
    std::string base = text::word(lines.front(), 1);
    if (base.empty())
        return std::nullopt;
    return text::replaceAll(base, "\\", "/");
}

DataDirChoice chooseDataDir(const std::optional<std::filesystem::path>& explicitDir,
                            const std::filesystem::path& programDir, const std::string& xdgDataHome,
                            const std::string& home) {
    if (explicitDir)
        return {asDir(*explicitDir), false};
    if (auto base = readAverZei(programDir)) {
        std::filesystem::path p = platform::withSlash(*base);
        // A relative base counts from the program directory, not from the working directory.
        if (p.is_relative())
            p = programDir / p;
        return {asDir(p / "Quenlark"), true};
    }
    std::filesystem::path xdg;
    // A relative XDG_DATA_HOME is ignored, and without HOME the temporary directory is the last
    // resort.
    if (!xdgDataHome.empty() && std::filesystem::path(xdgDataHome).is_absolute())
        xdg = xdgDataHome;
    else if (!home.empty())
        xdg = std::filesystem::path(home) / ".local" / "share";
    else
        xdg = std::filesystem::temp_directory_path();
    return {asDir(xdg / "Quenlark"), false};
}

DataDirChoice chooseDataDir(const std::optional<std::filesystem::path>& explicitDir,
                            const std::filesystem::path& programDir) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    return chooseDataDir(explicitDir, programDir, xdg ? xdg : "", home ? home : "");
}

} // namespace ql::app
