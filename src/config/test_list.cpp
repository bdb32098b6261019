#include "config/test_list.h"

#include "base/codepage.h"
#include "base/ini.h"
#include "base/messages.h"
#include "base/text.h"

#include <algorithm>
#include <map>

namespace ql::config {

namespace {

constexpr std::string_view kSection = "items";

// A `count` above this is not a list anybody edited; it is read as unusable rather than allocating for it.
constexpr long long kMaxRows = 100000;

} // namespace

bool TestListRow::active() const {
    return text::trim(mark) == "X";
}

TestList TestList::load(const std::filesystem::path& path) {
    IniFile ini(path);
    // One read of the section; keys are compared without regard to case, the first occurrence wins.
    std::map<std::string, std::string> values;
    for (auto& [key, value] : ini.section(kSection))
        values.emplace(text::upper(key), value);
    auto find = [&](std::string_view key) -> const std::string* {
        auto it = values.find(text::upper(key));
        return it == values.end() ? nullptr : &it->second;
    };

    std::size_t count = kDefaultRows;
    if (const std::string* c = find("count")) {
        std::optional<long long> n = text::parseInt(*c);
        if (n && *n >= 0 && *n <= kMaxRows)
            count = static_cast<std::size_t>(*n);
    }

    std::vector<TestListRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i + 1);
        TestListRow& row = rows[i];
        if (const std::string* v = find("I" + n))
            row.ident = *v;
        if (const std::string* v = find("A" + n))
            row.alias = *v;
        else
            row.alias = row.ident;
        if (const std::string* v = find("C" + n))
            row.mark = *v;
        if (const std::string* v = find("U" + n))
            row.unit = *v;
        if (const std::string* v = find("N" + n))
            row.reference = *v;
        if (const std::string* v = find("L" + n))
            row.feeCodes = *v;
    }
    return TestList(std::move(rows));
}

bool TestList::save(const std::filesystem::path& path) const {
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(1 + 6 * m_rows.size());
    values.emplace_back("count", std::to_string(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        std::string n = std::to_string(i + 1);
        const TestListRow& row = m_rows[i];
        values.emplace_back("I" + n, row.ident);
        values.emplace_back("A" + n, row.alias);
        values.emplace_back("C" + n, row.mark);
        values.emplace_back("U" + n, row.unit);
        values.emplace_back("N" + n, row.reference);
        values.emplace_back("L" + n, row.feeCodes);
    }
    return IniFile(path).write(kSection, values);
}

bool TestList::insertRow(std::size_t index) {
    if (index >= m_rows.size())
        return false;
    TestListRow empty;
    empty.mark.clear();
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(index), empty);
    return true;
}

bool TestList::deleteRow(std::size_t index) {
    if (index >= m_rows.size())
        return false;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void TestList::clearTable() {
    TestListRow cleared;
    cleared.mark = "-";
    m_rows.assign(kClearedRows, cleared);
}

bool TestList::toggleMark(std::size_t index) {
    if (index >= m_rows.size())
        return false;
    std::string& mark = m_rows[index].mark;
    mark = text::upper(text::trim(mark)) == "X" ? "-" : "X";
    return true;
}

bool TestList::moveRow(std::size_t from, std::size_t to) {
    if (from >= m_rows.size() || to >= m_rows.size())
        return false;
    TestListRow moved = std::move(m_rows[from]);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(from));
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    return true;
}

std::string TestList::countLabel() const {
    return std::to_string(m_rows.size()) + " Tests";
}

bool isValidReferenceEntry(std::string_view entry) {
    std::string t = text::replaceAll(entry, ";", " ");
    std::size_t words = text::wordCount(t);
    if (words == 0)
        return true;
    if (words != 2 && words != 10)
        return false;
    for (std::size_t pair = 0; pair < words / 2; ++pair) {
        std::string first = text::word(t, 2 * pair + 1);
        std::optional<double> upper = text::parseNumber(text::word(t, 2 * pair + 2));
        if (!upper)
            return false;
        if (first == "ab" || first == "bis")
            continue;
        std::optional<double> lower = text::parseNumber(first);
        if (!lower || !(*lower < *upper))
            return false;
    }
    return true;
}

std::string invalidReferenceMessage() {
    return msgText(Msg::InvalidReference);
}

} // namespace ql::config
