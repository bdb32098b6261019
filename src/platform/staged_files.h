#pragma once

// Files that must all be on disk before any of them is renamed into place: each is staged under a temporary name
// without a sync of its own, then one sync covers them all.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ql::platform {

// The bytes under a new temporary name beside `target` (as stageFile), not yet synced. nullopt (and no temporary
// file) when any step fails.
std::optional<std::filesystem::path> stageFileUnsynced(const std::filesystem::path& target, std::string_view bytes,
                                                       unsigned mode);

// Makes the contents and names of `files` durable: one syncfs when they all live on one file system, otherwise an
// fsync of each file and of its directory. False when a sync fails.
bool syncStagedFiles(const std::vector<std::filesystem::path>& files);

} // namespace ql::platform
