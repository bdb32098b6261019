#pragma once

// Value, flag and status handling of the BDT/GDT writer, shared by its layouts.

#include "model/reference.h"

#include <string>
#include <string_view>

namespace ql::bdt::detail {

// Any letter A-Z (either case), any of * + - < > ?, or "..".
bool isTextLike(std::string_view value);
// The numeric part of a value and its tidying are the LDT writer's: writer::numericPrefix, writer::stripLeadingZero.

// The result status text of field 9.
std::string statusText(std::string_view field9);
// The flag text of field 7; `upperFirst` as in the formatted layout and the GDT fields.
std::string flagText(std::string_view field7, bool upperFirst);
// "-" when the value lies below the bounds, "+" when above, else empty; a value that is no number
// gives empty too.
std::string recomputedFlag(std::string_view value, const eval::ReferenceBounds& bounds);

// Micro-litre units with the code page 437 micro sign: "uL" and "µL" become byte E6 + "L".
std::string microUnit(std::string_view unit);

} // namespace ql::bdt::detail
