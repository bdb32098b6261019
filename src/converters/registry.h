#pragma once

// The device class registry: one row per class the program knows, holding its list number (the [geraet] item
// number), its names, its converter, the setup's standard settings for it and the facts other stages need to know
// about it. Adding a class is one row here plus its converter file. Selection is a case-insensitive lookup of the
// stored class name.

#include "converters/converter.h"
#include "model/class_facts.h"

#include <optional>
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

// "Standardeinstellung setzen" for a class: the exchange protocol and the values that differ from the common ones
// (see config/standard_settings.cpp for the common values). An empty protocol means the class has no standard
// settings. Text values are the setup's control values; an empty text leaves the common value.
struct StandardSettings {
    std::string_view protocol{};
    // Switches that are off in the common settings and on for the class.
    bool norm = false;          // reference ranges from the test list
    bool ignoreAlert = false;   // alarm flags of results ignored
    bool marks = false;         // threshold marks taken over
    bool crc = false;           // frame checks
    bool para1 = false;         // test list parameter 1
    bool para2 = false;         // test list parameter 2
    bool bdt = false;           // BDT output
    bool labelPrinting = false; // the label printing pages' values
    // Switches that are on in the common settings and off for the class.
    bool both = true;       // "beides"
    bool autoNumber = true; // automatic numbering
    bool r8411 = true;
    bool r8480 = true;
    bool r8490 = true;
    bool ldt = true; // LDT output
    // Line values.
    std::string_view baud{};
    bool keepBaud = false; // the baud rate control keeps what it shows
    std::string_view parity{};
    std::string_view dataBits{};
    std::string_view stopBits{};
    std::string_view dateOrder{}; // [geraet] rfdatum1
    std::string_view tcpPort{};
    std::string_view path{}; // a Windows path, placed below the data directory with the same folders and names
    std::string_view charTimeout{};
    std::string_view totalTimeout{};
    bool keepTimeouts = false;                  // both time-out controls keep what they show
    std::optional<std::string_view> preText{};  // [settings] vortext, set even when empty
    std::optional<std::string_view> postText{}; // [settings] nachtext, set even when empty
    bool seniorAges = false;                    // senior ages 50 for women and men
};

struct DeviceClass {
    int listNo = 0;              // [geraet] item<listNo>; 0 = served but not offered in the list
    std::string_view names{};    // one or more names separated by "|"; the first is the one offered in the list
    ConvertFn convert = nullptr; // nullptr: the packet lines go on unchanged
    PreStep pre = PreStep::None;
    StandardSettings standard{};
    model::ClassFacts facts{};
};

// The whole table, ordered by list number.
std::span<const DeviceClass> registry();

// The row whose names include `deviceClass` (case-insensitive, surrounding blanks ignored), or nullptr.
const DeviceClass* findByClass(std::string_view deviceClass);

// The names of a row, split at "|".
std::vector<std::string_view> classNamesOf(const DeviceClass& entry);

// The facts of the class; the defaults for a class the registry does not know.
model::ClassFacts classFacts(std::string_view deviceClass);

// The highest list number: [geraet] count.
int deviceClassCount();

// The device class list written to [geraet] item1..itemN at first start: list number and class name.
std::vector<std::pair<int, std::string>> deviceClassItems();

// Pre-normalisation and converter of one row (nullptr: lines unchanged), behind the boundary below.
ConvertResult runEntry(const DeviceClass* entry, Lines lines, const ConvertInput& input);

// Pre-normalisation and the converter of the device class (case-insensitive); an unknown class passes the lines on
// unchanged. Never throws: a converter failure comes back as an error exit with its reason.
ConvertResult convertPacket(Lines lines, const ConvertInput& input);

} // namespace ql::conv
