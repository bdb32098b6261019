#include "evaluation/first_pass.h"

namespace ql::eval {

void firstPass(CycleState& state, Env& env) {
    // Until the record checks exist, every record line goes on unchanged.
    (void)env;
    state.resultList.clear();
    for (const auto& line : state.lines)
        if (line.find('|') != std::string::npos)
            state.resultList.push_back(line);
}

} // namespace ql::eval
