#pragma once

// The BDT job of the result dispatch: runs the BDT/GDT writer for the current packet and delivers the record.
// Handover mode: the results go into the return record, the return file is written, the packet's files are deleted
// and the program ends. Send only: the record is written under the next free number of [dir] BDTSenden, with its
// list line and log line.

#include "evaluation/cycle_state.h"

#include <string>

namespace ql::bdt {

// Continue when the output was delivered, Quit when it was delivered in handover mode (the program ends), Pause when
// it could not be (its message was shown, the packet stays).
eval::StageOutcome runBdtJob(eval::CycleState& state, eval::Env& env);

// "Fehler !\r\nKann BDT-Rückgabedatei\r\n" + path + "\r\nnicht anlegen !" (Windows-1252)
std::string returnFileFailedMessage(const std::string& path);

} // namespace ql::bdt
