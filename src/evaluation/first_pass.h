#pragma once

// The first pass over the normalized record set, right after the converter: frame digits, patient identifier rules,
// identity checks, comment merging, Para1/Para2, sample identifier test, counting, stage file and the verdict.

#include "evaluation/cycle_state.h"

#include <string>
#include <string_view>

namespace ql::eval {

// Record clean-ups, comment merging, counting, stage file and verdict. Ends the packet when it is rejected.
// For a sub-packet of a split (state.isSubPacket) the rewriting steps are skipped: its records were rewritten when
// the received packet went through here; it is only counted, written to its stage file and judged.
// The stage file is rendered into state.stageText; it is written by the filter or by writeUnwrittenStage.
StageOutcome firstPass(CycleState& state, Env& env);

// Writes the packet's stage file when the first pass rendered it and nothing has written it since.
void writeUnwrittenStage(CycleState& state, const Env& env);

// Sample identifier test: the identifier (up to its first "^"; empty counts as "Sample #") is acceptable when it is
// a whole number not below 0 or begins with "Sample #" without regard to case.
bool sampleIdAcceptable(std::string_view sampleId);

// The patient identifier rules of [settings] PID_kuerzen_hinten, PID_kuerzen_vorn (with PID_kuerzen_Anzahl) and
// PID_ohne_Vornullen, in this order.
std::string applyPatientIdRules(std::string id, const Settings& settings);

} // namespace ql::eval
