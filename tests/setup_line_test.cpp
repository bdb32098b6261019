/*
 * Checks the stored mode line and the standard rows of the setup dialog. buildParameterLine turns
 * LineParts into a line (serial values, a "Port:" number or a path, then 10, the protocol and two
 * timeouts) or into an error text, and writes the reduced timeouts back into the parts;
 * readParameterLine parses a stored line back into LineParts so that building it again gives the
 * same text. applyStandardSettings fills a SetupState from the row of a device class and reports
 * whether a row was found.
 */
#include "base/codepage.h"
#include "config/setup_line.h"
#include "config/standard_settings.h"
#include "converters/registry.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::config;

namespace {

// Flow is always Xon/Xoff, which the built line writes as "x".
LineParts serial(std::string baud, std::string parity, std::string bits, std::string stop, std::string protocol) {
    LineParts p;
    p.baud = std::move(baud);
    p.parity = std::move(parity);
    p.dataBits = std::move(bits);
    p.stopBits = std::move(stop);
    p.flow = "Xon/Xoff";
    p.protocol = std::move(protocol);
    return p;
}

} // namespace

TEST(ParameterLine, SerialLine) {
    auto p = serial("9600", "none", "8", "1", "STXETX");
    auto built = buildParameterLine(p);
    EXPECT_EQ(built.error, "");
    // "none" appears as "n", and the unset timeouts give 30000 and 100.
    EXPECT_EQ(built.line, "9600,n,8,1,x 10 STXETX 30000 100");
}

TEST(ParameterLine, TcpAndServerLines) {
    LineParts tcp;
    tcp.protocol = "TCPIP-HL7";
    // Only the digits of the port number are kept.
    tcp.portNumber = " 22002x";
    EXPECT_EQ(buildParameterLine(tcp).line, "Port:22002 10 TCPIP-HL7 30000 100");

    LineParts server;
    server.protocol = "SERVERXL";
    server.path = "/data/in/*.res";
    // "31 s" is reduced to 31 and written in milliseconds as 31000; the empty character timeout
    // becomes 0.
    server.totalTimeout = "31 s";
    server.charTimeout = "";
    EXPECT_EQ(buildParameterLine(server).line, "/data/in/*.res 10 SERVERXL 31000 0");
    // The dialog shows the reduced timeouts afterwards.
    EXPECT_EQ(server.totalTimeout, "31");
    EXPECT_EQ(server.charTimeout, "0");
}

TEST(ParameterLine, ChecksRefuseIncompleteValues) {
    struct Case {
        LineParts parts;
        const char* message;
    };
    LineParts tcp;
    tcp.protocol = "TCPIP";
    LineParts server;
    server.protocol = "SERVER";
    LineParts noBaud = serial("", "none", "8", "1", "ASTM2");
    // Each incomplete set yields its error message and an empty line.
    const Case cases[] = {
        {tcp, "Bei Austauschprotokoll TCPIP bitte eine Portnummer angeben!"},
        {server, "Bei Austauschprotokoll SERVER oder SERVERXL bitte Pfad und Datei angeben!"},
        {noBaud, "Bitte geben Sie eine Baudrate an!"},
    };
    // The cases are copied because buildParameterLine changes the parts it is given.
    for (auto c : cases) {
        SCOPED_TRACE(c.message);
        auto built = buildParameterLine(c.parts);
        EXPECT_EQ(built.error, c.message);
        EXPECT_EQ(built.line, "");
    }
}

TEST(ParameterLine, ReadBackFromStoredLine) {
    LineParts p;
    // "e" reads back as "even" and 31000 as 31 seconds, and building again reproduces the stored
    // line exactly.
    readParameterLine("2400,e,7,2,x 10 SPEZIAL 31000 250", p);
    EXPECT_EQ(p.baud, "2400");
    EXPECT_EQ(p.parity, "even");
    EXPECT_EQ(p.dataBits, "7");
    EXPECT_EQ(p.stopBits, "2");
    EXPECT_EQ(p.flow, "Xon/Xoff");
    EXPECT_EQ(p.protocol, "SPEZIAL");
    EXPECT_EQ(p.totalTimeout, "31");
    EXPECT_EQ(p.charTimeout, "250");
    EXPECT_EQ(buildParameterLine(p).line, "2400,e,7,2,x 10 SPEZIAL 31000 250");

    LineParts t;
    readParameterLine("Port:22003 10 TCPIP-HL7 30000 100", t);
    EXPECT_EQ(t.portNumber, "22003");
    EXPECT_EQ(t.protocol, "TCPIP-HL7");
}

struct StandardCase {
    const char* deviceClass;
    const char* line; // "{data}" stands for the data directory
};

