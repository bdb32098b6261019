#pragma once

// The desktop program: the Qt application with the splash, the data-cleaning notice, the main window and its timers
// around the application object.

#include "program/options.h"

namespace ql::gui {

// Runs the desktop program; returns the process exit status.
int runDesktop(const ql::app::Options& opts, int argc, char** argv);

} // namespace ql::gui
