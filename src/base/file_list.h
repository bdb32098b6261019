#pragma once

// Directory listings as the program reads them: file names matched and ordered without regard to case.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::files {

// Regular files in `dir` whose names satisfy `match`, sorted by upper-cased name (base names are sequential, so
// this is arrival order). Missing directory: empty list.
std::vector<std::filesystem::path> listFiles(const std::filesystem::path& dir,
                                             const std::function<bool(std::string_view name)>& match);
// The same from the names of one reading of `dir` (platform::regularFileNames), for a caller that picks several
// kinds of file from one listing.
std::vector<std::filesystem::path> pickFiles(const std::filesystem::path& dir, const std::vector<std::string>& names,
                                             const std::function<bool(std::string_view name)>& match);

// Windows-style pattern match without regard to case: "*" any run, "?" one character.
bool wildcardMatch(std::string_view pattern, std::string_view name);

} // namespace ql::files
