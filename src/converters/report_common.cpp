#include "converters/report_common.h"

#include "app/text.h"

#include <algorithm>

namespace ql::conv::report {

std::string stampFromGermanDateTime(std::string_view t) {
    return text::mid(t, 7, 4) + text::mid(t, 4, 2) + text::mid(t, 1, 2) + text::mid(t, 12, 2) + text::mid(t, 15, 2) +
           text::mid(t, 18, 2);
}

std::string packetStamp(std::string_view packetTime) {
    return stampFromGermanDateTime(packetTime);
}

bool isStamp(std::string_view s) {
    return s.size() == 14 && text::isDigits(s);
}

std::string stampOrEmpty(std::string s) {
    return isStamp(s) ? s : std::string();
}

std::string sampleField(std::string_view id, std::string_view second) {
    std::string sample = text::trim(id);
    if (!sample.empty() && !text::isDigits(sample) && !text::istartsWith(sample, "Sample #"))
        sample = "Sample #^" + sample;
    if (!second.empty())
        sample += "^" + std::string(second);
    return sample;
}

std::string replaceChar(std::string_view s, char from, char to) {
    std::string out(s);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

ConvertResult noTest() {
    ConvertResult r;
    r.exit = PacketExit::NoTest;
    r.reason = "kein Test";
    return r;
}

bool alreadyNormalized(const Lines& lines, std::string_view marker) {
    return !lines.empty() && lines.front().starts_with(marker);
}

} // namespace ql::conv::report
