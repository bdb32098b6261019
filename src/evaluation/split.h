#pragma once

#include "evaluation/cycle_state.h"

namespace ql::eval {

// Splits a packet with two or more patient records into new packet pairs; true when it did (the cycle ends).
bool splitPacket(CycleState& state, Env& env);

} // namespace ql::eval
