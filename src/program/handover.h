#pragma once

// Handover mode: the practice software starts the program with its patient file (BDT or GDT) and the name of the
// file in which it wants the results back. The next packet is taken as this patient's; its results go into the
// return record, the return file is written and the program ends.
//
// Start-up calls these at fixed points: `readHandoverInput` (before the settings file path is known),
// `finishHandoverInput` (after it), and in the main form creation `switchOffSendOnly` and `prepareReturnRecord`;
// the shutdown calls `closeReturnRecord`.

#include "base/settings.h"
#include "base/ui_port.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::app {

// The patient record read from the practice's file; nullopt when the file does not begin with an 8000 line.
struct PracticePatient {
    long long number = -1;
    std::string doctorNumber;
    std::string doctorName;
    std::string name;
    std::string firstName;
    std::string birthDate; // "dd.mm.yyyy", empty when missing or not a date
    std::string sex = "U";
    std::string street;
    std::string houseNumber;
    std::string postcode;
    std::string city;
};
std::optional<PracticePatient> readPracticePatient(const std::vector<std::string>& lines, const DateTime& today);

// A BDT date content (ddmmyy or ddmmyyyy) as "dd.mm.yyyy"; a two-digit year is 20yy unless that date would lie after
// `today`, then 19yy. Empty when it is not a date.
std::string readBdtDate(std::string_view content, const DateTime& today);

// The probe file beside the return file: everything up to and including the last "/" (or "\") + "Test.qnk".
std::string probePathFor(const std::string& returnFile);

// Command line, return file numbering, probe file and the practice's patient file. False when the program must end
// (its message was shown): all numbered return files exist, or the probe file cannot be written.
bool readHandoverInput(const std::vector<std::string>& bdtFiles, HandoverState& handover, UiPort& ui,
                       const Clock& clock);

// The CELL-DYN 3200 patient line ("cd3200.sen" in the data directory) when due, then handover mode and the patient
// banner.
void finishHandoverInput(HandoverState& handover, const Settings& settings, const std::filesystem::path& dataDir,
                         const Clock& clock);

// The CELL-DYN 3200 patient line with its check value (no line end).
std::string cd3200Line(const HandoverState& handover, const Settings& settings, const DateTime& now);

// In handover mode, send-only mode is off for this run; the message tells when it was on.
void switchOffSendOnly(RunningState& run, UiPort& ui);

// In handover mode, loads the practice's file into the return record and opens the record for the results.
void prepareReturnRecord(HandoverState& handover, const Settings& settings);
// The same on given lines; returns the record and sets where the appended lines begin.
std::vector<std::string> prepareReturnLines(std::vector<std::string> lines, bool gdt, const std::string& fk8000,
                                            std::size_t& appendFrom);

// Shutdown: removes the probe file. A return record that was not written yet is written when lines were appended;
// when nothing was appended the return file is left as it is (this run did not create it).
void closeReturnRecord(HandoverState& handover, unsigned fileMode = 0640);

// Message texts (Windows-1252).
std::string sendOnlySwitchedOffMessage();

} // namespace ql::app
