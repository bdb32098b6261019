/*
 * Selects files of a directory by name and puts them in order. listFiles reads the names through
 * platform::regularFileNames and hands them to pickFiles, which filters with the caller's
 * predicate, sorts by upper-cased name and only then builds full paths. wildcardMatch is a
 * predicate such callers can use.
 */
#include "base/file_list.h"

#include "base/text.h"
#include "platform/fs.h"

#include <algorithm>

namespace ql::files {

namespace fs = std::filesystem;

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy match that backtracks to the last '*': starP and starN record where it stood, and on
    // a mismatch the star absorbs one more name character.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || text::toUpper(pattern[p]) == text::toUpper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<fs::path> listFiles(const fs::path& dir, const std::function<bool(std::string_view)>& match) {
    return pickFiles(dir, platform::regularFileNames(dir), match);
}

std::vector<fs::path> pickFiles(const fs::path& dir, const std::vector<std::string>& names,
                                const std::function<bool(std::string_view)>& match) {
    // Paths are made only for the files wanted (a backlog's directory holds thousands of others).
    std::vector<std::pair<std::string, std::string_view>> found;
    for (const auto& name : names)
        if (match(name))
            found.emplace_back(text::upper(name), name);
    // std::sort is not stable, so names equal apart from case keep no fixed order between them.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (const auto& f : found)
        out.push_back(dir / f.second);
    return out;
}

} // namespace ql::files
