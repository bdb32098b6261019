#include "config/setup_line.h"

#include "base/codepage.h"
#include "base/text.h"

namespace ql::config {

using namespace ql::literals;

const std::vector<std::string>& dateOrders() {
    static const std::vector<std::string> orders = {"", "d/m/y", "d/y/m", "m/d/y", "m/y/d", "y/d/m", "y/m/d"};
    return orders;
}

const std::vector<std::string>& tcpPortNumbers() {
    static const std::vector<std::string> ports = {"", "22001", "22002", "22003", "22004"};
    return ports;
}

std::string digitsOnly(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

namespace {

void reduceTimeouts(LineParts& parts) {
    parts.charTimeout = digitsOnly(parts.charTimeout);
    if (parts.charTimeout.empty())
        parts.charTimeout = "0";
    parts.totalTimeout = digitsOnly(parts.totalTimeout);
}

std::string firstLetterLower(std::string_view s) {
    return s.empty() ? std::string() : std::string(1, text::toLower(s.front()));
}

std::string compose(const LineParts& p) {
    std::string tail = " 10 " + p.protocol + " " + p.totalTimeout + "000 " + p.charTimeout;
    if (isTcpipProtocol(p.protocol))
        return "Port:" + p.portNumber + tail;
    if (isServerProtocol(p.protocol))
        return p.path + tail;
    return p.baud + "," + firstLetterLower(p.parity) + "," + p.dataBits + "," + p.stopBits + "," +
           firstLetterLower(p.flow) + tail;
}

} // namespace

LineBuild buildParameterLine(LineParts& parts) {
    parts.portNumber = digitsOnly(parts.portNumber);
    if (isTcpipProtocol(parts.protocol) && parts.portNumber.empty())
        return {{}, "Bei Austauschprotokoll TCPIP bitte eine Portnummer angeben!"};
    if (isServerProtocol(parts.protocol) && text::trim(parts.path).empty())
        return {{}, "Bei Austauschprotokoll SERVER oder SERVERXL bitte Pfad und Datei angeben!"};
    if (!isTcpipProtocol(parts.protocol) && !isServerProtocol(parts.protocol) && text::trim(parts.baud).empty())
        return {{}, "Bitte geben Sie eine Baudrate an!"};
    reduceTimeouts(parts);
    return {compose(parts), {}};
}

std::string buildParameterLineUnchecked(LineParts& parts) {
    reduceTimeouts(parts);
    return compose(parts);
}

void readParameterLine(std::string_view line, LineParts& parts) {
    std::string w1 = text::word(line, 1);
    std::string protocol = text::word(line, 3);
    if (!protocol.empty())
        parts.protocol = protocol;
    if (isTcpipProtocol(protocol)) {
        auto colon = w1.find(':');
        parts.portNumber = colon == std::string::npos ? digitsOnly(w1) : w1.substr(colon + 1);
    } else if (isServerProtocol(protocol)) {
        parts.path = w1;
    } else if (!w1.empty()) {
        std::vector<std::string> serial;
        std::size_t start = 0;
        while (true) {
            auto comma = w1.find(',', start);
            serial.push_back(w1.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        parts.baud = serial[0];
        if (serial.size() > 1) {
            std::string p = text::lower(serial[1]);
            parts.parity = p == "o" ? "odd" : p == "e" ? "even" : p == "n" ? "none" : parts.parity;
        }
        if (serial.size() > 2)
            parts.dataBits = serial[2];
        if (serial.size() > 3)
            parts.stopBits = serial[3];
        if (serial.size() > 4 && text::iequals(serial[4], "x"))
            parts.flow = "Xon/Xoff";
    }
    // Word 4 is the total timeout in milliseconds; the dialog shows seconds.
    if (auto total = text::parseInt(text::word(line, 4)); total && *total >= 1000 && *total % 1000 == 0)
        parts.totalTimeout = std::to_string(*total / 1000);
    std::string w5 = text::word(line, 5);
    if (!w5.empty())
        parts.charTimeout = w5;
}

} // namespace ql::config
