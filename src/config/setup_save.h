#pragma once

// Loading the setup dialog's model from the settings and saving it back ("Setup-Werte speichern ?" answered "Ja"),
// with the checks and messages of saving.

#include "base/settings.h"
#include "base/ui_port.h"
#include "config/setup_state.h"

#include <filesystem>

#include <vector>

namespace ql::config {

// Every setting a dialog control shows, in saving order.
const std::vector<Key>& setupKeys();

// The model as the dialog shows it on activation: stored values (when-missing defaults where absent), the parameter
// line split into its controls, the path and the two timeouts. A total timeout that is not an integer from 15 to
// 1000 is shown as "30". The BSNR and the own laboratory number show "00000000" and "000" when missing.
SetupState loadSetup(const Settings& settings);

struct SaveOutcome {
    bool restartNeeded = false; // COM port or parameter line changed: the main window ends the program
};

// Saves in the order the practice's service documentation describes: COM port, LDT version and character set
// ("2"), parameter line, export directories (created; on failure the old one is kept with a message), file age,
// device class and number, every other control, the total timeout (13, 14 or 15..1000), Para1/Para2, and the pre-
// and post-text only when they changed. `loaded` is the model as it was loaded, to detect changes.
// `dataDir` is the base of a relative directory value: the program never changes its working directory.
SaveOutcome saveSetup(const SetupState& shown, const SetupState& loaded, Settings& settings, UiPort& ui,
                      const std::filesystem::path& dataDir = {});

// A path value of the settings as the program uses it: a relative one lies below the data directory.
std::filesystem::path belowDataDir(const std::filesystem::path& dataDir, const std::filesystem::path& value);

} // namespace ql::config
