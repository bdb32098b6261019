#pragma once

// Per-test value handling shared by the LDT 2, LDT 3.0 and XML writers: text-like values, the numeric prefix,
// value tidying, status texts, flag mapping and the reference value comparison.

#include "model/class_facts.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::writer {

// A value is text-like when it has a letter A-Z (either case), contains "..", or any of + < > ? (and '-' unless
// `withMinus` is false).
bool isTextLike(std::string_view value, bool withMinus = true);

// After trimming, the leading run of characters from "+,-." , digits, "<", ">" and "?".
std::string numericPrefix(std::string_view value);
// The same as a view into `value`.
std::string_view numericPrefixView(std::string_view value);

// A value longer than two characters loses one leading "0" not followed by a decimal point or comma, then a leading
// "-0"/"+0" not followed by one loses its "0". The LDT and BDT writers both tidy their values so.
std::string stripLeadingZero(std::string value);
// The same in place.
void stripLeadingZeroIn(std::string& value);

// Tidying of an LDT value: stripLeadingZero, then "-0.0" becomes "+0.0" when the value text begins with
// "POS" or "SPUR"; with `emptyZero` ([settings] 8420leer) "-0.0" and "+0.0" become empty.
std::string tidyValue(std::string value, std::string_view valueText, bool emptyZero);
// The same in place.
void tidyValueIn(std::string& value, std::string_view valueText, bool emptyZero);

// Result status text of field 9 for the device class.
std::string statusText(std::string_view code, model::StatusCodes codes);
// The same into `out`, whose room is reused.
void statusTextInto(std::string& out, std::string_view code, model::StatusCodes codes);

// Abnormal flag of field 7, upper-cased and mapped for the device class.
std::string mapFlag(std::string_view flag, model::FlagCodes codes);
// The same into `out`, whose room is reused.
void mapFlagInto(std::string& out, std::string_view flag, model::FlagCodes codes);

// Unit with every "uL" and then every "µL" written as the byte E6 + "L".
std::string ldtUnit(std::string_view unit);
// The same into `out`, whose room is reused.
void ldtUnitInto(std::string& out, std::string_view unit);

// Bound text as written: "," becomes "." and a trailing "." is removed.
std::string cleanBound(std::string_view bound);

// Up to three field lines (FK and content), kept in place: every test of a packet has its own.
class ReferenceLines {
public:
    using Line = std::pair<std::string_view, std::string>;
    const Line* begin() const { return m_lines.data(); }
    const Line* end() const { return m_lines.data() + m_count; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Adds a line and gives its content to fill in. `fk` must outlive the list (the writers pass literals).
    std::string& add(std::string_view fk) {
        Line& line = m_lines[m_count++];
        line.first = fk;
        line.second.clear();
        return line.second;
    }
    void clear() { m_count = 0; }

private:
    std::array<Line, 3> m_lines;
    std::size_t m_count = 0;
};

// Reference value lines (FK 8460, 8461, 8462) for the chosen bounds; empty when there are none.
ReferenceLines referenceLines(std::string_view lower, std::string_view upper);
// The same into `out`, whose strings are reused.
void referenceLinesInto(ReferenceLines& out, std::string_view lower, std::string_view upper);

// The flag text after comparing `value` with the bounds; nullopt when no comparison is possible (a value or bound
// that is not a number), so the flag stays as it is.
std::optional<std::string> compareWithBounds(std::string_view value, std::string_view lower, std::string_view upper);

// True when the value carries a marker ("--", "++", "..", "*", "?") after which a packet's values are no longer
// compared with reference values.
bool hasUncertainMarker(std::string_view value);

} // namespace ql::writer
