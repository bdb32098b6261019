#include "config/setup_save.h"

#include "base/codepage.h"
#include "base/text.h"
#include "platform/fs.h"

#include <algorithm>

namespace ql::config {

using namespace ql::literals;

namespace {

// Keys saved by the special steps; the rest are written as they stand.
constexpr Key kSpecial[] = {Key::Port1, Key::P9212,      Key::P9106,   Key::ModeCom1, Key::DirLdt,   Key::DirXML,
                            Key::Clear, Key::GeraetCom1, Key::GN1,     Key::Timeout,  Key::XTimeout, Key::DirPfadDatei,
                            Key::Para1, Key::Para2,      Key::Vortext, Key::Nachtext};

bool isSpecial(Key key) {
    return std::find(std::begin(kSpecial), std::end(kSpecial), key) != std::end(kSpecial);
}

void plainMessage(UiPort& ui, const std::string& text) {
    ui.beep();
    ui.message(Message{text, "OK", {}, MessageKind::PlainBox});
}

bool totalTimeoutAccepted(std::string_view value) {
    auto n = text::parseInt(value);
    return n && (*n == 13 || *n == 14 || (*n >= 15 && *n <= 1000));
}

// Creates the export directory; writes the setting only when that worked.
void saveDirectory(Key key, const SetupState& shown, Settings& settings, UiPort& ui,
                   const std::filesystem::path& dataDir) {
    std::string wanted = platform::withSlash(text::trim(shown.value(key)));
    std::string old = settings.text(key);
    if (platform::makeDirs(belowDataDir(dataDir, wanted))) {
        settings.set(key, wanted);
        return;
    }
    plainMessage(ui, "Kann Verzeichnis \"" + wanted + "\" nicht erstellen !(?)\r\nAltes Verzeichnis \"" + old +
                         "\" wird beibehalten.");
}

} // namespace

const std::vector<Key>& setupKeys() {
    static const std::vector<Key> keys = {
        // Allgemeines
        Key::P0201,
        Key::P0203,
        Key::P0205,
        Key::P3109,
        Key::P0215,
        Key::P0216,
        Key::P8300,
        Key::P0101,
        Key::P8312,
        Key::Clear,
        Key::DirLdt,
        Key::DirXML,
        Key::R8480,
        Key::R8490,
        Key::R8411,
        Key::R8490a,
        Key::CRC,
        Key::Treshold,
        Key::IgnoreAlert,
        Key::Autonr,
        Key::Beides,
        Key::XClear,
        Key::LeereSaetzeLoeschen,
        // Schnittstelle
        Key::Port1,
        Key::Device1,
        Key::GeraetCom1,
        Key::GN1,
        Key::Rfdatum1,
        Key::F1,
        Key::De1,
        Key::LDT1,
        Key::BDT1,
        Key::Form1,
        // Settings LDT
        Key::Norm1,
        Key::Normdiff1,
        Key::Kindbis,
        Key::Rentnerinab,
        Key::Rentnerab,
        Key::LZ,
        Key::LDT3_0,
        Key::LDT_SD,
        Key::LDT_SDkum,
        Key::DirLdtSD,
        Key::SatzartLDT,
        Key::Kom13LDT,
        // Settings BDT/GDT
        Key::Gdt,
        Key::Cnr,
        Key::Kom13,
        Key::PIDKontrolle_NoT,
        Key::BDTmitZ,
        Key::BC1,
        Key::LABperGDT,
        Key::BDTnurSenden,
        Key::DirBDTSenden,
        Key::FK8000,
        Key::BdtIdent,
        Key::BdtItem,
        Key::FK8402,
        Key::Praxis,
        Key::Ident0auf,
        Key::Abstand1,
        Key::Abstand2,
        Key::Zeilenlaenge,
        Key::Trennzeichen,
        // BDT-Vor-/Nachtext
        Key::Vortext,
        Key::Nachtext,
        // Barcode-Druck
        Key::BcAnzahl,
        Key::BcModel,
        Key::BcRolle,
        Key::BcEinzelSchneiden,
        Key::BcEinstellungFest,
        Key::BcProgramm,
        Key::BcZugangscode,
        Key::BcDrucker,
    };
    return keys;
}

SetupState loadSetup(const Settings& settings) {
    SetupState s;
    for (Key key : setupKeys())
        s.values[key] = settings.text(key);
    auto absent = [&](Key key) { return !settings.stored(key); };
    if (absent(Key::P0201))
        s.values[Key::P0201] = "00000000";
    if (absent(Key::P8312))
        s.values[Key::P8312] = "000";
    s.parameterLine = settings.text(Key::ModeCom1);
    readParameterLine(s.parameterLine, s.line);
    s.line.path = settings.text(Key::DirPfadDatei);
    s.line.charTimeout = settings.text(Key::XTimeout);
    std::string total = settings.text(Key::Timeout);
    auto n = text::parseInt(total);
    s.line.totalTimeout = (n && *n >= 15 && *n <= 1000) ? total : "30";
    s.para1 = settings.on(Key::Para1);
    s.para2 = settings.on(Key::Para2);
    return s;
}

std::filesystem::path belowDataDir(const std::filesystem::path& dataDir, const std::filesystem::path& value) {
    if (value.empty() || value.is_absolute() || dataDir.empty())
        return value;
    return dataDir / value;
}

SaveOutcome saveSetup(const SetupState& shown, const SetupState& loaded, Settings& settings, UiPort& ui,
                      const std::filesystem::path& dataDir) {
    SaveOutcome out;

    if (shown.value(Key::Port1) != settings.text(Key::Port1)) {
        out.restartNeeded = true;
        settings.set(Key::Port1, shown.value(Key::Port1));
    }

    settings.writeLdtVersion();
    settings.set(Key::P9106, "2");
    settings.set(Key::ModeCom1, shown.parameterLine);

    saveDirectory(Key::DirLdt, shown, settings, ui, dataDir);
    saveDirectory(Key::DirXML, shown, settings, ui, dataDir);

    if (text::parseInt(shown.value(Key::Clear))) {
        settings.set(Key::Clear, text::trim(shown.value(Key::Clear)));
    } else {
        plainMessage(ui, "Wert für Dateialter ist ungültig !\r\nDer Wert von "_cp + settings.text(Key::Clear) +
                             " wird beibehalten.");
    }

    settings.set(Key::GeraetCom1, shown.value(Key::GeraetCom1));
    settings.set(Key::GN1, shown.value(Key::GN1));

    std::vector<std::pair<Key, std::string>> rest;
    for (Key key : setupKeys())
        if (!isSpecial(key))
            rest.emplace_back(key, shown.value(key));
    rest.emplace_back(Key::DirPfadDatei, shown.line.path);
    rest.emplace_back(Key::XTimeout, shown.line.charTimeout);
    settings.set(rest);
    if (totalTimeoutAccepted(shown.line.totalTimeout)) {
        settings.set(Key::Timeout, text::trim(shown.line.totalTimeout));
    } else {
        plainMessage(ui, "Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von "_cp + settings.text(Key::Timeout) +
                             " wird beibehalten.");
    }
    settings.setSwitch(Key::Para1, shown.para1);
    settings.setSwitch(Key::Para2, shown.para2);
    if (shown.value(Key::Vortext) != loaded.value(Key::Vortext))
        settings.set(Key::Vortext, shown.value(Key::Vortext));
    if (shown.value(Key::Nachtext) != loaded.value(Key::Nachtext))
        settings.set(Key::Nachtext, shown.value(Key::Nachtext));

    if (shown.parameterLineChanged || shown.parameterLine != loaded.parameterLine)
        out.restartNeeded = true;
    return out;
}

} // namespace ql::config
