#pragma once

// The port's test list: which of the analyser's tests are passed on, under which name, with which unit or unit
// conversion, reference values and fee codes. It is stored in section [items] of "quencom1.ini" in the data
// directory; the program loads it once at start and keeps it in memory; the evaluation reads that object, and the
// editor replaces it when it saves (or reloads it when its changes are discarded).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ql::config {

struct TestListRow {
    std::string mark = "X"; // "Auswahl": "X" passes the test on, "-" does not
    std::string ident;      // "Test": the analyser's test ident, as sent
    std::string alias;      // "Alias-Name"
    std::string unit;       // "Einheit": plain unit or "[3/1.613]mmol/l"
    std::string reference;  // "Normwerte"
    std::string feeCodes;   // "Leistungsziffern"

    // The row is evaluated when its trimmed mark is "X".
    bool active() const;
};

class TestList {
public:
    // Rows when the file or its `count` is missing or unusable.
    static constexpr std::size_t kDefaultRows = 50;
    // Rows of "Tabelle löschen".
    static constexpr std::size_t kClearedRows = 10;

    TestList() = default;
    explicit TestList(std::vector<TestListRow> rows) : m_rows(std::move(rows)) {}

    // Reads [items] of the file: `count` rows (50 when missing or not a usable number), each from I<n>, A<n>, C<n>,
    // U<n>, N<n>, L<n>; a missing alias is the row's test ident, a missing mark is "X", the rest is empty. A
    // missing file gives 50 rows marked "X" with empty idents.
    static TestList load(const std::filesystem::path& path);

    // Writes `count` and I<n>, A<n>, C<n>, U<n>, N<n>, L<n> of every row into [items]; every other line of the file
    // stays as it is (keys of rows beyond `count` are left and ignored). False when the file cannot be written.
    bool save(const std::filesystem::path& path) const;

    const std::vector<TestListRow>& rows() const { return m_rows; }
    std::size_t size() const { return m_rows.size(); }
    const TestListRow& row(std::size_t index) const { return m_rows.at(index); }
    TestListRow& row(std::size_t index) { return m_rows.at(index); }

    // Editor commands, on 0-based row indexes; an index out of range changes nothing and gives false.
    // Adds a row at the end, moves the rows from `index` down by one and empties row `index` (all six cells).
    bool insertRow(std::size_t index);
    // Removes row `index`; the rows below move up.
    bool deleteRow(std::size_t index);
    // "Tabelle löschen": 10 rows, each marked "-" with the other cells empty.
    void clearTable();
    // A mark that (upper-cased, trimmed) is "X" becomes "-", anything else "X".
    bool toggleMark(std::size_t index);
    // Moves a row to another position (drag by the handle).
    bool moveRow(std::size_t from, std::size_t to);

    // The label under the editor button: row count + " Tests".
    std::string countLabel() const;

private:
    std::vector<TestListRow> m_rows;
};

// The editor's check of a reference entry (already lower-cased): empty or blank is valid; otherwise, with ";" read
// as a blank, exactly 2 or 10 words, and in every pair the second word a number ("." or ",") and the first word
// "ab", "bis" or a number strictly below the second.
bool isValidReferenceEntry(std::string_view entry);

// Message when an entry fails that check (the entry is stored all the same), Windows-1252.
std::string invalidReferenceMessage();

} // namespace ql::config
