#pragma once

// Patient assignment: when the port completes patient data by the form ([settings] de1), every interpreted packet
// is shown to the user, who completes or corrects patient identifier, name, first name, birth date and sex (and
// the billing type) before the results are passed on. The form itself is the UI port's; this is its logic.

#include "evaluation/cycle_state.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"

#include <string>
#include <string_view>
#include <vector>

namespace ql::eval {

// Patient assignment form (when the port asks for it), then the output form of the records. A form that the user
// cancels pauses processing; the packet stays.
StageOutcome assignPatient(CycleState& state, Env& env);

// The form is shown when the port completes data by the form, except in handover mode with BDT output (the
// patient then comes from the practice's patient file).
bool patientFormApplies(const PortSnapshot& snap, const RunningState& run);

// Request number for a packet without patient identifier: (whole days since 1 January 1980) x 65536 + (fraction of
// the day x 65536, to the nearest integer), lower-case hexadecimal right-aligned in 8 characters.
std::string autoRequestNumber(const DateTime& now);

// The packet description shown above the result list in the form.
std::vector<std::string> packetDescription(const PacketModel& model, bool orvel);

struct BirthDateCheck {
    bool valid = false;
    std::string text; // the completed date "dd.mm.yyyy" (the input itself when a length rule failed)
};

// Completes and checks a birth date as typed. Empty is accepted. With "." the text must have 8 or 10 characters
// (only with `lengthRule`, as on Enter; not when the form closes); with 8 (dd.mm.yy) "20" is inserted before the
// year. Without "." it must have 6 or 8 characters; with 6 (ddmmyy) "20" is inserted before the year, then "."
// after the day and the month. The result must be a valid date; a date after `today` gets "19" as its century.
BirthDateCheck completeBirthDate(std::string_view input, const DateTime& today, bool lengthRule);

// Sex code "0", "1", "2" and the form's sex letter "U", "M", "W".
std::string sexLetterOfCode(std::string_view sexCode);
std::string sexCodeOfLetter(std::string_view sexLetter);

} // namespace ql::eval
