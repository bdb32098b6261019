#pragma once

// Windows-style profile files, read and written the way the practice's other programs expect them:
// case-insensitive section and key names (Windows-1252 folding), first match wins, values trimmed with one pair of
// surrounding quotes removed, ";" comment lines, no escapes. Every access sees the file as it is at that moment: the
// parsed file is kept and read again only when one stat shows another file, size, modification or status change
// time (see platform::FileStamp), so an edit by another program counts from the next access. Inside a CheckOnce
// scope (one packet's evaluation) that stat is made once per file: an outside edit then counts from the next scope,
// a write of this process at once. A write changes one
// value in place (or appends the key or the section), keeps every other line byte for byte, and replaces the file
// through a temporary file and a rename while holding an exclusive lock, because the port receiver shares files of
// this kind.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

class IniFile {
public:
    // While one lives, every profile file is asked for changes (one stat) at its first access only; later accesses
    // use what that access found, until a write of this process (through any IniFile) or the scope's end. Scopes may
    // nest; the outermost one counts.
    class CheckOnce {
    public:
        CheckOnce();
        ~CheckOnce();
        CheckOnce(const CheckOnce&) = delete;
        CheckOnce& operator=(const CheckOnce&) = delete;
    };

    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The value, or nullopt when the key is absent (a missing file has no keys).
    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    std::string read(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Whether the value equals `value` (case-sensitive), or nullopt when the key is absent; reads without a copy.
    std::optional<bool> holds(std::string_view section, std::string_view key, std::string_view value) const;
    // A number that changes whenever the file is parsed anew (a change seen, a write): values derived from the file
    // may be kept while it stays the same. Never 0.
    std::uint64_t version() const;

    // All key/value pairs of a section in file order (first occurrence of a key wins).
    std::vector<std::pair<std::string, std::string>> section(std::string_view section) const;
    std::vector<std::string> sections() const;

    // Writes one value; the first write creates the file. Returns false when the file cannot be written.
    bool write(std::string_view section, std::string_view key, std::string_view value);
    // Writes several values of one section with a single read and rewrite.
    bool write(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);
    // Replaces the whole section by the given pairs (the section is created when missing).
    bool replaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);

private:
    struct Parsed;
    // The parsed file as it is now, valid until the next access of this object.
    const Parsed& current() const;
    // The value in the parsed file, or nullptr; valid until the next access of this object.
    const std::string* find(std::string_view section, std::string_view key) const;

    std::filesystem::path m_path;
    // The file as last parsed, with the stamp it was read under; reset by every write of this object.
    mutable std::shared_ptr<const Parsed> m_parsed;
    // The CheckOnce scope and the count of this process's writes under which m_parsed was last checked.
    mutable std::uint64_t m_checkedScope = 0;
    mutable std::uint64_t m_checkedWrites = 0;
};

} // namespace ql
