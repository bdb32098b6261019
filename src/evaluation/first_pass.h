#pragma once

#include "evaluation/cycle_state.h"

namespace ql::eval {

// Record clean-ups, comment merging, counting, stage file and verdict. Sets state.end when the packet is rejected.
void firstPass(CycleState& state, Env& env);

} // namespace ql::eval
