#include "config/setup_state.h"

namespace ql::config {

const std::string& SetupState::value(Key key) const {
    static const std::string empty;
    auto it = values.find(key);
    return it == values.end() ? empty : it->second;
}

} // namespace ql::config
