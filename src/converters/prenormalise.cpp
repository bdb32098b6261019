#include "converters/prenormalise.h"

#include "base/text.h"

#include <array>

namespace ql::conv {

namespace {

// A delimiter the header names that must never be replaced: the field delimiter itself and line ends (a header
// cut short after "H|" would otherwise turn every field delimiter of the packet into a backslash).
bool replaceable(char c) {
    return c != '|' && c != '\r' && c != '\n' && c != '\0';
}

} // namespace

void preNormalise(Lines& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string& line = lines[i];
        // Written unconditionally so that the loop needs no branch per character.
        for (char& c : line)
            c = c >= 1 && c <= 4 ? ' ' : c;
        // Trimmed in place: most lines have nothing to trim and keep their text.
        const std::string_view kept = text::trimView(line);
        if (kept.size() != line.size()) {
            const auto from = static_cast<std::size_t>(kept.data() - line.data());
            line.resize(from + kept.size());
            line.erase(0, from);
        }
    }

    // The delimiters as the header declares them. They are read from the packet before any replacement and
    // replaced in one pass, so a declared delimiter that is also a standard one ("H|^~\&") is not replaced twice.
    const std::string* header = nullptr;
    std::size_t at = std::string::npos;
    for (const auto& line : lines) {
        at = line.find("H|");
        if (at != std::string::npos) {
            header = &line;
            break;
        }
    }
    if (header == nullptr)
        return;
    auto declared = [&](std::size_t offset) -> char {
        std::size_t p = at + offset;
        return p < header->size() ? (*header)[p] : '\0';
    };
    const std::array<std::pair<char, char>, 3> pairs{{{declared(2), '\\'}, {declared(3), '^'}, {declared(4), '&'}}};

    std::array<char, 256> map{};
    bool any = false;
    for (int c = 0; c < 256; ++c)
        map[static_cast<std::size_t>(c)] = static_cast<char>(c);
    for (auto [from, to] : pairs) {
        if (from == to || !replaceable(from))
            continue;
        map[static_cast<unsigned char>(from)] = to;
        any = true;
    }
    if (!any)
        return;
    for (auto& line : lines)
        for (char& c : line)
            c = map[static_cast<unsigned char>(c)];
}

} // namespace ql::conv
