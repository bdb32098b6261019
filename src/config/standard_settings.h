#pragma once

// Recommended settings per device class ("Standardeinstellung setzen"): one table row per class with its exchange
// protocol and the values that differ from the common ones.

#include "config/setup_state.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace ql::config {

// Class names that have a row, in table order.
std::vector<std::string_view> standardSettingsClasses();

// Applies the row of `deviceClass` (exact comparison, letter case included) to the dialog state, then marks the
// port as available and rebuilds the parameter line as "set" does, without its checks. A class without a row only
// selects the exchange protocol "TEST". Windows paths of a row become paths below `dataDir` with the same
// folders, file names and patterns. Returns whether the class has a row.
bool applyStandardSettings(std::string_view deviceClass, SetupState& state, const std::filesystem::path& dataDir);

} // namespace ql::config
