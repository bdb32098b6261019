#pragma once

#include "evaluation/cycle_state.h"

namespace ql::eval {

// Patient assignment form (when the port asks for it), then the output form of the records.
void assignPatient(CycleState& state, Env& env);

} // namespace ql::eval
