/*
 * Maps each Key to a section and entry name of the INI file through one static table, and reads
 * and writes those entries through m_ini. Each table entry gives key, section, name, kind, a
 * first-start value (nullptr: none) and a when-missing value. A read that finds no stored entry
 * falls back to the when-missing value, with every "{data}" replaced by the data directory. Switch
 * reads are cached per key and the cache is dropped whenever the version m_ini reports changes.
 * Writes of several keys are grouped by section, so each section goes to one m_ini.write call.
 */
#include "base/settings.h"

#include "base/text.h"
#include "platform/fs.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace ql {

namespace {

// clang-format off
const std::vector<KeyDef> kKeys = {
    {Key::ModeCom1, "mode", "com1", Kind::Text, nullptr, "4800,n,8,1,x 10 STXETX 30000 100"},

    {Key::FirstBig, "stuff", "firstbig", Kind::Switch, nullptr, "1"},
    {Key::Clear, "stuff", "clear", Kind::Integer, nullptr, "21"},

    {Key::P0201, "8220", "0201", Kind::Text, nullptr, ""},
    {Key::P0203, "8220", "0203", Kind::Text, nullptr, ""},
    {Key::P0205, "8220", "0205", Kind::Text, nullptr, ""},
    {Key::P3109, "8220", "3109", Kind::Text, nullptr, ""},
    {Key::P0215, "8220", "0215", Kind::Text, nullptr, ""},
    {Key::P0216, "8220", "0216", Kind::Text, nullptr, ""},
    {Key::P8300, "8220", "8300", Kind::Text, nullptr, ""},
    {Key::P0101, "8220", "0101", Kind::Text, nullptr, ""},
    {Key::P8312, "8220", "8312", Kind::Text, nullptr, ""},
    {Key::P0212, "8220", "0212", Kind::Text, "999999900", ""},
    {Key::P0211, "8220", "0211", Kind::Text, nullptr, ""},
    {Key::P1250, "8220", "1250", Kind::Text, nullptr, ""},
    {Key::P3107, "8220", "3107", Kind::Text, nullptr, ""},
    {Key::P3112, "8220", "3112", Kind::Text, nullptr, ""},
    {Key::P3113, "8220", "3113", Kind::Text, nullptr, ""},
    {Key::P9212, "8220", "9212", Kind::Text, "LDT1014.01", "LDT1014.01"},
    {Key::P9106, "8220", "9106", Kind::Integer, nullptr, "2"},
    {Key::SatzartLDT, "8220", "SatzartLDT", Kind::Text, "8204", "8204"},
    {Key::P8310, "8220", "8310", Kind::Switch, "1", "1"},
    {Key::P8311, "8220", "8311", Kind::Switch, "1", "1"},
    {Key::P8405, "8220", "8405", Kind::Switch, "1", "1"},
    {Key::P4gleichO4, "8220", "P4gleichO4", Kind::Switch, "0", "1"},
    {Key::Kundennummer, "8220", "Kundennummer", Kind::Text, nullptr, ""},

    {Key::R8480, "8204", "8480", Kind::Switch, "1", "1"},
    {Key::R8490, "8204", "8490", Kind::Switch, "1", "1"},
    {Key::R8411, "8204", "8411", Kind::Switch, "1", "1"},
    {Key::R8490a, "8204", "8490a", Kind::Switch, "0", "1"},
    {Key::R8420a8480, "8204", "8420a8480", Kind::Switch, "0", "1"},

    {Key::GeraetCom1, "geraet", "com1", Kind::Text, "nil", "nil"},
    {Key::GN1, "geraet", "GN1", Kind::Integer, "1", "1"},
    {Key::GeraetCount, "geraet", "count", Kind::Text, nullptr, "nil"},
    {Key::Rfdatum1, "geraet", "rfdatum1", Kind::Text, nullptr, ""},
    {Key::CRC, "geraet", "CRC", Kind::Switch, nullptr, "1"},
    {Key::IgnoreAlert, "geraet", "ignorealert", Kind::Switch, nullptr, "1"},
    {Key::Treshold, "geraet", "treshold", Kind::Switch, nullptr, "0"},
    {Key::XTimeout, "geraet", "xtimeout", Kind::Integer, nullptr, "100"},
    {Key::Timeout, "geraet", "timeout", Kind::Integer, nullptr, "30"},

    {Key::Port1, "settings", "port1", Kind::Integer, nullptr, "1"},
    {Key::Device1, "settings", "device1", Kind::Text, nullptr, ""},
    // The port receiver on TCP: listening address (empty: every interface), allowed peer addresses or subnets
    // (empty: any), largest packet in bytes, idle connection time-out in seconds, most connections at once.
    {Key::Listen1, "settings", "listen1", Kind::Text, nullptr, ""},
    {Key::Allow1, "settings", "allow1", Kind::Text, nullptr, ""},
    {Key::MaxPacket1, "settings", "maxpacket1", Kind::Integer, nullptr, "16777216"},
    {Key::Idle1, "settings", "idle1", Kind::Integer, nullptr, "300"},
    {Key::Connections1, "settings", "connections1", Kind::Integer, nullptr, "8"},
    // Octal mode of the export files; the group of the export directory may read them.
    {Key::ExportMode, "settings", "exportmode", Kind::Text, nullptr, "0640"},
    {Key::ExportGroup, "settings", "exportgroup", Kind::Text, nullptr, ""},
    {Key::Wait, "settings", "wait", Kind::Integer, nullptr, "30000"},
    {Key::De1, "settings", "de1", Kind::Switch, nullptr, "0"},
    {Key::F1, "settings", "F1", Kind::Switch, nullptr, "0"},
    {Key::LDT1, "settings", "LDT1", Kind::Switch, nullptr, "0"},
    {Key::BDT1, "settings", "BDT1", Kind::Switch, nullptr, "0"},
    {Key::Form1, "settings", "Form1", Kind::Switch, nullptr, "0"},
    {Key::BC1, "settings", "BC1", Kind::Switch, "0", "0"},
    {Key::Para1, "settings", "Para1", Kind::Switch, nullptr, "0"},
    {Key::Para2, "settings", "Para2", Kind::Switch, nullptr, "0"},
    {Key::Kindbis, "settings", "kindbis", Kind::Integer, nullptr, "16"},
    {Key::Rentnerinab, "settings", "rentnerinab", Kind::Integer, nullptr, "50"},
    {Key::Rentnerab, "settings", "rentnerab", Kind::Integer, nullptr, "50"},
    {Key::Norm1, "settings", "norm1", Kind::Switch, nullptr, "0"},
    {Key::Normdiff1, "settings", "normdiff1", Kind::Switch, nullptr, "0"},
    {Key::LZ, "settings", "LZ", Kind::Switch, "0", "0"},
    {Key::KPatient, "settings", "KPatient", Kind::Switch, "0", "0"},
    {Key::PPatient, "settings", "PPatient", Kind::Switch, "0", "0"},
    {Key::BGFall, "settings", "BGFall", Kind::Switch, "0", "0"},
    {Key::Autonr, "settings", "autonr", Kind::Switch, nullptr, "0"},
    {Key::Beides, "settings", "beides", Kind::Switch, nullptr, "0"},
    {Key::LDT_SD, "settings", "LDT_SD", Kind::Switch, "0", "0"},
    {Key::LDT_SDkum, "settings", "LDT_SDkum", Kind::Switch, "0", "0"},
    {Key::LDT_aD, "settings", "LDT_aD", Kind::Switch, "0", "0"},
    {Key::LDT3_0, "settings", "LDT3_0", Kind::Switch, "0", "0"},
    {Key::Kom13LDT, "settings", "kom13LDT", Kind::Switch, "1", "0"},
    {Key::Leer8420, "settings", "8420leer", Kind::Switch, "1", "0"},
    {Key::DateTime8311, "settings", "8311MitDateTime", Kind::Switch, "1", "0"},
    {Key::Ohne842021, "settings", "ohne842021", Kind::Switch, "1", "0"},
    {Key::LeereSaetzeLoeschen, "settings", "LeereSaetzeLoeschen", Kind::Switch, "0", "0"},
    {Key::LABperGDT, "settings", "LABperGDT", Kind::Switch, "0", "0"},
    {Key::Kestrel, "settings", "Kestrel", Kind::Switch, "0", "0"},
    {Key::Orvel, "settings", "Orvel", Kind::Switch, "0", "0"},
    {Key::Mwon, "settings", "mwon", Kind::Switch, "1", "0"},
    {Key::Seton, "settings", "seton", Kind::Switch, "1", "0"},
    {Key::NextFnameI, "settings", "nextFnameI", Kind::Switch, "0", "0"},
    {Key::QCnachNotest, "settings", "QCnachNotest", Kind::Switch, "1", "0"},
    {Key::FMeldung, "settings", "FMeldung", Kind::Switch, "1", "0"},
    {Key::PID_kuerzen_hinten, "settings", "PID_kuerzen_hinten", Kind::Switch, "0", "0"},
    {Key::PID_kuerzen_vorn, "settings", "PID_kuerzen_vorn", Kind::Switch, "0", "0"},
    {Key::PID_kuerzen_Anzahl, "settings", "PID_kuerzen_Anzahl", Kind::Integer, "0", "0"},
    {Key::PID_ohne_Vornullen, "settings", "PID_ohne_Vornullen", Kind::Switch, "0", "0"},
    {Key::XClear, "settings", "xclear", Kind::Switch, "0", "0"},
    {Key::Abstand1, "settings", "abstand1", Kind::Integer, "10", "10"},
    {Key::Abstand2, "settings", "abstand2", Kind::Integer, "8", "6"},
    {Key::Zeilenlaenge, "settings", "Zeilenlaenge", Kind::Integer, "60", "60"},
    {Key::Trennzeichen, "settings", "Trennzeichen", Kind::Text, "=", "="},
    {Key::Lset, "settings", "lset", Kind::Text, "0", "0"},
    {Key::Pset, "settings", "pset", Kind::Text, "0", "0"},
    {Key::Vortext, "settings", "vortext", Kind::Text,
     "{Geraet1}: Messung vom {BDatum} um {BZeit} Uhr - Patient Nr.: {PNummer}", ""},
    {Key::Nachtext, "settings", "nachtext", Kind::Text, "Messung wurde durchgefuehrt von Benutzer: {Benutzer}", ""},

    {Key::PDatenSenden, "bdt", "PDatenSenden", Kind::Switch, "0", "0"},
    {Key::BdtIdent, "bdt", "ident", Kind::Text, "3000", "3600"},
    {Key::BdtHeader, "bdt", "header", Kind::Text, "nil", "nil"},
    {Key::BdtHeadertext, "bdt", "headertext", Kind::Text, "Laboruntersuchung:", "Laboruntersuchung:"},
    {Key::BdtItem, "bdt", "item", Kind::Text, "6228", "8480"},
    {Key::BDTmitZ, "bdt", "BDTmitZ", Kind::Switch, "0", "0"},
    {Key::BDTnurSenden, "bdt", "BDTnurSenden", Kind::Switch, "0", "0"},
    {Key::Gdt, "bdt", "gdt", Kind::Switch, "1", "0"},
    {Key::FK8000, "bdt", "FK8000", Kind::Text, "6310", "6200"},
    {Key::FK9218, "bdt", "FK9218", Kind::Text, "02.10", ""},
    {Key::FK8402, "bdt", "FK8402", Kind::Text, "QNK00", ""},
    {Key::Praxis, "bdt", "praxis", Kind::Text, "", ""},
    {Key::Ident0auf, "bdt", "ident0auf", Kind::Text, "", ""},
    {Key::Cnr, "bdt", "cnr", Kind::Switch, "1", "0"},
    {Key::Kom13, "bdt", "kom13", Kind::Switch, "1", "0"},
    {Key::MikroBeiGDT, "bdt", "MikroBeiGDT", Kind::Switch, "1", "0"},
    {Key::PIDKontrolle, "bdt", "PIDKontrolle", Kind::Switch, "0", "0"},
    {Key::PIDKontrolle_NoT, "bdt", "PIDKontrolle_NoT", Kind::Switch, "0", "0"},
    {Key::PID_QC_L1, "bdt", "PID_QC_L1", Kind::Text, "1", "1"},
    {Key::PID_QC_L2, "bdt", "PID_QC_L2", Kind::Text, "1", "1"},
    {Key::PID_QC_L3, "bdt", "PID_QC_L3", Kind::Text, "1", "1"},
    {Key::PID_QC_L4, "bdt", "PID_QC_L4", Kind::Text, "1", "1"},

    {Key::DirLdt, "dir", "ldt", Kind::Dir, nullptr, "{data}export/ldt/"},
    {Key::DirXML, "dir", "XML", Kind::Dir, nullptr, "{data}export/XML/"},
    {Key::DirLdtSD, "dir", "ldtSD", Kind::Path, "{data}export/Sammeldat.LDT", "{data}export/SD/Sammeldat.LDT"},
    {Key::DirPfadDatei, "dir", "PfadDatei", Kind::Path, "{data}Text.*", "{data}Test.*"},
    {Key::DirBDTSenden, "dir", "BDTSenden", Kind::Path, "{data}export/BDTSenden/PVS_QNK.*", "{data}BDTIN.BDT"},

    {Key::BcDateiname, "barcode", "Dateiname", Kind::Text, "P-ID.txt", "P-ID.txt"},
    {Key::BcAnzahl, "barcode", "Anzahl", Kind::Integer, "1", "1"},
    {Key::BcEinstellungFest, "barcode", "EinstellungFest", Kind::Switch, "0", "0"},
    {Key::BcEinzelSchneiden, "barcode", "EinzelSchneiden", Kind::Switch, "0", "0"},
    {Key::BcModel, "barcode", "Model", Kind::Text, "QL-800", "QL-800"},
    {Key::BcRolle, "barcode", "Rolle", Kind::Text, "DK-11221", "DK-11221"},
    {Key::BcDruckerIP, "barcode", "DruckerIP", Kind::Text, "192.168.118.1", "192.168.118.1"},
    {Key::BcTyp, "barcode", "BCTyp", Kind::Text, "0", "0"},
    // The label tool: its path (empty: quenlark-label beside the program), the access code it expects after "-p"
    // (empty: none is passed) and, for our own tool, the print queue (empty: a PDF beside the patient number file).
    {Key::BcProgramm, "barcode", "Programm", Kind::Path, nullptr, ""},
    {Key::BcZugangscode, "barcode", "Zugangscode", Kind::Text, nullptr, ""},
    {Key::BcDrucker, "barcode", "Drucker", Kind::Text, nullptr, ""},

    {Key::LastFname, "verwaltung", "lastFname", Kind::Text, "1", "1"},

    {Key::LastCom1, "last", "com1", Kind::Switch, nullptr, "0"},
};
// clang-format on

std::string expandData(std::string_view value, const std::filesystem::path& dataDir) {
    // Most values name no directory; they are taken as they are without building the directory text.
    if (value.find("{data}") == std::string_view::npos)
        return std::string(value);
    // Every "{data}" is replaced by the data directory as platform::withSlash gives it, so
    // "{data}export/ldt/" becomes that directory text followed by "export/ldt/".
    return text::replaceAll(value, "{data}", platform::withSlash(dataDir.string()));
}

} // namespace

