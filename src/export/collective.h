#pragma once

// The collective LDT file: the LDT 2 files waiting in the LDT directory merged into one file at a fixed path, for
// practice software that reads only one file name. Copies go to the archive directory.

#include "base/ui_port.h"
#include "platform/clock.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::writer {

// Result records of an LDT 2 file: from the first FK 8000 line with 8201..8204 up to, not including, the FK 8000
// "8221" line.
std::string ldt2ResultRecords(std::string_view file);
// The content without its trailer (FK 8000 "8221" through FK 9202).
std::string withoutTrailer(std::string_view file);
// Appends the trailer whose FK 9202 total is the size of the whole result.
std::string withTrailer(std::string content);
// True for an LDT 2 file (a result record 8201..8204); LDT 3.0 files (8205) are not merged.
bool isLdt2File(std::string_view file);

// The merged content of `files` (in order) continuing `previous` (an earlier collective file, may be empty). A single
// file without a previous collective file stays as it is.
std::string mergeLdt2(std::string_view previous, const std::vector<std::string>& files);

struct CollectiveSetup {
    std::filesystem::path ldtDir;     // [dir] ldt
    std::filesystem::path targetPath; // [dir] ldtSD
    std::filesystem::path archiveDir; // data directory + "ablage/"
    bool enabled = false;             // [settings] LDT_SD
    bool cumulative = false;          // [settings] LDT_SDkum, or false for the on-demand run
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

// Name of the collective file label on the main window.
inline constexpr const char* kCollectiveLabel = "Label11";

} // namespace ql::writer
