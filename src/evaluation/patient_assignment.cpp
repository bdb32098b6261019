#include "evaluation/patient_assignment.h"

namespace ql::eval {

void assignPatient(CycleState& state, Env& env) {
    (void)state;
    (void)env;
}

} // namespace ql::eval
