#pragma once

// The collective LDT file step: the LDT 2 files waiting in the LDT directory merged into one file at a fixed path, for
// practice software that reads only one file name; copies go to the archive directory. The LDT job runs it after each
// LDT 2 file when the collective file is cumulative, the main window's collective label on demand.

#include "base/ui_port.h"
#include "evaluation/cycle.h"
#include "evaluation/cycle_state.h"
#include "platform/clock.h"

#include <filesystem>
#include <functional>
#include <string>

namespace ql::eval {

struct CollectiveSetup {
    std::filesystem::path ldtDir;     // [dir] ldt
    std::filesystem::path targetPath; // [dir] ldtSD
    std::filesystem::path archiveDir; // data directory + "ablage/"
    bool enabled = false;             // [settings] LDT_SD
    bool cumulative = false;          // [settings] LDT_SDkum, or false for the on-demand run
    unsigned fileMode = 0640;         // of the collective file
};

struct CollectiveOutcome {
    bool ok = true; // false when the collective file could not be written (nothing was removed then)
    int files = 0;  // LDT files merged
};

// Runs the step. `log` appends one line to the monthly log: with `stamped` the text follows the current date and
// time as in every other log line; without it the line is the text alone (the archive line continues the line
// before it under its text, and a run without files leaves a line of its own).
using CollectiveLog = std::function<void(const std::string& text, bool stamped)>;
CollectiveOutcome writeCollective(const CollectiveSetup& setup, UiPort& ui, const DateTime& now,
                                  const CollectiveLog& log);

// The step with the running state's paths and settings: `cumulative` continues the collective file after each LDT 2
// file (only with [settings] LDT_SD on); otherwise it is the on-demand run of the main window's collective label,
// whose new file replaces the old one and which explains the function when LDT_SD is off.
CollectiveOutcome writeCollectiveFile(const Env& env, bool cumulative);

// Name of the collective file label on the main window (the one the end of every cycle resets).
inline constexpr const char* kCollectiveLabel = kLabelCollective;

} // namespace ql::eval
