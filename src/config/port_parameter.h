#pragma once

// The port parameter line ([mode] com1): five blank-separated words that tell the port receiver how to talk to the
// analyser. For serial protocols word 1 is "baud,parity,data bits,stop bits,x"; for the TCPIP protocols it is
// "Port:" + TCP port; for SERVER and SERVERXL it is the path and file pattern of the input files. Word 2 is "10",
// word 3 the exchange protocol, word 4 the total time-out in ms, word 5 the longest gap between two characters in
// ms.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ql::config {

enum class PortKind { Serial, Tcpip, Server };

// Baud rates the setup offers, in its order.
std::span<const std::string_view> baudRates();
// Exchange protocols the receiver knows, in the setup's order.
std::span<const std::string_view> exchangeProtocols();

// The TCPIP protocols are those whose first five characters are "TCPIP".
bool isTcpipProtocol(std::string_view protocol);
// "SERVER" or "SERVERXL".
bool isServerProtocol(std::string_view protocol);
// Kind of connection selected by word 3 of the line.
PortKind portKind(std::string_view parameterLine);

// Whether the receiver can be started with this line.
bool isValidParameterLine(std::string_view parameterLine);

// Text of the mode label once the receiver was started: "online: " + word 1 for serial protocols,
// "Server läuft an Port: " + the part of word 1 after ":" for TCPIP, word 1 for SERVER and SERVERXL.
std::string modeLabelText(std::string_view parameterLine);

// The TCP port of a TCPIP line's word 1 ("Port:22001" gives 22001); nullopt when it is not a port number.
std::optional<int> tcpPort(std::string_view word1);

} // namespace ql::config
