#pragma once

// Label printing for the pseudo device "Barcode-Druck": before the print job's packet is converted, the label tool
// is started for its patient number; after the BDT job has delivered the packet, the tool's "LOG" file tells
// whether the labels were printed, and the result goes into the packet list and the monthly log.
//
// The tool is the program named by [barcode] Programm, or our own "quenlark-label" beside the program. It runs on
// its own in the data directory with an argument vector (never a shell); its only channel back is "LOG".

#include "converters/converter.h"
#include "evaluation/cycle_state.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ql::eval::label {

inline constexpr const char* kLogFile = "LOG";
inline constexpr const char* kOwnTool = "quenlark-label";

bool isLabelPrintClass(std::string_view deviceClass);

// The label tool to start: [barcode] Programm (relative to the program directory when not absolute), or our own
// tool beside the program.
std::filesystem::path toolPath(const Env& env);

// The patient number file: the plain file name of [barcode] Dateiname in the data directory (a name with
// directories keeps only its last part, so the setting cannot point outside the data directory).
std::string numberFileName(const Settings& settings);

// Before the converter: removes an old "LOG", shows the label print options dialog unless the settings are fixed
// (storing the choice), writes the patient number file and starts the label tool. Sets the label count the
// converter records, and `state.labelToolFailure` when the tool could not be started (its message was shown).
void startPrintJob(CycleState& state, Env& env, conv::ConvertInput& input);

// After the BDT job (send only) has written `returnFile`: waits for the tool's "LOG" (about 15 s, less when the tool
// ends without one), then for the tool to finish (at most 5 s per label), and writes the list and log lines of the
// result. The log is deleted after reading.
void checkPrintResult(const CycleState& state, Env& env, const std::filesystem::path& returnFile);

// Whether the data directory's `fileName` is the patient number file of a label tool that is still running (the
// sweep of text files leaves it alone then).
bool inUseByLabelTool(std::string_view fileName, Env& env);

} // namespace ql::eval::label
