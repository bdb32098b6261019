/*
 * Checks and reads the port parameter line. Word 3, the protocol, selects the connection kind in
 * portKind: a "TCPIP" prefix, matched case-sensitively, gives Tcpip, exactly "SERVER" or
 * "SERVERXL" gives Server, and anything else gives Serial. Only serial lines are checked in
 * detail: the commas in word 1 become blanks, and the nine resulting words are tested against the
 * baud rate and protocol tables. Lines of the other kinds need only five words. modeLabelText and
 * tcpPort read word 1 for the label and the TCP port.
 */
#include "config/port_parameter.h"

#include "base/codepage.h"
#include "base/text.h"

#include <algorithm>
#include <array>

namespace ql::config {

namespace {

// Matched exactly, so "9600" passes but "09600" does not; baudRates() returns them in this order.
constexpr std::array<std::string_view, 12> kBaudRates = {"1200",  "2400",   "4800",   "9600",   "19200",  "38400",
                                                         "57600", "115200", "230400", "460800", "921600", "800000"};

// validSerialLine looks protocols up here without regard to case, but portKind compares
// case-sensitively, so "tcpip" in lower case is taken as a serial line and checked as one.
constexpr std::array<std::string_view, 21> kProtocols = {
    "TEST",   "ASTM",     "ASTM2",    "STXETX",    "SPEZIAL",    "HL7",        "TCPIP",
    "TCPIP2", "TCPIP3",   "TCPIP4",   "TCPIP-HL7", "TCPIP-ASTM", "TCPIP-SUIT", "TCPIP-L1N",
    "SERVER", "SERVERXL", "NYCOCARD", "SOHEOT",    "DATEI",      "SPMMOR",     "ENQEOT"};

bool oneOf(std::span<const std::string_view> list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool oneOfNoCase(std::span<const std::string_view> list, std::string_view word) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view item) { return text::iequals(item, word); });
}

// "9600,n,8,1,x 10 ASTM 20000 50" becomes the nine words 9600 n 8 1 x 10 ASTM 20000 50. Word 6 is
// the line's word 2 and must be a positive integer. Word 8 is the total time-out and must be at
// least 10000. Word 9 only needs one digit somewhere in it.
bool validSerialLine(std::string_view parameterLine) {
    const std::string line = text::replaceAll(parameterLine, ",", " ");
    if (text::wordCount(line) != 9)
        return false;
    auto w = [&](std::size_t n) { return text::word(line, n); };
    if (!oneOf(kBaudRates, w(1)))
        return false;
    if (!text::iequals(w(2), "n") && !text::iequals(w(2), "o") && !text::iequals(w(2), "e"))
        return false;
    if (w(3) != "7" && w(3) != "8")
        return false;
    if (w(4) != "1" && w(4) != "2")
        return false;
    if (w(5) != "x")
        return false;
    const auto wordTwo = text::parseInt(w(6));
    if (!wordTwo || *wordTwo <= 0)
        return false;
    if (!oneOfNoCase(kProtocols, w(7)))
        return false;
    const auto totalTimeout = text::parseInt(w(8));
    if (!totalTimeout || *totalTimeout < 10000)
        return false;
    const std::string charTime = w(9);
    return std::any_of(charTime.begin(), charTime.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::span<const std::string_view> baudRates() {
    return kBaudRates;
}

std::span<const std::string_view> exchangeProtocols() {
    return kProtocols;
}

bool isTcpipProtocol(std::string_view protocol) {
    // substr clamps shorter texts, so "TCP" or an empty protocol simply compares unequal.
    return protocol.substr(0, 5) == "TCPIP";
}

bool isServerProtocol(std::string_view protocol) {
    return protocol == "SERVER" || protocol == "SERVERXL";
}

PortKind portKind(std::string_view parameterLine) {
    const std::string protocol = text::word(parameterLine, 3);
    if (isTcpipProtocol(protocol))
        return PortKind::Tcpip;
    if (isServerProtocol(protocol))
        return PortKind::Server;
    return PortKind::Serial;
}

bool isValidParameterLine(std::string_view parameterLine) {
    // TCPIP and SERVER lines need exactly five words; their word 1 is not checked here.
    if (portKind(parameterLine) != PortKind::Serial)
        return text::wordCount(parameterLine) == 5;
    return validSerialLine(parameterLine);
}

std::string modeLabelText(std::string_view parameterLine) {
    using namespace ql::literals;
    const std::string word1 = text::word(parameterLine, 1);
    switch (portKind(parameterLine)) {
    case PortKind::Tcpip: {
        const auto colon = word1.find(':');
        // Without a colon the port part is empty, and the label ends with the fixed text.
        return "Server läuft an Port: "_cp + (colon == std::string::npos ? std::string() : word1.substr(colon + 1));
    }
    case PortKind::Server:
        return word1;
    case PortKind::Serial:
        break;
    }
    return "online: " + word1;
}

std::optional<int> tcpPort(std::string_view word1) {
    const auto colon = word1.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = word1.substr(colon + 1);
    // At most five digits get through, so for example 99999 reaches the range check below and is
    // refused there, as "Port:0" is.
    if (digits.empty() || digits.size() > 5 || !text::isDigits(digits))
        return std::nullopt;
    const auto port = text::parseInt(digits);
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return static_cast<int>(*port);
}

} // namespace ql::config
