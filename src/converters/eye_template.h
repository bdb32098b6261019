#pragma once

// The user's template files ("<device class>.vo" in the data directory) that turn the measured values of the
// ophthalmic instruments and the lens meter into ready-made text results. Each non-empty line is one text result:
// word 1 names it, words 2 to 12 are pieces joined in order:
//   "text"  a literal (the word without its first and last character; it cannot hold blanks)
//   *KEY    a value of the packet (device, dates, identifiers), as the class provides it
//   #NAME   the value of the measured result NAME, with a leading zero shown as "_"
// Any other word contributes nothing.

#include "converters/converter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::conv::eye {

struct TemplateLine {
    std::string name;
    std::vector<std::string> pieces;
};

// The lines of a template file; lines with an empty word 1 are skipped.
std::vector<TemplateLine> parseTemplate(std::string_view bytes);

// The template file `fileName` in the data directory, its name compared without regard to case; nullopt when there
// is none.
std::optional<std::string> readTemplateFile(const std::filesystem::path& dataDir, std::string_view fileName);

// How a measured value's leading zero is shown.
enum class ZeroRule {
    // One leading "0" (after a sign, when there is one) is removed.
    Once,
    // Up to two leading "0" not followed by "." are removed (after a sign, when there is one).
    UpToTwoBeforeDigit,
};

struct TemplateRules {
    ZeroRule zeros;
    // Written after every measured value, so that a text without device data can be told apart.
    std::string_view deviceMark;
};

// "*" keys with the text they contribute; an empty text contributes nothing.
using StarValues = std::vector<std::pair<std::string_view, std::string>>;

// The text of one template line. A "#" piece looks the value up among `measured` (result records "R|n|^^^NAME|
// value..."); when its leading zero is taken away, the measured record's value changes with it.
std::string composeText(const TemplateLine& line, const StarValues& stars, Lines& measured, const TemplateRules& rules);

// The value as the template shows it, and the value the measured record keeps; nullopt when nothing changes.
struct PreparedValue {
    std::string shown;
    std::string kept;
};
std::optional<PreparedValue> prepareValue(std::string_view value, ZeroRule rule);

} // namespace ql::conv::eye
