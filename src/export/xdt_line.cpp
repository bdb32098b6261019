/*
 * Builds xDT lines and reads their parts back. line() computes the length from the content after
 * any cut, lines() splits long content into several lines of the same FK, and the readers take the
 * length, FK and content from fixed positions.
 */
#include "export/xdt_line.h"

#include "base/text.h"

namespace ql::xdt {

std::string line(std::string_view fk, std::string_view content) {
    if (content.size() > kMaxContent)
        content = content.substr(0, kMaxContent);
    // Besides the content, the length counts three length digits, four FK characters and CR LF:
    // content "ABC" gives 12, written as "012".
    std::string out = text::padZero(std::to_string(content.size() + 9), 3);
    out.append(fk);
    out.append(content);
    return out;
}

std::vector<std::string> lines(std::string_view fk, std::string_view content) {
    std::vector<std::string> out;
    // A do-while, so empty content still yields one line; 2000 characters become parts of 990, 990
    // and 20.
    do {
        std::string_view part = content.substr(0, kMaxContent);
        out.push_back(line(fk, part));
        content.remove_prefix(part.size());
    } while (!content.empty());
    return out;
}

int lengthField(std::string_view line) {
    std::string_view head = line.substr(0, 3);
    // A line shorter than three characters, or with a non-digit among them, gives -1.
    if (head.size() != 3 || !text::isDigits(head))
        return -1;
    return (head[0] - '0') * 100 + (head[1] - '0') * 10 + (head[2] - '0');
}

std::string fieldId(std::string_view line) {
    return text::mid(line, 4, 4);
}

std::string content(std::string_view line) {
    return text::mid(line, 8);
}

std::string umlautsToCp437(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        switch (static_cast<unsigned char>(c)) {
        case 0xE4:
            c = static_cast<char>(0x84);
            break; // ä
        case 0xF6:
            c = static_cast<char>(0x94);
            break; // ö
        case 0xFC:
            c = static_cast<char>(0x81);
            break; // ü
        case 0xDF:
            c = static_cast<char>(0xE1);
            break; // ß
        case 0xC4:
            c = static_cast<char>(0x8E);
            break; // Ä
        case 0xD6:
            c = static_cast<char>(0x99);
            break; // Ö
        case 0xDC:
            c = static_cast<char>(0x9A);
            break; // Ü
        default:
            break;
        }
    }
    return out;
}

} // namespace ql::xdt
