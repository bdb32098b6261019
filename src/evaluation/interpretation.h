#pragma once

#include "evaluation/cycle_state.h"

namespace ql::eval {

// Selection, packet model and validity; sets state.end on "Fehler im Datenaufbau (P/R/G)".
void interpret(CycleState& state, Env& env);

} // namespace ql::eval
