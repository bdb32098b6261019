// Feeds arbitrary bytes as a packet through pre-normalisation and conversion, the first pass, the split into parts,
// the interpretation and the output form, for a few device classes. Every input must end as an accepted packet or
// with a reason; nothing may crash or hang.
//
// Input layout: byte 0 picks the device class, byte 1 the port switches (filter, QC flag, exchange protocol, split
// parts instead of interpretation, Kestrel variant); the rest is the data file.

#include "base/settings.h"
#include "base/silent_ui.h"
#include "base/text.h"
#include "base/ui_port.h"
#include "converters/registry.h"
#include "evaluation/cycle_state.h"
#include "evaluation/first_pass.h"
#include "evaluation/interpretation.h"
#include "evaluation/running_state.h"
#include "evaluation/split.h"
#include "platform/clock.h"
#include "platform/fs.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ql;

class FixedClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::from_time_t(1715595072);
    }
    std::int64_t tickMs() const override { return 0; }
    void wait(std::chrono::milliseconds) override {}
};

// New classes go to the end, so that the corpus files keep their class.
[[maybe_unused]] constexpr const char* kClasses[] = {"ABL",
                                                     "ABL-ASTM",
                                                     "DCA2000",
                                                     "DCA-Vantage",
                                                     "Finecare",
                                                     "Sysmex-Suit",
                                                     "ABX-ASTM",
                                                     "COBAS",
                                                     "OPTI-R",
                                                     "unknown-class",
                                                     "GEM3000",
                                                     "PICCOLO-Xpress",
                                                     "DocUReader",
                                                     "ABX-ESAT",
                                                     "AQT90",
                                                     "OPTI-CCA-TS2",
                                                     "Yumizen-H500",
                                                     "Sysmex-XN-550",
                                                     "Sysmex-XN-1000",
                                                     "Sysmex-XS-1000",
                                                     "Coulter-DxH",
                                                     "ABX-Pentra-400",
                                                     "ABX-Pentra-MS-CRP",
                                                     "Urisys-1100",
                                                     "Cobas-u-411",
                                                     "Aution-Eleven",
                                                     "Aution-Max-AX4030",
                                                     "Sysmex-UWAM-UF5000",
                                                     "ACCESS",
                                                     "PathFast",
                                                     "Labgeo-PT10",
                                                     "D-Concept",
                                                     "Adams-HA8180",
                                                     "ABL-9",
                                                     "CYBOW100+",
                                                     "CYBOW-R50",
                                                     "CYBOW-R50S",
                                                     "CYBOW300",
                                                     "UReader",
                                                     "CLINITEK_STATUS",
                                                     "Miditron",
                                                     "Mission-U500",
                                                     "Mission-U120",
                                                     "Sysmex-UC-1000",
                                                     "Pocketchem",
                                                     "K-1000",
                                                     "Sysmex-KX-21N",
                                                     "Poch-100i",
                                                     "MICROS-AH",
                                                     "Micros-Emi",
                                                     "CELL-DYN3200",
                                                     "CELL-DYN-Emerald",
                                                     "CELL-DYN1800",
                                                     "Sysmex-XP-300",
                                                     "COULTER_ACT",
                                                     "HemoCue-WBC",
                                                     "HemoCue-WBC-DIFF",
                                                     "NYCOCARD",
                                                     "REFLOTRON",
                                                     "SUPERGL",
                                                     "SUPERID",
                                                     "smart",
                                                     "PICCOLO",
                                                     "Flexor",
                                                     "DATEI-QNK",
                                                     "MiniVidas",
                                                     "Quo-Test",
                                                     "FastPack",
                                                     "GlukometerPro",
                                                     "HemoCue",
                                                     "Spotchem-SP4430",
                                                     "Spotchem-IL1520",
                                                     "Samsung-DM",
                                                     "AeskuLab-SQII",
                                                     "CUBE",
                                                     "FREND",
                                                     "FujiFilm-FDC-NX500",
                                                     "ARK-510A",
                                                     "ARK-710A",
                                                     "NT-510",
                                                     "CL-300",
                                                     "Omega-100",
                                                     "Swelab-Alfa",
                                                     "Hemolyzer-3NG",
                                                     "ACL7000",
                                                     "DATEI-ASTM",
                                                     "OPTI-CCATS",
                                                     "Osmetech",
                                                     "Sysmex-UWAM-DU10"};

