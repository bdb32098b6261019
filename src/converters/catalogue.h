#pragma once

// The device class catalogue: one registration table of every class the program knows, with its list number (the
// [geraet] item number) and its converter. Selection is a case-insensitive lookup of the stored class name.

#include "converters/converter.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::conv {

// Steps run before the converter.
enum class PreStep {
    None,
    // Control characters 1..4 removed, the analyser's own delimiters brought to "\^&" (see prenormalise.h).
    Delimiters,
};

struct CatalogueEntry {
    int listNo;                  // [geraet] item<listNo>; 0 = served but not offered in the list
    std::string_view classNames; // one or more names separated by "|"; the first is the one offered in the list
    ConvertFn convert;           // nullptr: the packet lines go on unchanged
    PreStep pre = PreStep::None;
};

// The whole table, ordered by list number.
std::span<const CatalogueEntry> catalogue();

// The entry whose class names include `deviceClass` (case-insensitive), or nullptr.
const CatalogueEntry* findByClass(std::string_view deviceClass);

// The class names of an entry, split at "|".
std::vector<std::string_view> classNamesOf(const CatalogueEntry& entry);

// The device class list written to [geraet] item1..itemN at first start: list number and class name.
std::vector<std::pair<int, std::string>> deviceClassItems();

// Pre-normalisation and converter of one entry (nullptr: lines unchanged), behind the boundary below.
ConvertResult runEntry(const CatalogueEntry* entry, Lines lines, const ConvertInput& input);

// Pre-normalisation and the converter of the device class (case-insensitive); an unknown class passes the lines on
// unchanged. Never throws: a converter failure comes back as an error exit with its reason.
ConvertResult convertPacket(Lines lines, const ConvertInput& input);

} // namespace ql::conv