// The whole table in declaration order, for code that walks every key; kKeys is a namespace-scope
// constant, so the reference stays valid.
const std::vector<KeyDef>& keyTable() {
    return kKeys;
}

// Slot i of the index holds the entry whose Key has underlying value i; the lambda runs on the
// first call only, and C++ makes that static initialisation happen once even with concurrent
// callers.
const KeyDef& keyDef(Key key) {
    // Every access looks its key up: an index by key, built once.
    static const std::vector<const KeyDef*> byKey = [] {
        std::vector<const KeyDef*> index;
        for (const auto& def : kKeys) {
            const auto at = static_cast<std::size_t>(def.key);
            // The index grows to the largest key met, so the table may list keys in any order; a
            // key listed twice keeps its last entry.
            if (index.size() <= at)
                index.resize(at + 1, nullptr);
            index[at] = &def;
        }
        return index;
    }();
    const auto at = static_cast<std::size_t>(key);
    // A Key with no table entry, including one past the largest listed, throws std::logic_error
    // instead of dereferencing a null slot.
    if (at >= byKey.size() || !byKey[at])
        throw std::logic_error("settings key missing from the key table");
    return *byKey[at];
}

// The data directory is kept only for expanding "{data}" in when-missing and first-start values.
Settings::Settings(std::filesystem::path iniPath, std::filesystem::path dataDir)
    : m_ini(std::move(iniPath)), m_dataDir(std::move(dataDir)) {}

