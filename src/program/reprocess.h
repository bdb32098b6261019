#pragma once

// Sends packets that ended in error/ or notest/ through the evaluation again (quenlark --reprocess FILE...). Each
// FILE names a packet by its data file "<base>.rd<n>" or its reference file "<base>.tx<n>"; the pair gets a new name
// from the packet counter (under the name lock shared with the receiver, so nothing is overwritten), moves back into
// the data directory (data file first, reference file last, as the receiver writes them) and is recorded in the
// monthly log. A running program picks it up with its next cycle.
//
// Every FILE is checked before anything moves: a file outside the error and no-test directories of the data
// directory, or without its partner file, ends the run with status 1 and a message on `err` naming it.

#include "platform/clock.h"
#include "program/options.h"

#include <ostream>

namespace ql::app {

int runReprocess(const Options& options, std::ostream& out, std::ostream& err, Clock& clock);

} // namespace ql::app
