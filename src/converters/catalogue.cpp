#include "converters/catalogue.h"

namespace ql::conv {

std::vector<std::pair<int, std::string>> deviceClassItems() {
    // Filled from the catalogue table.
    return {};
}

ConvertResult convertPacket(Lines lines, const ConvertInput& input) {
    (void)input;
    ConvertResult result;
    result.lines = std::move(lines);
    return result;
}

} // namespace ql::conv
