#include "base/ini.h"

#include "base/text.h"
#include "platform/file_lock.h"
#include "platform/fs.h"

#include <unordered_map>

namespace ql {

namespace {

struct Line {
    std::string text;
};

// Section name of a header line "[name]", or nullopt.
std::optional<std::string> sectionName(std::string_view line) {
    std::string t = text::trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    auto close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return text::trim(std::string_view(t).substr(1, close - 1));
}

bool isComment(std::string_view line) {
    std::string t = text::trimLeft(line);
    return !t.empty() && t.front() == ';';
}

// Key and value of a "key=value" line.
std::optional<std::pair<std::string, std::string>> keyValue(std::string_view line) {
    if (isComment(line))
        return std::nullopt;
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string key = text::trim(line.substr(0, eq));
    if (key.empty())
        return std::nullopt;
    std::string value = text::trim(line.substr(eq + 1));
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
    return std::make_pair(key, value);
}

// Holds an exclusive flock on the companion lock file "<profile>.lock" while the profile is rewritten, waiting for
// another writer (the port receiver writes the same profiles). A lock file that cannot be opened does not stop the
// write.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& target) : m_lock(lockPath(target)) { m_lock.lock(); }

private:
    static std::filesystem::path lockPath(std::filesystem::path target) {
        target += ".lock";
        return target;
    }
    platform::FileLock m_lock;
};

std::vector<std::string> loadLines(const std::filesystem::path& path) {
    auto bytes = platform::readFile(path);
    if (!bytes)
        return {};
    return text::splitLines(*bytes);
}

// Applies `values` to the section in `lines`: replaces the first occurrence of each key in the first matching
// section, appends missing keys at the end of that section, appends the section when it does not exist.
void applyValues(std::vector<std::string>& lines, std::string_view section,
                 const std::vector<std::pair<std::string, std::string>>& values, bool replaceWhole) {
    std::size_t secStart = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(lines[i]);
        if (name && text::iequals(*name, section)) {
            secStart = i;
            break;
        }
    }
    if (secStart == lines.size()) {
        if (!lines.empty() && !text::trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        for (const auto& [k, v] : values)
            lines.push_back(k + "=" + v);
        return;
    }
    std::size_t secEnd = secStart + 1;
    while (secEnd < lines.size() && !sectionName(lines[secEnd]))
        ++secEnd;

    if (replaceWhole) {
        std::vector<std::string> body;
        for (const auto& [k, v] : values)
            body.push_back(k + "=" + v);
        // Keep a blank line before the next section, as the file had it.
        if (secEnd < lines.size())
            body.emplace_back();
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(secStart + 1),
                    lines.begin() + static_cast<std::ptrdiff_t>(secEnd));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(secStart + 1), body.begin(), body.end());
        return;
    }

    std::vector<std::string> appended;
    for (const auto& [k, v] : values) {
        bool found = false;
        for (std::size_t i = secStart + 1; i < secEnd; ++i) {
            auto kv = keyValue(lines[i]);
            if (kv && text::iequals(kv->first, k)) {
                // Keep the key's spelling as the file has it.
                lines[i] = kv->first + "=" + v;
                found = true;
                break;
            }
        }
        if (!found)
            appended.push_back(k + "=" + v);
    }
    // New keys go after the last non-blank line of the section.
    std::size_t insertAt = secEnd;
    while (insertAt > secStart + 1 && text::trim(lines[insertAt - 1]).empty())
        --insertAt;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), appended.begin(), appended.end());
}

// The current CheckOnce scope (0: none) and the writes of this process so far.
std::uint64_t g_scopeCount = 0;
int g_scopeDepth = 0;
std::uint64_t g_writes = 0;
// The version of the latest parse of any file.
std::uint64_t g_parses = 0;

} // namespace

IniFile::CheckOnce::CheckOnce() {
    if (g_scopeDepth++ == 0)
        ++g_scopeCount;
}

IniFile::CheckOnce::~CheckOnce() {
    --g_scopeDepth;
}

