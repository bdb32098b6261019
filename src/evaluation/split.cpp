#include "evaluation/split.h"

namespace ql::eval {

bool splitPacket(CycleState& state, Env& env) {
    (void)state;
    (void)env;
    return false;
}

} // namespace ql::eval
