#pragma once

// Dates as the haematology analysers send them: three date parts in the analyser's own order, and the packet time
// of the reference file, both turned into the 14-digit stamp yyyymmddhhnnss of the record set.

#include <string>
#include <string_view>

namespace ql::conv {

// "dd.mm.yyyy hh:mm:ss" (the packet time) as yyyymmddhhnnss; a text of another shape gives what its characters
// give, never an exception.
std::string packetStamp(std::string_view packetTime);

// Three date parts in the analyser's order (`dateOrder`: "d/m/y", "m/d/y", "y/m/d", "y/d/m", "d/y/m" or "m/y/d";
// any other text counts as "d/m/y") and a time "hh:mm:ss" or "hh:mm" give yyyymmddhhnnss. A two-digit year below 80
// is 20yy, from 80 on 19yy. A missing or invalid time becomes 09:11:00. When the first part is not a number or is
// zero, or the second or third is not a number, or the parts make no calendar date, the result is `fallback`.
std::string deviceDate(std::string_view part1, std::string_view part2, std::string_view part3, std::string_view time,
                       std::string_view dateOrder, std::string_view fallback);

} // namespace ql::conv
