#pragma once

// Building the port parameter line from the setup's interface controls ("set" and the standard settings), and
// reading the controls back from a stored line.

#include "config/port_parameter.h"

#include <string>
#include <string_view>
#include <vector>

namespace ql::config {

// The values of the interface page as the dialog shows them.
struct LineParts {
    std::string baud;                // "9600"
    std::string parity;              // "none", "odd", "even"
    std::string dataBits;            // "7", "8"
    std::string stopBits;            // "1", "2"
    std::string flow;                // "Xon/Xoff"
    std::string protocol;            // exchange protocol, e.g. "STXETX", "TCPIP-HL7", "SERVER"
    std::string portNumber;          // TCPIP port, e.g. "22001"
    std::string path;                // path + file pattern for SERVER / SERVERXL
    std::string charTimeout = "100"; // ms
    std::string totalTimeout = "30"; // s
};

// Baud rates, exchange protocols and the TCPIP/SERVER predicates come with the parameter line's own header.
const std::vector<std::string>& dateOrders();
const std::vector<std::string>& tcpPortNumbers();

// Only the digits of a text.
std::string digitsOnly(std::string_view s);

struct LineBuild {
    std::string line;  // the built line; empty when a check failed
    std::string error; // the message of a failed check (Windows-1252), else empty
};

// "set": the checks with their messages, then the line. The timeouts are reduced to their digits (an empty
// character timeout becomes "0") and written back into `parts`, as the dialog shows them afterwards.
LineBuild buildParameterLine(LineParts& parts);

// The same line without checks (standard settings): a missing port number, path or baud rate is left out and the
// port number is taken as shown.
std::string buildParameterLineUnchecked(LineParts& parts);

// Fills the controls from a stored line: baud rate before the first ",", parity/bits/stop bits/flow from the
// comma-separated word 1 of a serial line, the protocol from word 3, the port number after "Port:", the path of a
// SERVER line, the timeouts from words 4 (ms, shown in s) and 5. Unknown parts stay as they are.
void readParameterLine(std::string_view line, LineParts& parts);

} // namespace ql::config