// The when-missing value, expanded; text() and integer() use it when the file holds no usable
// entry.
std::string Settings::fallback(Key key) const {
    return expandData(keyDef(key).whenMissing, m_dataDir);
}

std::string Settings::text(Key key) const {
    const auto& def = keyDef(key);
    // A stored entry wins even when it is empty: an empty value in the file comes back empty, not
    // replaced by the fallback.
    auto v = m_ini.read(def.section, def.name);
    return v ? *v : fallback(key);
}

// Unlike text(), no fallback: std::nullopt tells the caller the entry is absent from the file.
std::optional<std::string> Settings::stored(Key key) const {
    const auto& def = keyDef(key);
    return m_ini.read(def.section, def.name);
}

bool Settings::on(Key key) const {
    // The cache has one slot per table entry, -1 meaning not yet read; any change of
    // m_ini.version() resets every slot to -1, so each switch is read again.
    const std::uint64_t version = m_ini.version();
    if (version != m_switchesVersion) {
        m_switches.assign(kKeys.size(), -1);
        m_switchesVersion = version;
    }
    // Slots are indexed by the Key value, not by table position; a key whose value is not below
    // the table size is read every time without caching, which both bounds checks allow.
    const auto at = static_cast<std::size_t>(key);
    if (at < m_switches.size() && m_switches[at] >= 0)
        return m_switches[at] == 1;
    const auto& def = keyDef(key);
    // A when-missing value with "{data}" becomes a path, never "1", so it is compared unexpanded.
    const bool value = m_ini.holds(def.section, def.name, "1").value_or(def.whenMissing == "1");
    if (at < m_switches.size())
        m_switches[at] = value ? 1 : 0;
    return value;
}

