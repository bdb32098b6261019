/*
 * Builds the pieces the report converters share: stamps read from the packet time "dd.mm.yyyy
 * hh:nn:ss", byte-wise character mapping, the header record, the sample identifier for order field
 * 4, stamps from device date and time positions, and the ConvertResult shapes a packet ends with.
 * No state is shared between the functions. Each takes text and returns new text or a result.
 * strictPacketStamp throws ConvertError for a packet time of the wrong shape.
 */
#include "converters/report_common.h"

#include "base/text.h"

#include <array>

namespace ql::conv::report {

std::string packetStamp(std::string_view packetTime) {
    using text::mid;
    // mid counts positions from 1, one above the substr offsets in strictPacketStamp. Example:
    // "05.03.2024 14:07:09" gives "2024"+"03"+"05"+"14"+"07"+"09" = "20240305140709".
    return mid(packetTime, 7, 4) + mid(packetTime, 4, 2) + mid(packetTime, 1, 2) + mid(packetTime, 12, 2) +
           mid(packetTime, 15, 2) + mid(packetTime, 18, 2);
}

std::string strictPacketStamp(std::string_view packetTime) {
    std::string t = text::trim(packetTime);
    // The length and the five separator positions are checked after trimming. The digit check then
    // runs on the assembled stamp, so a letter in any of the fourteen digit places also ends in
    // ConvertError.
    if (t.size() != 19 || t[2] != '.' || t[5] != '.' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        throw ConvertError();
    std::string stamp =
        t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2) + t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2);
    if (!text::isDigits(stamp))
        throw ConvertError();
    return stamp;
}

std::string mapChars(std::string_view s, std::string_view chars, char to) {
    // Which bytes are mapped, looked up per byte instead of searching `chars` for each.
    std::array<bool, 256> mapped{};
    // The cast to unsigned char keeps bytes above 0x7F, such as kDegree, from indexing the table
    // with a negative value.
    for (char c : chars)
        mapped[static_cast<unsigned char>(c)] = true;
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // A mapped byte is replaced by `to`, or dropped when `to` is '\0'. Unmapped bytes are
        // copied unchanged.
        if (!mapped[static_cast<unsigned char>(c)])
            out += c;
        else if (to != '\0')
            out += to;
    }
    return out;
}

std::string digitsOf(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::string headerRecord(std::string_view designation, std::string_view stamp) {
    return "H|\\^&|||" + std::string(designation) + "|||||||||" + std::string(stamp);
}

bool sampleIdAccepted(std::string_view id) {
    return id.empty() || text::isDigits(id) || text::istartsWith(id, "Sample #");
}

std::string sampleIdField(std::string_view sent, SampleIdPart decides) {
    std::string id = text::trim(sent);
    // With FirstComponent, only the trimmed text before the first "^" decides; with no "^", the
    // whole text decides. Example: "AB12^R1" is decided by "AB12" and becomes "Sample #^AB12^R1",
    // while "123^R1" stays as it is.
    std::string deciding = decides == SampleIdPart::Whole ? id : text::trim(id.substr(0, id.find('^')));
    if (sampleIdAccepted(deciding))
        return id;
    return "Sample #^" + id;
}

bool startsWithMarker(const Lines& lines, std::string_view marker) {
    return !lines.empty() && lines.front().starts_with(marker);
}

ConvertResult passOn(Lines lines) {
    // The exit is left at ConvertResult's default, while noTest sets PacketExit::NoTest.
    ConvertResult result;
    result.lines = std::move(lines);
    return result;
}

ConvertResult noTest(std::string reason, std::string notice) {
    ConvertResult result;
    result.exit = PacketExit::NoTest;
    result.reason = std::move(reason);
    result.notice = std::move(notice);
    return result;
}

ConvertResult invalidFormat(std::string notice) {
    return noTest(invalidFormatReason(), std::move(notice));
}

std::string stampFromYymmdd(std::string_view date, std::string_view time) {
    using text::mid;
    // Only the lengths are checked, not the characters, so a caller that needs a readable stamp
    // passes the result through stampOrEmpty. Example: "24-03-05" and "14:07" give
    // "20240305140700".
    if (date.size() < 8 || time.size() < 5)
        return {};
    return "20" + mid(date, 1, 2) + mid(date, 4, 2) + mid(date, 7, 2) + mid(time, 1, 2) + mid(time, 4, 2) + "00";
}

std::string stampFromDdmmyyyy(std::string_view date, std::string_view time) {
    using text::mid;
    if (date.size() < 10 || time.size() < 5)
        return {};
    // Example: "05.03.2024" and "14:07" give "20240305140700". Seconds are always "00".
    return mid(date, 7, 4) + mid(date, 4, 2) + mid(date, 1, 2) + mid(time, 1, 2) + mid(time, 4, 2) + "00";
}

bool isStamp(std::string_view s) {
    return s.size() == 14 && text::isDigits(s);
}

std::string stampOrEmpty(std::string s) {
    return isStamp(s) ? s : std::string();
}

std::string sampleField(std::string_view id, std::string_view second) {
    std::string sample = sampleIdField(id);
    if (!second.empty())
        sample += "^" + std::string(second);
    return sample;
}

std::string replaceChar(std::string_view s, char from, char to) {
    // The one-byte view over the local `from` lets mapChars do the work. With `to` '\0', every
    // `from` is removed.
    return mapChars(s, std::string_view(&from, 1), to);
}

} // namespace ql::conv::report
