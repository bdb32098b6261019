#include "config/standard_settings.h"

#include "base/text.h"
#include "converters/registry.h"
#include "platform/fs.h"

#include <array>

namespace ql::config {

namespace {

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

void applyCommon(SetupState& s, const conv::StandardSettings& row) {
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

void setIfGiven(std::string& control, std::string_view value) {
    if (!value.empty())
        control = std::string(value);
}

void applyDiffers(SetupState& s, const conv::StandardSettings& row, const std::filesystem::path& dataDir,
                  const LineParts& before) {
    const std::pair<Key, bool> switches[] = {
        {Key::Norm1, row.norm},     {Key::IgnoreAlert, row.ignoreAlert},
        {Key::Treshold, row.marks}, {Key::CRC, row.crc},
        {Key::BDT1, row.bdt},       {Key::LDT1, row.ldt},
        {Key::Beides, row.both},    {Key::Autonr, row.autoNumber},
        {Key::R8411, row.r8411},    {Key::R8480, row.r8480},
        {Key::R8490, row.r8490},
    };
    for (const auto& [key, on] : switches)
        s.setSwitch(key, on);
    s.para1 = row.para1;
    s.para2 = row.para2;

    setIfGiven(s.line.baud, row.baud);
    if (row.keepBaud)
        s.line.baud = before.baud;
    setIfGiven(s.line.parity, row.parity);
    setIfGiven(s.line.dataBits, row.dataBits);
    setIfGiven(s.line.stopBits, row.stopBits);
    if (!row.dateOrder.empty())
        s.set(Key::Rfdatum1, std::string(row.dateOrder));
    setIfGiven(s.line.portNumber, row.tcpPort);
    if (!row.path.empty())
        s.line.path = belowDataDir(row.path, dataDir);
    setIfGiven(s.line.charTimeout, row.charTimeout);
    setIfGiven(s.line.totalTimeout, row.totalTimeout);
    if (row.keepTimeouts) {
        s.line.charTimeout = before.charTimeout;
        s.line.totalTimeout = before.totalTimeout;
    }
    if (row.preText)
        s.set(Key::Vortext, std::string(*row.preText));
    if (row.postText)
        s.set(Key::Nachtext, std::string(*row.postText));
    if (row.labelPrinting)
        applyBarcodePrinting(s, dataDir);
}

// The row whose offered name is exactly `deviceClass`, letter case included, when it has standard settings.
const conv::StandardSettings* standardFor(std::string_view deviceClass) {
    for (const auto& entry : conv::registry())
        if (!entry.standard.protocol.empty() && conv::classNamesOf(entry).front() == deviceClass)
            return &entry.standard;
    return nullptr;
}

} // namespace

std::vector<std::string_view> standardSettingsClasses() {
    std::vector<std::string_view> out;
    for (const auto& entry : conv::registry())
        if (!entry.standard.protocol.empty())
            out.push_back(conv::classNamesOf(entry).front());
    return out;
}

bool applyStandardSettings(std::string_view deviceClass, SetupState& state, const std::filesystem::path& dataDir) {
    const conv::StandardSettings* found = standardFor(deviceClass);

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
