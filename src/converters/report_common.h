#pragma once

// Small pieces shared by the converters that build the normalized record set from printed reports and meter lines:
// the packet stamp, character clean-up, record lines, sample identifiers and the ways such a packet ends.

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::report {

inline constexpr char kDel = '\x7F';
inline constexpr char kDegree = '\xB0'; // "°" in Windows-1252

// The packet time "dd.mm.yyyy hh:nn:ss" as yyyymmddhhnnss, read by character positions; a text of another shape
// gives what its characters there give, never an exception. The cycle always writes the packet time in that shape.
std::string packetStamp(std::string_view packetTime);
// The same for the record editors, which refuse a packet time of another shape (blanks around it aside) or with
// other than digits in the stamp: ConvertError.
std::string strictPacketStamp(std::string_view packetTime);

// Every character of `chars` in `s` becomes `to`; `to` '\0' removes them.
std::string mapChars(std::string_view s, std::string_view chars, char to);

// Only the digits of `s`.
std::string digitsOf(std::string_view s);

// "H|\^&|||" + designation + nine "|" + stamp: the designation is header field 5, the stamp field 14.
std::string headerRecord(std::string_view designation, std::string_view stamp);

// The first pass accepts this (trimmed) text in order field 4 as it stands: empty, a whole number, or beginning
// with "Sample #". Any other identifier (letters, signs) has to go behind "Sample #^", so that the packet is not
// rejected for it and the identifier still travels with the record.
bool sampleIdAccepted(std::string_view id);

// Which part of a sample field decides whether it is accepted as it stands.
enum class SampleIdPart {
    Whole,          // the whole text: "00012^R01" goes behind "Sample #^"
    FirstComponent, // the text before the first "^": "00012^R01" stays
};

// A sample identifier for order field 4, trimmed, and behind "Sample #^" unless sampleIdAccepted(its deciding
// part).
std::string sampleIdField(std::string_view sent, SampleIdPart decides = SampleIdPart::Whole);

// A line begins with the marker of a packet that already holds normalized records.
bool startsWithMarker(const Lines& lines, std::string_view marker);

// The packet passed on unchanged.
ConvertResult passOn(Lines lines);
// A packet without a usable measurement: no-test directory with `reason`, and `notice` for the end of the cycle
// when it is not empty.
ConvertResult noTest(std::string reason, std::string notice = {});
// A packet the converter cannot read: noTest with the "invalid format" reason.
ConvertResult invalidFormat(std::string notice = {});
// The no-test reason the meter converters log.
inline constexpr std::string_view kNoTestReason = "kein Test";

// "yy?mm?dd" or "dd?mm?yyyy" style dates are read by character positions; these give yyyymmddhhnn00 from the
// positions of a date and a time, or an empty text when either is too short to hold them, so that no partial
// stamp reaches a record.
std::string stampFromYymmdd(std::string_view date, std::string_view time);   // date yy?mm?dd, time hh?nn
std::string stampFromDdmmyyyy(std::string_view date, std::string_view time); // date dd?mm?yyyy, time hh?nn

// Fourteen digits: a time stamp the record interpretation can read.
bool isStamp(std::string_view s);

// A time stamp built from device text, or empty when the device sent nothing usable: an empty result time lets the
// interpretation fall back to the message time, while a broken one would reject the whole packet.
std::string stampOrEmpty(std::string s);

// sampleIdField(id), followed by "^" + `second` when that is not empty.
std::string sampleField(std::string_view id, std::string_view second = {});

// Every `from` turned into `to`.
std::string replaceChar(std::string_view s, char from, char to);

} // namespace ql::conv::report
