#pragma once

// The test list filter: the results of a packet are matched against the port's test list; only marked tests are
// passed on, in the order of the list, under their alias, with their value converted and their unit, reference
// range and fee code set from the list.

#include "evaluation/cycle_state.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ql::eval {

// The filter stage (filter on for the port): selects, renames and converts the result records of
// `state.resultList`, sets the test count and the reference values present flag, appends the filtered section to
// the stage file and, when no test matched, asks whether to discard the packet ("verwerfen", also Escape: error
// exit) or to stop ("abbrechen": processing pauses, the packet stays). With the filter off it only counts the
// result records as the test count.
StageOutcome filterTests(CycleState& state, Env& env);

// Number text in the general form with 15 significant digits and "." as decimal separator ("61.996", "5", "1E20").
std::string formatGeneral(double value);

// `value` rounded to `decimals` places; a half goes to the even neighbour. The half is judged on the value's
// 15-significant-digit decimal form, so 0.125 and 1.015 are halves as they read.
double roundHalfEven(double value, int decimals);

struct UnitApplied {
    std::string line; // the record line with field n converted (or rewritten in the general form)
    std::string unit; // the unit: the unit text without its "[...]" conversion part
};

// Applies a unit specification such as "[3/1.613]mmol/l" to field `n` of a record line: a numeric value is
// converted (decimals, operator + - * /, factor; a zero or unreadable factor or another operator converts nothing)
// and written back in the general form, with ".0" added to a text shorter than 3 characters without "."; a value
// that is not a number is left as it is.
UnitApplied applyUnitSpec(std::string_view line, std::size_t n, std::string_view spec);

// The code after `prefix` ("LZK", "LZP", "LZB") in a fee code text, up to the next blank; nullopt when the prefix
// does not occur. "LZK 3550" gives an empty code.
std::optional<std::string> findFeeCode(std::string_view feeText, std::string_view prefix);

// The fee code for the billing type: "LZK" when statutory, "LZP" when private, "LZB" when an occupational accident
// case, tested in this order, a later hit winning. Empty when none applies.
std::string feeCodeFor(std::string_view feeText, const FeeChoice& choice);

// The billing type in force: the patient form's last choice, or the settings KPatient, PPatient, BGFall.
FeeChoice currentFeeChoice(const Settings& settings, const RunningState& run);

// Running number of a measurement whose alias ended with "+N", kept in "param.num" (data directory).
// `key` is patient identifier + "|" + alias with its four-digit time. A key already recorded gives its number
// again (a repeated transmission); otherwise the number is 1 + the number of recorded measurements of the same
// patient and test (any time; with `todayOnly` only those recorded on `now`'s day), and the new number is recorded
// with the date and time `now`.
std::string runningNumber(const std::filesystem::path& file, std::string_view key, bool todayOnly, const DateTime& now);

// The question asked when no test matched, and the reason of the error exit that discards the packet
// (Windows-1252).
std::string noMatchQuestion();
std::string noMatchReason();

} // namespace ql::eval
