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

// A new temporary name beside `target`, the kind stageFileUnsynced gives (unique within this process and among
// processes); for a file written later, or by another thread, with stageFileUnsyncedAs.
std::filesystem::path temporaryNameFor(const std::filesystem::path& target);
// Writes the bytes as the new file `tmp` (a name from temporaryNameFor), as stageFileUnsynced does. False (and no
// file) when any step fails.
bool stageFileUnsyncedAs(const std::filesystem::path& tmp, std::string_view bytes, unsigned mode);

// Makes the contents and names of `files` durable: one syncfs when they all live on one file system, otherwise an
// fsync of each file and of its directory. False when a sync fails.
bool syncStagedFiles(const std::vector<std::filesystem::path>& files);

} // namespace ql::platform
