#include "base/record.h"

#include "base/text.h"

#include <vector>

namespace ql::rec {

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t p = line.find('|', start);
        if (p == std::string_view::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, p - start));
        start = p + 1;
    }
}

} // namespace

std::string fieldRaw(std::string_view line, std::size_t n) {
    if (n == 0)
        return {};
    std::size_t start = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t p = line.find('|', start);
        if (p == std::string_view::npos)
            return {};
        start = p + 1;
    }
    std::size_t end = line.find('|', start);
    return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string field(std::string_view line, std::size_t n) {
    return text::trim(fieldRaw(line, n));
}

std::size_t fieldCount(std::string_view line) {
    std::size_t count = 1;
    for (char c : line)
        if (c == '|')
            ++count;
    return count;
}

std::string setField(std::string_view line, std::size_t n, std::string_view value) {
    std::string v = text::trim(value);
    if (n == 0)
        return std::string(line);
    if (field(line, n) == v)
        return std::string(line);
    auto parts = splitFields(line);
    std::size_t total = std::max(n, parts.size());
    std::string out;
    out.reserve(line.size() + v.size() + n + 1);
    for (std::size_t i = 1; i <= total; ++i) {
        if (i == n)
            out += v;
        else if (i <= parts.size())
            out += text::trim(parts[i - 1]);
        out += '|';
    }
    return out;
}

std::string component(std::string_view fieldText, std::size_t n, char sep) {
    if (n == 0)
        return {};
    std::size_t start = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t p = fieldText.find(sep, start);
        if (p == std::string_view::npos)
            return {};
        start = p + 1;
    }
    std::size_t end = fieldText.find(sep, start);
    return std::string(fieldText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

char recordType(std::string_view line) {
    if (line.find('|') == std::string_view::npos || line.empty())
        return '\0';
    if (line[0] >= '0' && line[0] <= '7')
        return line.size() > 1 ? line[1] : '\0';
    return line[0];
}

std::string stripFrameDigit(std::string_view line) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '7')
        return std::string(line.substr(1));
    return std::string(line);
}

} // namespace ql::rec
