#pragma once

#include "evaluation/cycle_state.h"

namespace ql::eval {

// Test list filter: selection, renaming, unit conversion, reference ranges, fee codes.
void filterTests(CycleState& state, Env& env);

} // namespace ql::eval
