#pragma once

// Small helpers shared by the converters that build the normalized record set from a report or table of their own
// (chemistry and immunoassay reports, ophthalmic instruments, the lens meter).

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::report {

// The packet time "dd.mm.yyyy hh:mm:ss" as yyyymmddhhnnss.
std::string packetStamp(std::string_view packetTime);

// yyyymmddhhnnss from a text that starts with "dd.mm.yyyy hh:mm:ss" (characters 7-10, 4-5, 1-2, 12-13, 15-16,
// 18-19).
std::string stampFromGermanDateTime(std::string_view text);

// Fourteen digits: a time stamp the record interpretation can read.
bool isStamp(std::string_view s);

// A time stamp built from device text, or empty when the device sent nothing usable: an empty result time lets the
// interpretation fall back to the message time, while a broken one would reject the whole packet.
std::string stampOrEmpty(std::string s);

// Order field 4 for a sample identifier the device sent. A number (or nothing) stands as it is; an identifier with
// letters goes behind "Sample #^", where the sample identity check accepts it and the interpretation still reads it
// as the second part, instead of rejecting the packet. `second` is a further component ("^" + second) when not empty.
std::string sampleField(std::string_view id, std::string_view second = {});

// Every occurrence of `from` replaced by `to`.
std::string replaceChar(std::string_view s, char from, char to);

// The packet is set aside as one without a usable measurement (no-test directory, logged as "kein Test").
ConvertResult noTest();

// The packet is already in the normalized format when its first line starts with `marker`.
bool alreadyNormalized(const Lines& lines, std::string_view marker);

} // namespace ql::conv::report
