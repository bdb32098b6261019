#include "evaluation/dispatch.h"

namespace ql::eval {

void dispatch(CycleState& state, Env& env) {
    (void)state;
    (void)env;
}

} // namespace ql::eval
