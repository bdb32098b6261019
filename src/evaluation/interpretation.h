#pragma once

// Record interpretation: the result list of a one-patient packet is reduced to the records that matter, read into
// the packet model and validated; after the patient assignment the records are brought into their output form.

#include "evaluation/cycle_state.h"

#include <string>
#include <vector>

namespace ql::eval {

// Selection, packet model and validity; ends the packet on "Fehler im Datenaufbau (P/R/G)".
StageOutcome interpret(CycleState& state, Env& env);

// Fills `model` from the selected result list; false when the packet is not valid. The handover state supplies
// the birth date and sex in handover mode.
bool interpretRecords(const std::vector<std::string>& resultList, PacketModel& model, bool ldtDateOrder,
                      const HandoverState& handover);

// The output form of the records, called by the patient assignment stage after its form. In handover mode with BDT
// output on, the model's patient identifier, name, first name and birth date (ddmmyyyy) are first replaced by those
// of the practice's patient file. Then every record line is rewritten: header and order components become blanks,
// the patient record gets exactly 26 fields (with the name from the model when the port completes patient data by
// the form or in handover mode with BDT output), a result record loses every "^" except in its unit.
void outputForm(CycleState& state, Env& env);

// The line rules of the output form alone. `patientName`: field 6 of the patient record, or nullopt to keep it.
std::string outputFormLine(const std::string& line, const std::optional<std::string>& patientName);

} // namespace ql::eval