long long Settings::integer(Key key) const {
    const auto& def = keyDef(key);
    // The fallback is parsed up front: a when-missing value that is empty or not a number gives 0,
    // and an absent or unparseable entry gives the fallback, e.g. Key::Clear with "abc" stored
    // gives 21.
    long long fb = text::parseInt(fallback(key)).value_or(0);
    auto v = m_ini.read(def.section, def.name);
    if (!v)
        return fb;
    auto n = text::parseInt(*v);
    if (!n)
        return fb;
    // Only Key::P9106 is range-checked: a stored number outside 0..3, such as 5 or -1, gives 2,
    // its when-missing value.
    if (key == Key::P9106 && (*n < 0 || *n > 3))
        return 2;
    return *n;
}

// Writes one entry; the result is what m_ini.write reports.
bool Settings::set(Key key, std::string_view value) {
    const auto& def = keyDef(key);
    return m_ini.write(def.section, def.name, value);
}

bool Settings::set(const std::vector<std::pair<Key, std::string>>& values) {
    // Sections are kept in first-seen order and keys keep their order inside a section; the
    // section names are views into the static table, which outlives this call.
    std::vector<std::pair<std::string_view, std::vector<std::pair<std::string, std::string>>>> bySection;
    for (const auto& [key, value] : values) {
        const auto& def = keyDef(key);
        auto it =
            std::find_if(bySection.begin(), bySection.end(), [&](const auto& s) { return s.first == def.section; });
        if (it == bySection.end()) {
            bySection.push_back({def.section, {}});
            it = bySection.end() - 1;
        }
        it->second.emplace_back(std::string(def.name), value);
    }
    bool ok = true;
    for (const auto& [section, sectionValues] : bySection)
        ok = m_ini.write(section, sectionValues) && ok;
    return ok;
}

