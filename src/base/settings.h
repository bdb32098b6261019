#pragma once

// The main settings file "Quenlark.ini": one table of every key with its first-start value (written on a first
// start) and its when-missing value (assumed when the key is absent). Every access sees the file as it is (one
// evaluation cycle: as it was at the cycle's first access, see IniFile::CheckOnce), so a value written by one
// component is seen by the next read of any other.

#include "base/ini.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

enum class Kind { Text, Switch, Integer, Dir, Path };

enum class Key {
    // [mode]
    ModeCom1,
    // [stuff]
    FirstBig,
    Clear,
    // [8220]
    P0201,
    P0203,
    P0205,
    P3109,
    P0215,
    P0216,
    P8300,
    P0101,
    P8312,
    P0212,
    P0211,
    P1250,
    P3107,
    P3112,
    P3113,
    P9212,
    P9106,
    SatzartLDT,
    P8310,
    P8311,
    P8405,
    P4gleichO4,
    Kundennummer,
    // [8204]
    R8480,
    R8490,
    R8411,
    R8490a,
    R8420a8480,
    // [geraet]
    GeraetCom1,
    GN1,
    GeraetCount,
    Rfdatum1,
    CRC,
    IgnoreAlert,
    Treshold,
    XTimeout,
    Timeout,
    // [settings]
    Port1,
    Device1,
    Listen1,
    Allow1,
    MaxPacket1,
    Idle1,
    Connections1,
    ExportMode,
    ExportGroup,
    Wait,
    De1,
    F1,
    LDT1,
    BDT1,
    Form1,
    BC1,
    Para1,
    Para2,
    Kindbis,
    Rentnerinab,
    Rentnerab,
    Norm1,
    Normdiff1,
    LZ,
    KPatient,
    PPatient,
    BGFall,
    Autonr,
    Beides,
    LDT_SD,
    LDT_SDkum,
    LDT_aD,
    LDT3_0,
    Kom13LDT,
    Leer8420,
    DateTime8311,
    Ohne842021,
    LeereSaetzeLoeschen,
    LABperGDT,
    Kestrel,
    Orvel,
    Mwon,
    Seton,
    NextFnameI,
    QCnachNotest,
    FMeldung,
    PID_kuerzen_hinten,
    PID_kuerzen_vorn,
    PID_kuerzen_Anzahl,
    PID_ohne_Vornullen,
    XClear,
    Abstand1,
    Abstand2,
    Zeilenlaenge,
    Trennzeichen,
    Lset,
    Pset,
    Vortext,
    Nachtext,
    // [bdt]
    PDatenSenden,
    BdtIdent,
    BdtHeader,
    BdtHeadertext,
    BdtItem,
    BDTmitZ,
    BDTnurSenden,
    Gdt,
    FK8000,
    FK9218,
    FK8402,
    Praxis,
    Ident0auf,
    Cnr,
    Kom13,
    MikroBeiGDT,
    PIDKontrolle,
    PIDKontrolle_NoT,
    PID_QC_L1,
    PID_QC_L2,
    PID_QC_L3,
    PID_QC_L4,
    // [dir]
    DirLdt,
    DirXML,
    DirLdtSD,
    DirPfadDatei,
    DirBDTSenden,
    // [barcode]
    BcDateiname,
    BcAnzahl,
    BcEinstellungFest,
    BcEinzelSchneiden,
    BcModel,
    BcRolle,
    BcDruckerIP,
    BcTyp,
    BcProgramm,
    BcZugangscode,
    BcDrucker,
    // [verwaltung]
    LastFname,
    // [last]
    LastCom1,
};

struct KeyDef {
    Key key;
    std::string_view section;
    std::string_view name;
    Kind kind;
    // Written on a first start when the key is missing or empty; nullptr: not written.
    const char* firstStart;
    // Assumed when the key is absent. "{data}" stands for the data directory (ending with "/").
    std::string_view whenMissing;
};

const std::vector<KeyDef>& keyTable();
const KeyDef& keyDef(Key key);

class Settings {
public:
    Settings(std::filesystem::path iniPath, std::filesystem::path dataDir);

    const std::filesystem::path& iniPath() const { return m_ini.path(); }
    const std::filesystem::path& dataDir() const { return m_dataDir; }

    // The stored value, or the when-missing value when the key is absent.
    std::string text(Key key) const;
    // The value as the file holds it; nullopt when the key is absent (no when-missing value).
    std::optional<std::string> stored(Key key) const;
    // Changes whenever the file is read anew (see IniFile::version): values derived from the settings may be kept
    // while it stays the same.
    std::uint64_t version() const { return m_ini.version(); }
    // A switch is on only when its value is exactly "1".
    bool on(Key key) const;
    // The integer, or the when-missing value when absent or not a number. [8220] 9106 outside 0..3 gives 2.
    long long integer(Key key) const;
    bool set(Key key, std::string_view value);
    bool setSwitch(Key key, bool on) { return set(key, on ? "1" : "0"); }
    // Several values with one rewrite of the file per section.
    bool set(const std::vector<std::pair<Key, std::string>>& values);

    // The when-missing value with "{data}" expanded.
    std::string fallback(Key key) const;

    // First-start step: when [geraet] count is not `classCount`, writes every first-start value whose key is missing
    // or empty, then that count and the device class list item1..itemN (overwriting). A file written for a shorter
    // list so gets the new classes. Returns false when the file cannot be written.
    bool writeFirstStartDefaults(int classCount, const std::vector<std::pair<int, std::string>>& deviceClassItems);

    // Every start: [8220] 9212 from [settings] LDT_aD.
    bool writeLdtVersion();

    // The device class list: the trimmed values of [geraet] item1..itemN up to [geraet] count (at most 1000), empty
    // ones left out. The section is read once; the first entry of a key counts, as for every setting.
    std::vector<std::string> deviceClassItems() const;

private:
    IniFile m_ini;
    std::filesystem::path m_dataDir;
    // Switch values as on() found them (-1: not looked up yet), valid while the file's version is m_switchesVersion.
    // A cycle asks some switches for every test; a lookup by section and key costs far more than this.
    mutable std::vector<signed char> m_switches;
    mutable std::uint64_t m_switchesVersion = 0;
};

} // namespace ql
