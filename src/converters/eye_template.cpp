/*
 * Reads text templates and fills them with a packet's measurements. Each template line has a name
 * followed by pieces: a quoted literal, a "*" key looked up among the star values, or a "#" test
 * name looked up among the measured R records. For a "#" piece, the value's leading zeros are
 * removed by the zero rule. The shown text gets a "_" marker, and the record keeps the stripped
 * value, so composeText rewrites the measured lines it reads.
 */
#include "converters/eye_template.h"

#include "base/file_list.h"
#include "base/record.h"
#include "base/text.h"
#include "platform/fs.h"

namespace ql::conv::eye {

namespace {

// Words 2 to 12 become pieces, so a line keeps at most eleven pieces and ignores any words beyond.
constexpr std::size_t kLastPiece = 12;

// Removes leading zeros from `digits` by the rule; true when any was removed.
bool dropZeros(std::string& digits, ZeroRule rule) {
    // Once removes exactly one leading zero, so "0.5" becomes ".5". The other rule removes up to
    // two zeros but stops at a zero followed by "."; "00.5" gives "0.5", and "0.50" stays
    // unchanged.
    if (rule == ZeroRule::Once) {
        if (!digits.starts_with('0'))
            return false;
        digits.erase(0, 1);
        return true;
    }
    bool changed = false;
    for (int i = 0; i < 2 && digits.starts_with('0') && (digits.size() < 2 || digits[1] != '.'); ++i) {
        digits.erase(0, 1);
        changed = true;
    }
    return changed;
}

} // namespace

std::vector<TemplateLine> parseTemplate(std::string_view bytes) {
    std::vector<TemplateLine> out;
    for (const auto& line : text::splitLines(bytes)) {
        TemplateLine t;
        t.name = text::word(line, 1);
        // Lines without a first word, such as blank lines, produce no template line.
        if (t.name.empty())
            continue;
        for (std::size_t w = 2; w <= kLastPiece; ++w)
            if (std::string piece = text::word(line, w); !piece.empty())
                t.pieces.push_back(std::move(piece));
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<std::string> readTemplateFile(const std::filesystem::path& dataDir, std::string_view fileName) {
    // The file name is matched without regard to letter case. When several files match, the first
    // one listed is read.
    auto found = files::listFiles(dataDir, [&](std::string_view name) { return text::iequals(name, fileName); });
    if (found.empty())
        return std::nullopt;
    return platform::readFile(found.front());
}

std::optional<PreparedValue> prepareValue(std::string_view value, ZeroRule rule) {
    std::string v(value);
    if (dropZeros(v, rule))
        return PreparedValue{"_" + v, v};
    // Checked only when the unsigned text had no leading zero to remove. Example, under the
    // two-zero rule: "-02.25" gives shown "-_2.25" and kept "-2.25". nullopt means nothing was
    // removed, and the caller uses the value as sent.
    if (v.starts_with('-') || v.starts_with('+')) {
        std::string digits = v.substr(1);
        if (dropZeros(digits, rule))
            return PreparedValue{v.substr(0, 1) + "_" + digits, v.substr(0, 1) + digits};
    }
    return std::nullopt;
}

std::string composeText(const TemplateLine& line, const StarValues& stars, Lines& measured,
                        const TemplateRules& rules) {
    std::string out;
    for (const auto& piece : line.pieces) {
        if (piece.starts_with('"')) {
            out += text::mid(piece, 2, piece.size() >= 2 ? piece.size() - 2 : 0);
        } else if (piece.starts_with('*')) {
            // Every star entry whose key equals the piece's text after "*" is appended. A key with
            // no match adds nothing.
            for (const auto& [key, value] : stars)
                if (piece.substr(1) == key)
                    out += value;
        } else if (piece.starts_with('#')) {
            // "#SPH" matches an R record whose third field is "^^^SPH".
            const std::string test = "^^^" + piece.substr(1);
            // Only the first matching R record is used. Its value field is rewritten in place to
            // the kept form. When no record matches, nothing is appended, not even the device
            // mark.
            for (auto& record : measured) {
                if (rec::recordType(record) != 'R' || rec::field(record, 3) != test)
                    continue;
                const std::string value = rec::field(record, 4);
                if (auto prepared = prepareValue(value, rules.zeros)) {
                    record = rec::setField(record, 4, prepared->kept);
                    out += prepared->shown;
                } else {
                    out += value;
                }
                out += rules.deviceMark;
                break;
            }
        }
    }
    return out;
}

} // namespace ql::conv::eye
