#pragma once

// The HL7 analysers "Omega-100", "Swelab-Alfa" and "Hemolyzer-3NG": version 2 result messages, one segment per line,
// rewritten top to bottom into the normalized record set, answered with an acknowledgement file that the port
// receiver sends back to the analyser. The three share one line pass; what differs per class (which segment is
// which record kind, which marks end a message, how the header and the results are read, the acknowledgement
// text) is one row of a table in hl7.cpp.
//
// An acknowledgement is positive (MSA|AA) only for a packet that converted into a complete record set; a packet
// that failed, or that lacks its header, patient, order or terminator, is answered with MSA|AE so that the analyser
// shows the fault instead of taking the results as delivered. A packet without a message header has no control id
// to echo and is not answered.

#include "converters/converter.h"

#include <string>

namespace ql::conv::hl7 {

ConvertResult convertOmega100(Lines lines, const ConvertInput& input);
ConvertResult convertSwelabAlfa(Lines lines, const ConvertInput& input);
ConvertResult convertHemolyzer3Ng(Lines lines, const ConvertInput& input);

} // namespace ql::conv::hl7
