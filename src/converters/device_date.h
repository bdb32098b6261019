#pragma once

// The device's own date, three parts in the port's date order ([geraet] rfdatum1), and the packet time of the
// reference file, both turned into the 14-digit stamp yyyymmddhhnnss of the record set. Every family converts a
// device date here; the families differ only in how strictly they read the parts and the order name, which
// DeviceDateRules names.

#include "converters/report_common.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql::conv {

// The packet time as a stamp: the one in report_common.h, visible here for the families that read device dates.
using report::packetStamp;

// Where the families read a device date differently. The defaults are the haematology rules.
struct DeviceDateRules {
    // "D/M/Y" names the same order as "d/m/y"; otherwise an order name in other letter case is unknown (and so
    // counts as "d/m/y").
    bool orderIgnoresCase = true;
    // A blank order name gives no date: the caller keeps the date as sent. Otherwise it counts as "d/m/y".
    bool blankOrderGivesNoDate = false;
    // A part is a whole number with an optional sign ("+5", "-5"); otherwise only digits, at most six of them.
    bool signedParts = false;
    // A zero in any of the three parts gives no date; otherwise only a zero first part does.
    bool zeroInAnyPartFails = false;
};

// Three date parts in the analyser's order (`dateOrder`: "d/m/y", "m/d/y", "y/m/d", "y/d/m", "d/y/m" or "m/y/d",
// blanks around it ignored; any other text counts as "d/m/y") and a time "hh:mm:ss" or "hh:mm" give yyyymmddhhnnss.
// A year below 1900 gets 1900 added, then one below 1980 another 100 (so "24" is 2024, "95" 1995). A missing or
// invalid time becomes 09:11:00. nullopt when a part cannot be read, the first part (or, by the rules, any part) is
// zero, or the parts make no calendar date.
std::optional<std::string> deviceDate(std::string_view part1, std::string_view part2, std::string_view part3,
                                      std::string_view time, std::string_view dateOrder,
                                      const DeviceDateRules& rules = {});

// The same, with `fallback` (usually the packet stamp) where no date results.
std::string deviceDate(std::string_view part1, std::string_view part2, std::string_view part3, std::string_view time,
                       std::string_view dateOrder, std::string_view fallback, const DeviceDateRules& rules = {});

} // namespace ql::conv