TEST(StandardSettings, ParameterLinesOfTheRows) {
    const std::filesystem::path data = "/srv/quenlark";
    const StandardCase cases[] = {
        {"COULTER_ACT", "9600,n,8,1,x 10 STXETX 30000 100"},
        {"Pocketchem", "2400,e,7,2,x 10 SPEZIAL 30000 100"},
        {"Omega-100", "800000,n,8,1,x 10 HL7 30000 100"},
        {"Hemolyzer-3NG", "Port:22003 10 TCPIP-HL7 30000 100"},
        {"Samsung-DM", "{data}/Poll-Verzeichnis/*.csv 10 SERVER 31000 100"},
        {"Quo-Test", "{data}/Log/*.res 10 SERVERXL 30000 500"},
        {"Osmetech", "57600,n,8,1,x 10 ASTM2 30000 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        SetupState s;
        ASSERT_TRUE(applyStandardSettings(c.deviceClass, s, data));
        std::string expected = c.line;
        // Only the first "{data}" is replaced; 6 is its length.
        if (auto pos = expected.find("{data}"); pos != std::string::npos)
            expected.replace(pos, 6, data.string());
        EXPECT_EQ(s.parameterLine, expected);
        // Every row marks the line as changed and the port as available.
        EXPECT_TRUE(s.parameterLineChanged);
        EXPECT_TRUE(s.portAvailable);
    }
}

TEST(StandardSettings, RowValuesAndSeniorAges) {
    SetupState s;
    // The same SetupState goes through several rows, so each row applies on top of the values left
    // by the ones before.
    s.set(Key::Rentnerinab, "60");
    s.set(Key::Rentnerab, "65");
    ASSERT_TRUE(applyStandardSettings("COULTER_ACT", s, "/d"));
    EXPECT_EQ(s.value(Key::Norm1), "1");
    EXPECT_EQ(s.value(Key::LDT1), "1");
    EXPECT_EQ(s.value(Key::Beides), "1");
    EXPECT_EQ(s.value(Key::Rentnerinab), "60"); // no senior ages in this row
    EXPECT_EQ(s.value(Key::Rentnerab), "65");

    ASSERT_TRUE(applyStandardSettings("PathFast", s, "/d"));
    EXPECT_EQ(s.value(Key::Beides), "0");
    EXPECT_EQ(s.value(Key::Autonr), "0");
    EXPECT_EQ(s.value(Key::Treshold), "1");
    EXPECT_EQ(s.value(Key::R8480), "0");
    EXPECT_EQ(s.value(Key::Norm1), "0");
    EXPECT_EQ(s.value(Key::Rentnerinab), "50");
    EXPECT_EQ(s.value(Key::Rentnerab), "50");

    ASSERT_TRUE(applyStandardSettings("ARK-510A", s, "/d"));
    EXPECT_EQ(s.value(Key::LDT1), "0");
    EXPECT_EQ(s.value(Key::BDT1), "1");
    EXPECT_EQ(s.value(Key::R8411), "0");

    ASSERT_TRUE(applyStandardSettings("Sysmex-XN-550", s, "/d"));
    EXPECT_TRUE(s.para1);
    EXPECT_FALSE(s.para2);
}

TEST(StandardSettings, BarcodePrintingRow) {
    SetupState s;
    ASSERT_TRUE(applyStandardSettings("Barcode-Druck", s, "/d"));
    // The row's paths are built below the data directory passed in, here "/d".
    EXPECT_EQ(s.parameterLine, "/d/GDT/Druck/OUT.GDT 10 SERVER 31000 100");
    EXPECT_EQ(s.value(Key::BDTnurSenden), "1");
    EXPECT_EQ(s.value(Key::DirBDTSenden), "/d/GDT/IN.GDT");
    EXPECT_EQ(s.value(Key::Trennzeichen), ": ");
    EXPECT_EQ(s.value(Key::Vortext), "{BDatum} um {BZeit} Uhr ");
    EXPECT_EQ(s.value(Key::BcEinzelSchneiden), "1");
    EXPECT_EQ(s.value(Key::BcEinstellungFest), "1");
    EXPECT_EQ(s.value(Key::LDT1), "0");
}

TEST(StandardSettings, TimeoutsKeptWhereTheRowSaysSo) {
    SetupState s;
    s.line.charTimeout = "";
    s.line.totalTimeout = "45x";
    // This row keeps the timeouts already in the state: "45x" gives 45000 and the empty character
    // timeout 0.
    ASSERT_TRUE(applyStandardSettings("NYCOCARD", s, "/d"));
    EXPECT_EQ(s.parameterLine, "9600,n,8,1,x 10 NYCOCARD 45000 0");
}

TEST(StandardSettings, UnknownOrDifferentlyCasedClassOnlySelectsTest) {
    SetupState s;
    s.line = serial("4800", "odd", "7", "2", "ASTM2");
    s.set(Key::Norm1, "0");
    // A name with no exactly matching row returns false, sets only the protocol to TEST and
    // rebuilds the line from the current serial values, leaving other values as they were.
    EXPECT_FALSE(applyStandardSettings("Smart", s, "/d"));
    EXPECT_EQ(s.line.protocol, "TEST");
    EXPECT_EQ(s.value(Key::Norm1), "0");
    EXPECT_EQ(s.parameterLine, "4800,o,7,2,x 10 TEST 30000 100");
    EXPECT_FALSE(applyStandardSettings("nil", s, "/d"));
}

TEST(StandardSettings, EveryCatalogueClassHasARow) {
    auto rows = standardSettingsClasses();
    // The catalogue has one item more than there are rows, its "nil" entry, which is skipped; each
    // other item name needs a row.
    EXPECT_EQ(rows.size(), 87u);
    auto items = conv::deviceClassItems();
    ASSERT_EQ(items.size(), 88u);
    for (const auto& [no, name] : items) {
        if (name == "nil")
            continue;
        EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << name;
    }
}