// The per-family targets (built with QL_FUZZ_FAMILY set) spend their whole run on one converter family, so that
// a family's code paths get the fuzzer's full attention; the family-less target picks from every class above.
struct Family {
    std::string_view name;
    std::vector<const char*> classes;
};

const std::vector<const char*>& classesToFuzz() {
    static const std::vector<const char*> picked = [] {
#ifdef QL_FUZZ_FAMILY
        const Family families[] = {
            {"astm",
             {"ABL-9",
              "ABX-ASTM",
              "ABX-ESAT",
              "ABX-Pentra-400",
              "ABX-Pentra-MS-CRP",
              "ACCESS",
              "ACL7000",
              "AQT90",
              "Adams-HA8180",
              "Aution-Eleven",
              "Aution-Max-AX4030",
              "COBAS",
              "Cobas-u-411",
              "Coulter-DxH",
              "D-Concept",
              "DATEI-ASTM",
              "DocUReader",
              "GEM3000",
              "Labgeo-PT10",
              "OPTI-CCA-TS2",
              "OPTI-R",
              "Osmetech",
              "PICCOLO-Xpress",
              "PathFast",
              "Sysmex-UWAM-UF5000",
              "Sysmex-UWAM-DU10",
              "Sysmex-XN-1000",
              "Sysmex-XN-550",
              "Sysmex-XS-1000",
              "Urisys-1100",
              "Yumizen-H500",
              "ABL",
              "ABL-ASTM",
              "DCA2000",
              "DCA-Vantage",
              "Finecare",
              "Sysmex-Suit"}},
            {"urine",
             {"CLINITEK_STATUS", "CYBOW-R50", "CYBOW-R50S", "CYBOW100+", "CYBOW300", "Miditron", "Mission-U120",
              "Mission-U500", "Pocketchem", "Sysmex-UC-1000", "UReader"}},
            {"haem",
             {"CELL-DYN-Emerald", "CELL-DYN1800", "CELL-DYN3200", "COULTER_ACT", "HemoCue-WBC", "HemoCue-WBC-DIFF",
              "K-1000", "MICROS-AH", "Micros-Emi", "Poch-100i", "Sysmex-KX-21N", "Sysmex-XP-300"}},
            {"reports",
             {"DATEI-QNK", "NYCOCARD", "PICCOLO", "REFLOTRON", "smart", "FastPack", "GlukometerPro", "HemoCue",
              "MiniVidas", "Quo-Test", "Spotchem-IL1520", "Spotchem-SP4430", "Flexor", "SUPERGL", "SUPERID"}},
            {"immuno", {"AeskuLab-SQII", "CUBE", "FREND", "FujiFilm-FDC-NX500", "Samsung-DM"}},
            {"eye", {"ARK-510A", "ARK-710A", "CL-300", "NT-510"}},
            {"hl7", {"Hemolyzer-3NG", "Omega-100", "Swelab-Alfa"}},
        };
        for (const Family& family : families) {
            if (family.name != QL_FUZZ_FAMILY)
                continue;
            for (const char* name : family.classes) {
                if (!conv::findByClass(name))
                    std::abort(); // the family table names a class the registry no longer has
            }
            return family.classes;
        }
        std::abort(); // a family name the table does not know
#else
        return std::vector<const char*>(std::begin(kClasses), std::end(kClasses));
#endif
    }();
    return picked;
}