bool Settings::writeFirstStartDefaults(int classCount,
                                       const std::vector<std::pair<int, std::string>>& deviceClassItems) {
    const std::string count = std::to_string(classCount);
    // Nothing is written when geraet/count already equals the class count; an absent entry reads
    // as "nil", which no number's text equals, so a first start always proceeds.
    if (m_ini.read("geraet", "count", "nil") == count)
        return true;
    // Collect per section so that each section is rewritten once.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> bySection;
    for (const auto& def : kKeys) {
        // Keys without a first-start value (nullptr) are left alone.
        if (!def.firstStart)
            continue;
        auto current = m_ini.read(def.section, def.name);
        // A present, non-empty entry is kept; absent and empty entries both get the expanded
        // first-start value, e.g. dir/ldtSD becomes the data directory text followed by
        // "export/Sammeldat.LDT".
        if (current && !current->empty())
            continue;
        auto it =
            std::find_if(bySection.begin(), bySection.end(), [&](const auto& s) { return s.first == def.section; });
        if (it == bySection.end()) {
            bySection.push_back({std::string(def.section), {}});
            it = bySection.end() - 1;
        }
        it->second.emplace_back(std::string(def.name), expandData(def.firstStart, m_dataDir));
    }
    bool ok = true;
    for (const auto& [section, values] : bySection)
        ok = m_ini.write(section, values) && ok;
    // count and one itemN per device class, e.g. {3, "Name"} gives item3=Name, go to geraet after
    // the other sections; the loop may already have written geraet entries such as com1 and GN1,
    // so that section can be written twice.
    std::vector<std::pair<std::string, std::string>> geraet{{"count", count}};
    for (const auto& [no, name] : deviceClassItems)
        geraet.emplace_back("item" + std::to_string(no), name);
    // count is written here whatever the earlier writes returned, so a later call with the same
    // class count returns true at once.
    ok = m_ini.write("geraet", geraet) && ok;
    return ok;
}

