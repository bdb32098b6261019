#pragma once

// The setup dialog's model: the values its controls show, keyed by the setting each control is saved to, plus the
// parts of the port parameter line. The dialog fills it from the settings on activation, the standard settings
// change it, and saving writes it back.

#include "base/settings.h"
#include "config/setup_line.h"

#include <map>
#include <string>

namespace ql::config {

struct SetupState {
    std::map<Key, std::string> values; // "1"/"0" for check boxes, texts otherwise
    LineParts line;
    std::string parameterLine; // the line shown in "Paramterzeile"
    bool parameterLineChanged = false;
    bool portAvailable = false; // the main window's port check box is checked after closing
    // The test list editor's parameter choice, changed in memory at once (not only on saving).
    bool para1 = false;
    bool para2 = false;

    const std::string& value(Key key) const;
    void set(Key key, std::string value) { values[key] = std::move(value); }
    void setSwitch(Key key, bool on) { values[key] = on ? "1" : "0"; }
};

} // namespace ql::config
