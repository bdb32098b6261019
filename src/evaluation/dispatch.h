#pragma once

#include "evaluation/cycle_state.h"

namespace ql::eval {

// Runs the output jobs the port selects. Sets state.pause when a job fails; marks the done flags.
void dispatch(CycleState& state, Env& env);

} // namespace ql::eval
