#include "config/standard_settings.h"

#include "base/text.h"
#include "platform/fs.h"

#include <array>

namespace ql::config {

namespace {

struct Row {
    std::string_view deviceClass;
    std::string_view protocol;
    // Values that differ from the common ones, separated by ";":
    //   norm, alarm, marks, crc, para1, para2, bdt, barcode   switch on
    //   nobeides, noautonr, no8411, no8480, no8490, noldt     switch off
    //   baud=, parity=, bits=, stop=, rf=, port=, path=, xt=, tt=, vortext=, nachtext=
    //   keepbaud, keeptimeouts                                 leave the control as it is
    std::string_view differs;
    bool seniorAges;
};

constexpr std::string_view kEyeDevice = "no8411;no8480;no8490;noldt;bdt";
constexpr std::string_view kFileDevice = "nobeides;no8411;no8480;no8490";

// clang-format off
constexpr std::array kRows = {
    Row{"ABL", "STXETX", "", false},
    Row{"ABX-ASTM", "ASTM2", "", false},
    Row{"DCA2000", "ASTM", "", false},
    Row{"SUPERGL", "STXETX", "", false},
    Row{"Osmetech", "ASTM2", "norm;baud=57600", false},
    Row{"NYCOCARD", "NYCOCARD", "keeptimeouts", false},
    Row{"MICROS-AH", "STXETX", "alarm;marks;crc;rf=y/d/m", false},
    Row{"K-1000", "STXETX", "", false},
    Row{"COULTER_ACT", "STXETX", "norm", false},
    Row{"REFLOTRON", "STXETX", "", false},
    Row{"COBAS", "ASTM2", "norm", false},
    Row{"UReader", "SPEZIAL", "", false},
    Row{"CYBOW300", "SPEZIAL", "baud=115200", false},
    Row{"CYBOW100+", "SPEZIAL", "baud=38400", false},
    Row{"AQT90", "ASTM", "", false},
    Row{"ACL7000", "ASTM2", "", false},
    Row{"CLINITEK_STATUS", "SPEZIAL", "baud=115200", false},
    Row{"GEM3000", "ASTM2", "norm", false},
    Row{"PICCOLO", "SPEZIAL", "norm", false},
    Row{"ABX-ESAT", "ASTM2", "para1", false},
    Row{"ARK-510A", "SOHEOT", kEyeDevice, false},
    Row{"NT-510", "SOHEOT", kEyeDevice, false},
    Row{"ARK-710A", "SOHEOT", kEyeDevice, false},
    Row{"DATEI-QNK", "DATEI", kFileDevice, false},
    Row{"DATEI-ASTM", "DATEI", kFileDevice, false},
    Row{"CYBOW-R50", "SPEZIAL", "marks;baud=38400", false},
    Row{"Miditron", "SPMMOR", "nobeides;noautonr;marks", false},
    Row{"CELL-DYN3200", "STXETX", "marks;baud=38400", false},
    Row{"PICCOLO-Xpress", "ASTM2", "norm", false},
    Row{"DocUReader", "ASTM2", "marks;norm", false},
    Row{"smart", "SPEZIAL", "norm", false},
    Row{"SUPERID", "STXETX", "baud=38400", false},
    Row{"OPTI-R", "ASTM2", "norm;baud=57600", false},
    Row{"OPTI-CCATS", "ASTM2", "norm", false},
    Row{"Flexor", "SPEZIAL", "norm", false},
    Row{"CELL-DYN-Emerald", "SPEZIAL", "norm;baud=115200", false},
    Row{"FujiFilm-FDC-NX500", "SPEZIAL", "norm;baud=19200", false},
    Row{"ABX-Pentra-400", "ASTM2", "alarm;marks;crc", false},
    Row{"Sysmex-KX-21N", "STXETX", "", false},
    Row{"OPTI-CCA-TS2", "ASTM2", "norm", false},
    Row{"CYBOW-R50S", "SPEZIAL", "marks;baud=38400", false},
    Row{"DCA-Vantage", "ASTM", "", false},
    Row{"CUBE", "SPEZIAL", "norm", false},
    Row{"CELL-DYN1800", "SPEZIAL", "norm;rf=m/d/y", false},
    Row{"MiniVidas", "ENQEOT", "nobeides", false},
    Row{"Sysmex-XP-300", "STXETX", "", false},
    Row{"CL-300", "SPEZIAL", "baud=2400", false},
    Row{"ACCESS", "ASTM2", "", false},
    Row{"Urisys-1100", "ASTM2", "no8480", false},
    Row{"Mission-U500", "STXETX", "marks;rf=d/m/y", false},
    Row{"Mission-U120", "STXETX", "marks;rf=y/m/d", false},
    Row{"Labgeo-PT10", "TCPIP", "para2;port=22001;keepbaud", false},
    Row{"Quo-Test", "SERVERXL", "path=C:\\Log\\*.res;xt=500;keepbaud", false},
    Row{"Micros-Emi", "STXETX", "alarm;marks;crc;rf=y/m/d", false},
    Row{"Aution-Eleven", "ASTM", "para2", false},
    Row{"GlukometerPro", "SPEZIAL", "nobeides;norm;baud=19200", false},
    Row{"AeskuLab-SQII", "SERVER", "nobeides;path=C:\\dynex\\*.csv;xt=500;keepbaud", false},
    Row{"FastPack", "SPEZIAL", "nobeides", true},
    Row{"Yumizen-H500", "ASTM2", "nobeides;para1;baud=38400", true},
    Row{"Sysmex-XN-550", "ASTM2", "para1", true},
    Row{"Samsung-DM", "SERVER", "path=C:\\Poll-Verzeichnis\\*.csv;tt=31", true},
    Row{"HemoCue", "SPEZIAL", "norm", true},
    Row{"Cobas-u-411", "ASTM2", "no8480", true},
    Row{"Adams-HA8180", "ASTM", "no8480", true},
    Row{"Aution-Max-AX4030", "ASTM", "nobeides", true},
    Row{"Spotchem-SP4430", "SPEZIAL", "no8480;parity=even;bits=7;stop=2", true},
    Row{"ABL-9", "TCPIP4", "nobeides;marks;port=22001", true},
    Row{"HemoCue-WBC", "SPEZIAL", "norm", true},
    Row{"HemoCue-WBC-DIFF", "SPEZIAL", "norm", true},
    Row{"Spotchem-IL1520", "SPEZIAL", "no8480;parity=even;bits=7;stop=2", true},
    Row{"D-Concept", "ASTM", "", false},
    Row{"Finecare", "ASTM", "nobeides", true},
    Row{"Sysmex-UC-1000", "STXETX", "nobeides", true},
    Row{"Sysmex-XS-1000", "ASTM2", "para1", true},
    Row{"Sysmex-XN-1000", "ASTM2", "para1", true},
    Row{"Poch-100i", "STXETX", "", true},
    Row{"Omega-100", "HL7", "baud=800000", true},
    Row{"Pocketchem", "SPEZIAL", "baud=2400;parity=even;bits=7;stop=2", true},
    Row{"Barcode-Druck", "SERVER", "path=C:\\GDT\\Druck\\OUT.GDT;tt=31;baud=2400;noldt;bdt;barcode", true},
    Row{"Swelab-Alfa", "HL7", "vortext=Swelab-Alfa: {BDatum}, {BZeit} Uhr {Charge} {QLevel};nachtext=", true},
    Row{"ABX-Pentra-MS-CRP", "ASTM2", "alarm;marks;crc", false},
    Row{"Hemolyzer-3NG", "TCPIP-HL7",
        "nobeides;noautonr;marks;port=22003;vortext=Hemolyzer: {BDatum}, {BZeit} Uhr {Charge} {QLevel};nachtext=",
        false},
    Row{"Sysmex-Suit", "TCPIP3", "para1", true},
    Row{"Coulter-DxH", "ASTM2", "", true},
    Row{"PathFast", "ASTM2", "nobeides;noautonr;marks;no8480", true},
    Row{"Sysmex-UWAM-UF5000", "TCPIP3", "nobeides;noautonr;marks;no8480;port=22001", true},
    Row{"FREND", "SPEZIAL", "nobeides;marks;norm", true},
};
// clang-format on

// "C:\Log\*.res" -> DATA/Log/*.res: the same folders, file names and patterns below the data directory.
std::string belowDataDir(std::string_view windowsPath, const std::filesystem::path& dataDir) {
    std::string p(windowsPath);
    if (p.size() >= 2 && p[1] == ':')
        p = p.substr(2);
    while (!p.empty() && (p.front() == '\\' || p.front() == '/'))
        p.erase(0, 1);
    p = text::replaceAll(p, "\\", "/");
    return platform::withSlash(dataDir.string()) + p;
}

void applyCommon(SetupState& s, const Row& row) {
    s.setSwitch(Key::Beides, true);
    s.setSwitch(Key::Autonr, true);
    s.setSwitch(Key::IgnoreAlert, false);
    s.setSwitch(Key::Treshold, false);
    s.setSwitch(Key::CRC, false);
    s.setSwitch(Key::R8411, true);
    s.setSwitch(Key::R8480, true);
    s.setSwitch(Key::R8490, true);
    s.setSwitch(Key::R8490a, false);
    s.set(Key::Rfdatum1, "");
    s.line.baud = "9600";
    s.line.parity = "none";
    s.line.dataBits = "8";
    s.line.stopBits = "1";
    s.line.flow = "Xon/Xoff";
    s.line.charTimeout = "100";
    s.line.totalTimeout = "30";
    s.setSwitch(Key::F1, false);
    s.para1 = false;
    s.para2 = false;
    s.setSwitch(Key::De1, false);
    s.setSwitch(Key::LDT1, true);
    s.setSwitch(Key::BDT1, false);
    s.setSwitch(Key::Form1, false);
    s.setSwitch(Key::Norm1, false);
    s.setSwitch(Key::Normdiff1, false);
    s.set(Key::Kindbis, "16");
    if (row.seniorAges) {
        s.set(Key::Rentnerinab, "50");
        s.set(Key::Rentnerab, "50");
    }
}

void applyBarcodePrinting(SetupState& s, const std::filesystem::path& dataDir) {
    s.setSwitch(Key::BDTnurSenden, true);
    s.set(Key::DirBDTSenden, belowDataDir("C:\\GDT\\IN.GDT", dataDir));
    s.setSwitch(Key::Cnr, false);
    s.setSwitch(Key::Kom13, false);
    s.set(Key::Trennzeichen, ": ");
    s.set(Key::Vortext, "{BDatum} um {BZeit} Uhr ");
    s.set(Key::Nachtext, "");
    s.set(Key::BcModel, "QL-800");
    s.set(Key::BcRolle, "DK-11221");
    s.set(Key::BcAnzahl, "1");
    s.setSwitch(Key::BcEinzelSchneiden, true);
    s.setSwitch(Key::BcEinstellungFest, true);
}

void applyDiffers(SetupState& s, const Row& row, const std::filesystem::path& dataDir, const LineParts& before) {
    std::string_view rest = row.differs;
    while (!rest.empty()) {
        auto semi = rest.find(';');
        std::string_view token = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        auto eq = token.find('=');
        std::string_view name = token.substr(0, eq);
        std::string value = eq == std::string_view::npos ? std::string() : std::string(token.substr(eq + 1));

        if (name == "norm") {
            s.setSwitch(Key::Norm1, true);
        } else if (name == "alarm") {
            s.setSwitch(Key::IgnoreAlert, true);
        } else if (name == "marks") {
            s.setSwitch(Key::Treshold, true);
        } else if (name == "crc") {
            s.setSwitch(Key::CRC, true);
        } else if (name == "para1") {
            s.para1 = true;
        } else if (name == "para2") {
            s.para2 = true;
        } else if (name == "bdt") {
            s.setSwitch(Key::BDT1, true);
        } else if (name == "noldt") {
            s.setSwitch(Key::LDT1, false);
        } else if (name == "nobeides") {
            s.setSwitch(Key::Beides, false);
        } else if (name == "noautonr") {
            s.setSwitch(Key::Autonr, false);
        } else if (name == "no8411") {
            s.setSwitch(Key::R8411, false);
        } else if (name == "no8480") {
            s.setSwitch(Key::R8480, false);
        } else if (name == "no8490") {
            s.setSwitch(Key::R8490, false);
        } else if (name == "baud") {
            s.line.baud = value;
        } else if (name == "keepbaud") {
            s.line.baud = before.baud;
        } else if (name == "keeptimeouts") {
            s.line.charTimeout = before.charTimeout;
            s.line.totalTimeout = before.totalTimeout;
        } else if (name == "parity") {
            s.line.parity = value;
        } else if (name == "bits") {
            s.line.dataBits = value;
        } else if (name == "stop") {
            s.line.stopBits = value;
        } else if (name == "rf") {
            s.set(Key::Rfdatum1, value);
        } else if (name == "port") {
            s.line.portNumber = value;
        } else if (name == "path") {
            s.line.path = belowDataDir(value, dataDir);
        } else if (name == "xt") {
            s.line.charTimeout = value;
        } else if (name == "tt") {
            s.line.totalTimeout = value;
        } else if (name == "vortext") {
            s.set(Key::Vortext, value);
        } else if (name == "nachtext") {
            s.set(Key::Nachtext, value);
        } else if (name == "barcode") {
            applyBarcodePrinting(s, dataDir);
        }
    }
}

} // namespace

std::vector<std::string_view> standardSettingsClasses() {
    std::vector<std::string_view> out;
    for (const auto& row : kRows)
        out.push_back(row.deviceClass);
    return out;
}

bool applyStandardSettings(std::string_view deviceClass, SetupState& state, const std::filesystem::path& dataDir) {
    const Row* found = nullptr;
    for (const auto& row : kRows)
        if (row.deviceClass == deviceClass)
            found = &row;

    const LineParts before = state.line;
    if (found) {
        applyCommon(state, *found);
        state.line.protocol = std::string(found->protocol);
        applyDiffers(state, *found, dataDir, before);
    } else {
        state.line.protocol = "TEST";
    }
    state.portAvailable = true;
    std::string line = buildParameterLineUnchecked(state.line);
    if (line != state.parameterLine) {
        state.parameterLineChanged = true;
        state.parameterLine = line;
    }
    return found != nullptr;
}

} // namespace ql::config