bool Settings::writeLdtVersion() {
    // P9212 follows the LDT_aD switch: on gives "LDT1001.02", off gives "LDT1014.01", which is
    // also its first-start and when-missing value.
    return set(Key::P9212, on(Key::LDT_aD) ? "LDT1001.02" : "LDT1014.01");
}

std::vector<std::string> Settings::deviceClassItems() const {
    // Entry names are lower-cased so that "Item2" and "item2" both match; when two names become
    // equal, emplace keeps the first one met.
    std::map<std::string, std::string> items;
    for (const auto& [key, value] : m_ini.section(keyDef(Key::GeraetCount).section))
        items.emplace(text::lower(key), value);
    // count comes through integer(): its when-missing "nil" is not a number, so an absent or
    // non-numeric count gives 0 and an empty list.
    const long long count = integer(Key::GeraetCount);
    std::vector<std::string> names;
    // At most 1000 items are looked at whatever count says; missing or blank itemN entries are
    // skipped, so count 3 with item2 blank gives the trimmed names of item1 and item3.
    for (long long n = 1; n <= count && n <= 1000; ++n) {
        const auto item = items.find("item" + std::to_string(n));
        if (item != items.end() && !text::trim(item->second).empty())
            names.push_back(text::trim(item->second));
    }
    return names;
}

} // namespace ql
