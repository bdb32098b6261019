#include "evaluation/filter.h"

namespace ql::eval {

void filterTests(CycleState& state, Env& env) {
    (void)state;
    (void)env;
}

} // namespace ql::eval
