#pragma once

// Small pieces shared by the converters of the urine strip readers: line cleaning, the packet time as a record
// stamp, the header and result records they build, and the few number and date readers they all need.

#include "converters/converter.h"
#include "converters/device_date.h"
#include "converters/report_common.h"

#include <string>
#include <string_view>

namespace ql::conv::urine {

// The normalized header every urine converter writes: "H|\^&|||" + sender + "|||||||||" + stamp.
inline constexpr std::string_view kHeaderStart = "H|\\^&|||";
std::string headerRecord(std::string_view sender, std::string_view stamp);
inline constexpr std::string_view kTerminator = "L|1|N";

// Every "~" and DEL becomes a blank; every character of `toBar` becomes the field delimiter "|".
std::string cleanLine(std::string_view line, std::string_view toBar);

// The packet time as yyyymmddhhnnss.
using report::packetStamp;

// Every digit of the text, in order.
using report::digitsOf;
// Every character of the text that is one of `kept`, in order.
std::string charsOf(std::string_view text, std::string_view kept);

// A result record. Fields: 2 number, 3 "^^^" + test, 4 value, 5 unit, 7 grade or flag, 9 status, 11 operator,
// 12 date-time, 20 comment. Trailing empty fields after field 8 are not written.
struct Result {
    std::string test{};
    std::string value{};
    std::string unit{};
    std::string grade{};
    std::string status{};
    std::string operatorName{};
    std::string time{};
    std::string comment{};
};
std::string resultRecord(int number, const Result& r);

// The sample identifier for order field 4. The first pass accepts only a whole number or a "Sample #" text there;
// an identifier with letters is kept as the second part of "Sample #^" instead of rejecting the packet.
// That is report::sampleIdField deciding by the first component.
inline std::string sampleField(std::string_view sampleId) {
    return report::sampleIdField(sampleId, report::SampleIdPart::FirstComponent);
}

// How the urine readers read a device date: the order name must be given in small letters.
inline constexpr DeviceDateRules kDateRules{.orderIgnoresCase = false};
// The shared device date conversion by the urine rules, `fallback` where the parts give no date.
std::string deviceDate(std::string_view part1, std::string_view part2, std::string_view part3, std::string_view time,
                       std::string_view dateOrder, std::string_view fallback);

// A "h:mm" or "hh:mm" time with an optional "AM"/"PM" mark directly behind it as hhmm + "00". "12 AM" is
// midnight, "12 PM" noon. Empty when no hour and minute can be read.
std::string clockTime(std::string_view text);

} // namespace ql::conv::urine
