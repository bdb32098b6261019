/*
 * Checks the reading of port parameter lines. A serial line opens with baud rate, parity, data
 * bits, stop bits and x, followed by four words, while TCPIP and SERVER lines have five words in
 * all. A table of lines is validated case by case. Then the port kind, the mode label, TCP port
 * parsing and the lists of offered baud rates and protocols are checked.
 */
#include "base/codepage.h"
#include "config/port_parameter.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ql;
using namespace ql::literals;

namespace {

struct LineCase {
    const char* line;
    bool valid;
    const char* why;
};

// Commas and blanks split alike, so a serial line counts 9 words (5 serial parts plus 4), and 8 or
// 10 fail. Parity and protocol ignore case, but x and TCPIP do not. The total time-out must be at
// least 10000, and SERVERXL skips the word checks.
const LineCase kLines[] = {
    {"9600,n,8,1,x 10 STXETX 30000 100", true, "serial line of the setup"},
    {"9600,n,8,1,x 10 STXETX 9000 100", false, "total time-out below 10000"},
    {"9600,n,8,1,y 10 STXETX 30000 100", false, "fifth serial part not x"},
    {"9600,n,8,1,X 10 STXETX 30000 100", false, "x is compared exactly"},
    {"9600,E,7,2,x 10 astm 10000 5", true, "parity and protocol without regard to case, time-out 10000"},
    {"9601,n,8,1,x 10 STXETX 30000 100", false, "baud rate not offered"},
    {"800000,o,8,1,x 10 HL7 30000 100", true, "last baud rate of the list"},
    {"9600,m,8,1,x 10 STXETX 30000 100", false, "parity letter"},
    {"9600,n,6,1,x 10 STXETX 30000 100", false, "data bits"},
    {"9600,n,8,3,x 10 STXETX 30000 100", false, "stop bits"},
    {"9600,n,8,1,x 0 STXETX 30000 100", false, "word 2 must be above 0"},
    {"9600,n,8,1,x ab STXETX 30000 100", false, "word 2 not a number"},
    {"9600,n,8,1,x 10 FOO 30000 100", false, "unknown exchange protocol"},
    {"9600,n,8,1,x 10 STXETX 30000 ms", false, "character time without digits"},
    {"9600,n,8,1,x 10 STXETX 30000 a1", true, "character time keeps a digit"},
    {"9600,n,8,1,x 10 STXETX 30000", false, "eight words"},
    {"9600,n,8,1,x 10 STXETX 30000 100 7", false, "ten words"},
    {"9600 n 8 1 x 10 STXETX 30000 100", true, "blanks in place of commas read the same"},
    {"Port:22001 10 TCPIP 30000 100", true, "TCPIP line of five words"},
    {"Port:22001 10 TCPIP 30000 100 x", false, "TCPIP line with a sixth word"},
    {"Port:22001 10 TCPIP-HL7 30000 100", true, "another TCPIP protocol"},
    {"Port:22001 10 TCPIP 30000", false, "TCPIP line of four words"},
    {"/data/in/*.res 10 SERVER 30000 100", true, "SERVER line"},
    {"/data/in/*.res 10 SERVERXL 1 100", true, "SERVERXL takes any five words"},
    {"Port:22001 10 tcpip 30000 100", false, "tcpip in lower case is no TCPIP protocol"},
    {"", false, "empty line"},
};

} // namespace

TEST(PortParameter, Validation) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(std::string(c.line) + " (" + c.why + ")");
        EXPECT_EQ(config::isValidParameterLine(c.line), c.valid);
    }
}

// The kind follows the protocol word: TCPIP4 counts as Tcpip and SERVERXL as Server. The label is
// the serial settings, the TCP port text or the file pattern.
TEST(PortParameter, KindAndModeLabel) {
    EXPECT_EQ(config::portKind("9600,n,8,1,x 10 STXETX 30000 100"), config::PortKind::Serial);
    EXPECT_EQ(config::portKind("Port:22001 10 TCPIP4 30000 100"), config::PortKind::Tcpip);
    EXPECT_EQ(config::portKind("/in/*.txt 10 SERVERXL 30000 100"), config::PortKind::Server);

    EXPECT_EQ(config::modeLabelText("9600,n,8,1,x 10 STXETX 30000 100"), "online: 9600,n,8,1,x");
    EXPECT_EQ(config::modeLabelText("Port:22001 10 TCPIP 30000 100"), "Server läuft an Port: 22001"_cp);
    EXPECT_EQ(config::modeLabelText("/in/*.res 10 SERVER 30000 100"), "/in/*.res");
}

// A Port: prefix in any case followed by digits from 1 to 65535 gives a value. An empty number, 0,
// 65536, trailing letters or a missing prefix give none.
TEST(PortParameter, TcpPort) {
    EXPECT_EQ(config::tcpPort("Port:22001"), 22001);
    EXPECT_EQ(config::tcpPort("port:1"), 1);
    EXPECT_FALSE(config::tcpPort("Port:"));
    EXPECT_FALSE(config::tcpPort("Port:0"));
    EXPECT_FALSE(config::tcpPort("Port:65536"));
    EXPECT_FALSE(config::tcpPort("Port:22a"));
    EXPECT_FALSE(config::tcpPort("22001"));
}

TEST(PortParameter, Lists) {
    EXPECT_EQ(config::baudRates().size(), 12u);
    EXPECT_EQ(config::exchangeProtocols().size(), 21u);
    // ASTM over TCP is offered beside HL7 over TCP.
    const auto protocols = config::exchangeProtocols();
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "TCPIP-ASTM"), protocols.end());
    // isTcpipProtocol must agree with a TCPIP prefix for every offered protocol.
    for (auto p : config::exchangeProtocols()) {
        SCOPED_TRACE(std::string(p));
        EXPECT_EQ(config::isTcpipProtocol(p), p.substr(0, 5) == "TCPIP");
    }
}