struct World {
    std::filesystem::path dir;
    Settings* settings = nullptr;
    RunningState run;
    SilentUi ui;
    FixedClock clock;

    World() {
        // Every input writes the packet's stage file: on a memory file system that costs little next to the input
        // itself, on a disk the replacing rename can start a write-back per input.
        std::string templ;
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::error_code ec;
            if (std::filesystem::is_directory(base, ec)) {
                templ = std::string(base) + "/quenlark-fuzz-XXXXXX";
                if (::mkdtemp(templ.data()))
                    break;
                templ.clear();
            }
        }
        if (templ.empty())
            std::abort();
        dir = templ;
        // Switches that make the first pass rewrite as much as it can.
        platform::writeFileAtomic(dir / "Quenlark.ini", "[settings]\r\nPara1=1\r\nPID_ohne_Vornullen=1\r\n"
                                                        "PID_kuerzen_hinten=1\r\nPID_kuerzen_Anzahl=1\r\n");
        // Template files of the ophthalmic classes and the lens meter, so that their text results are built too.
        for (const char* name : {"ARK-510A.vo", "ARK-710A.vo", "NT-510.vo", "CL-300.vo"})
            platform::writeFileAtomic(dir / name, "T1 \"a\" #RSp #ORSPH_M #RmmHg_M *R12a *R12b *P4 *H5_1\r\n"
                                                  "T2 #RCy #OLCYL_1 #LkPa_1 *O4_2 *H14a\r\n");
        settings = new Settings(dir / "Quenlark.ini", dir);
        run.paths.dataDir = dir;
        run.paths.archiveDir = dir / "ablage";
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
};

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    World& w = world();
    // One input is one packet: the settings file is asked for changes once, not at every read.
    IniFile::CheckOnce settingsCheckedOnce;
    const std::uint8_t pick = data[0];
    const std::uint8_t switches = data[1];
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    conv::ConvertInput input;
    const auto& classes = classesToFuzz();
    input.deviceClass = classes[pick % classes.size()];
    input.packetTime = "13.05.2024 10:11:12";
    input.dataDir = w.dir;
    // The classes that check their frame on the raw transmission get the same bytes, as their receivers write them.
    input.transmission = std::string(bytes);
    input.kestrel = (switches & 0x10) != 0;
    conv::ConvertResult converted = conv::convertPacket(text::splitLines(bytes), input);
    if (converted.exit != conv::PacketExit::None) {
        if (converted.reason.empty())
            std::abort(); // every ended packet needs a reason
        return 0;
    }

    eval::CycleState state;
    state.baseName = "X0100001";
    state.lines = std::move(converted.lines);
    state.qc = converted.qc;
    state.qc.isQc = state.qc.isQc || (switches & 0x02) != 0;
    state.snap.deviceClass = input.deviceClass;
    state.snap.filter = (switches & 0x01) != 0;
    state.snap.protocol = (switches & 0x04) != 0 ? "ASTM2" : "ASTM";
    eval::Env env{*w.settings, w.ui, w.clock, w.run};

    const eval::StageOutcome passed = eval::firstPass(state, env);
    if (passed.end) {
        if (passed.end->reason.empty())
            std::abort();
        return 0;
    }
    if (state.counters.patients >= 2) {
        // The split itself writes files; its parts are computed here and each goes through the first pass again.
        for (auto& part : eval::splitParts(state.resultList)) {
            eval::CycleState sub;
            sub.baseName = "X0100002";
            sub.lines = std::move(part);
            sub.isSubPacket = true;
            eval::firstPass(sub, env);
        }
        return 0;
    }
    const eval::StageOutcome interpreted = eval::interpret(state, env);
    if (interpreted.end) {
        if (interpreted.end->reason.empty())
            std::abort();
        return 0;
    }
    state.snap.completeByForm = (switches & 0x08) != 0;
    eval::outputForm(state, env);
    return 0;
}
