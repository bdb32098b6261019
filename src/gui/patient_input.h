#pragma once

// Input rules of the patient assignment form, free of widgets so that they can be tested on their own.

#include "app/clock.h"

#include <string>
#include <string_view>

namespace ql::gui {

struct BirthDateCheck {
    bool valid = false;
    std::string text; // the completed date the field shows (the input itself when a length rule failed)
};

// Completes and checks a birth date as typed. Empty is accepted. With "." the text must have 8 or 10 characters
// (only when `lengthRule`, i.e. on Enter); 8 characters (dd.mm.yy) get "20" before the year. Without "." it must
// have 6 or 8 characters; 6 (ddmmyy) get "20" before the year, then "." after the day and the month. The result
// must be a valid day.month.year date; a date after `today` gets "19" as its century.
BirthDateCheck completeBirthDate(std::string_view input, const DateTime& today, bool lengthRule);

} // namespace ql::gui