// Sections in file order (a repeated name included), each with its key/value lines in file order; lines before the
// first section and lines that are neither a header nor a pair are not kept.
struct IniFile::Parsed {
    // Key names compared and hashed without regard to case, so that a lookup needs no upper-case copy of the key.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            // FNV-1a over bytes folded so that names equal without regard to case hash alike: ASCII letters lose
            // their case bit, other bytes fold as text::toUpper does (it maps ASCII to ASCII, the rest to the rest).
            std::size_t h = 14695981039346656037ull;
            for (char c : key) {
                const auto u = static_cast<unsigned char>(c);
                const auto folded =
                    u < 0x80 ? static_cast<unsigned char>(u & 0xDF) : static_cast<unsigned char>(text::toUpper(c));
                h = (h ^ folded) * 1099511628211ull;
            }
            return h;
        }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return text::iequals(a, b); }
    };
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> pairs;
        // Position in `pairs` of the first pair of each key.
        std::unordered_map<std::string, std::size_t, KeyHash, KeyEqual> firstOfKey;

        const std::string* value(std::string_view key) const {
            const auto it = firstOfKey.find(key);
            return it == firstOfKey.end() ? nullptr : &pairs[it->second].second;
        }
    };
    std::vector<Section> sections;
    // Nullopt for a file that did not exist.
    std::optional<platform::FileStamp> stamp;
    // Whether an unchanged stamp proves unchanged contents (see platform::StampedFile::settled).
    bool settled = false;
    // Distinct for every parse in this process (see IniFile::version).
    std::uint64_t version = 0;

    // The first section of that name, which alone is read.
    const Section* find(std::string_view name) const {
        for (const auto& s : sections)
            if (text::iequals(s.name, name))
                return &s;
        return nullptr;
    }
};

IniFile::IniFile(std::filesystem::path path) : m_path(std::move(path)) {}

const IniFile::Parsed& IniFile::current() const {
    const bool inScope = g_scopeDepth > 0;
    if (m_parsed && inScope && m_checkedScope == g_scopeCount && m_checkedWrites == g_writes)
        return *m_parsed;
    m_checkedScope = inScope ? g_scopeCount : 0;
    m_checkedWrites = g_writes;
    if (m_parsed && m_parsed->settled && platform::fileStamp(m_path) == m_parsed->stamp)
        return *m_parsed;
    auto parsed = std::make_shared<Parsed>();
    parsed->version = ++g_parses;
    if (auto file = platform::readFileStamped(m_path)) {
        parsed->stamp = file->stamp;
        parsed->settled = file->settled;
        for (const auto& line : text::splitLines(file->bytes)) {
            if (auto name = sectionName(line))
                parsed->sections.push_back({std::move(*name), {}, {}});
            else if (auto kv = keyValue(line); kv && !parsed->sections.empty())
                parsed->sections.back().pairs.push_back(std::move(*kv));
        }
        for (auto& section : parsed->sections)
            for (std::size_t i = 0; i < section.pairs.size(); ++i)
                section.firstOfKey.emplace(section.pairs[i].first, i);
    } else {
        // A missing file stays missing as long as a stat finds nothing; anything else unreadable is asked again.
        parsed->settled = !platform::fileStamp(m_path);
    }
    m_parsed = parsed;
    return *m_parsed;
}

std::uint64_t IniFile::version() const {
    return current().version;
}

const std::string* IniFile::find(std::string_view section, std::string_view key) const {
    if (const Parsed::Section* s = current().find(section))
        return s->value(key);
    return nullptr;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
    if (const std::string* v = find(section, key))
        return *v;
    return std::nullopt;
}

std::optional<bool> IniFile::holds(std::string_view section, std::string_view key, std::string_view value) const {
    if (const std::string* v = find(section, key))
        return *v == value;
    return std::nullopt;
}

std::string IniFile::read(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto v = read(section, key);
    return v ? *v : std::string(fallback);
}

std::vector<std::pair<std::string, std::string>> IniFile::section(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    const Parsed::Section* s = current().find(section);
    if (!s)
        return out;
    for (const auto& kv : s->pairs) {
        bool seen = false;
        for (const auto& existing : out)
            if (text::iequals(existing.first, kv.first))
                seen = true;
        if (!seen)
            out.push_back(kv);
    }
    return out;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> out;
    for (const auto& s : current().sections)
        out.push_back(s.name);
    return out;
}

bool IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
    return write(section, {{std::string(key), std::string(value)}});
}

bool IniFile::write(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) {
    WriteLock lock(m_path);
    m_parsed.reset();
    auto lines = loadLines(m_path);
    applyValues(lines, section, values, false);
    ++g_writes;
    return platform::writeFileAtomic(m_path, text::joinLines(lines));
}

bool IniFile::replaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) {
    WriteLock lock(m_path);
    m_parsed.reset();
    auto lines = loadLines(m_path);
    applyValues(lines, section, values, true);
    ++g_writes;
    return platform::writeFileAtomic(m_path, text::joinLines(lines));
}

} // namespace ql
