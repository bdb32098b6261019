#include "evaluation/interpretation.h"

namespace ql::eval {

void interpret(CycleState& state, Env& env) {
    (void)state;
    (void)env;
}

} // namespace ql::eval
