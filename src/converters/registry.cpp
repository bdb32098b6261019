/*
 * Holds the table of every device class the program knows and the lookups built on it. Each row
 * carries a list number, one or more names separated by "|", an optional converter, an optional
 * pre-step, the setup's standard settings and the facts later stages read. findByClass is the one
 * way from a stored class name to a row: it trims the name, compares it case-insensitively with
 * every name of every row in table order and returns the first match. classFacts and convertPacket
 * both start from that lookup. convertPacket hands the row to runEntry, which pre-normalises when
 * the row asks for it, passes lines through when there is no row or no converter, and otherwise
 * runs the converter behind a catch-all. deviceClassCount and deviceClassItems read only the list
 * numbers and first names to build the [geraet] list.
 */
#include "converters/registry.h"

#include "base/text.h"
#include "converters/astm_series1.h"
#include "converters/astm_series2.h"
#include "converters/flexor.h"
#include "converters/haem_coded.h"
#include "converters/haem_csv.h"
#include "converters/haem_frames.h"
#include "converters/haem_reports.h"
#include "converters/hl7.h"
#include "converters/immuno_reports.h"
#include "converters/keyword_reports.h"
#include "converters/label_print.h"
#include "converters/lens_meter.h"
#include "converters/meters.h"
#include "converters/ophthalmic.h"
#include "converters/prenormalise.h"
#include "converters/report_lines.h"
#include "converters/supergl.h"
#include "converters/urine.h"

#include <algorithm>
#include <iterator>

namespace ql::conv {

namespace {

// Shared by the three ophthalmic rows (ARK-510A, NT-510, ARK-710A). It turns BDT output on and
// switches off r8411, r8480, r8490 and LDT output, which are on in the common settings. Every
// field not named keeps its default from StandardSettings.
constexpr StandardSettings kEyeDevice = {
    .protocol = "SOHEOT", .bdt = true, .r8411 = false, .r8480 = false, .r8490 = false, .ldt = false};
// Shared by the two file-based rows, DATEI-QNK and DATEI-ASTM. Unlike kEyeDevice it leaves ldt at
// its default of on and turns "both" off instead. BDT output stays at its default of off.
constexpr StandardSettings kFileDevice = {
    .protocol = "DATEI", .both = false, .r8411 = false, .r8480 = false, .r8490 = false};

// Every device class with its list number. A row without a converter passes its packets on unchanged: the class
// either needs none (its analyser sends the normalized format) or its converter family registers it here.
// clang-format off
constexpr DeviceClass kRegistry[] = {
    {.listNo = 1, .names = "ABL|ABL-ASTM", .pre = PreStep::Delimiters, .standard = {.protocol = "STXETX"}}, // pre-normalisation only; "ABL-ASTM" is an older stored name of the same class
    {.listNo = 2, .names = "ABX-ASTM", .convert = &astm::convertAbxAstm, .standard = {.protocol = "ASTM2"}},
    {.listNo = 3, .names = "DCA2000", .pre = PreStep::Delimiters, .standard = {.protocol = "ASTM"}}, // pre-normalisation only
    {.listNo = 4, .names = "SUPERGL", .convert = &supergl::convertSuperGl, .standard = {.protocol = "STXETX"}},
    {.listNo = 5, .names = "Osmetech", .convert = &astm::convertOpti, .standard = {.protocol = "ASTM2", .norm = true, .baud = "57600"}},
    {.listNo = 6, .names = "NYCOCARD", .convert = &reports::convertNycocard, .standard = {.protocol = "NYCOCARD", .keepTimeouts = true}},
    {.listNo = 7, .names = "MICROS-AH", .convert = &haem::convertMicros, .standard = {.protocol = "STXETX", .ignoreAlert = true, .marks = true, .crc = true, .dateOrder = "y/d/m"}},
    {.listNo = 8, .names = "K-1000", .convert = &haem::convertK1000, .standard = {.protocol = "STXETX"}, .facts = {.rdwAsTest30 = true}},
    {.listNo = 9, .names = "COULTER_ACT", .convert = &haem::convertCoulterAct, .standard = {.protocol = "STXETX", .norm = true}, .facts = {.rangesWrittenWithTo = true}},
    {.listNo = 10, .names = "REFLOTRON", .convert = &reports::convertReflotron, .standard = {.protocol = "STXETX"}},
    {.listNo = 11, .names = "nil", .facts = {.noClass = true}}, // no class chosen (processing pauses)
    {.listNo = 12, .names = "COBAS", .convert = &astm::convertCobas, .standard = {.protocol = "ASTM2", .norm = true}},
    {.listNo = 13, .names = "UReader", .convert = &urine::convertUReader, .standard = {.protocol = "SPEZIAL"}},
    {.listNo = 14, .names = "CYBOW300", .convert = &urine::convertCybow300, .standard = {.protocol = "SPEZIAL", .baud = "115200"}},
    {.listNo = 15, .names = "CYBOW100+", .convert = &urine::convertCybow100Plus, .standard = {.protocol = "SPEZIAL", .baud = "38400"}},
    {.listNo = 16, .names = "AQT90", .convert = &astm::convertAqt90, .standard = {.protocol = "ASTM"}},
    {.listNo = 17, .names = "ACL7000", .convert = &astm::convertAcl7000, .standard = {.protocol = "ASTM2"}},
    {.listNo = 18, .names = "CLINITEK_STATUS", .convert = &urine::convertClinitekStatus, .standard = {.protocol = "SPEZIAL", .baud = "115200"}},
    {.listNo = 19, .names = "GEM3000", .convert = &astm::convertGem3000, .standard = {.protocol = "ASTM2", .norm = true}},
    {.listNo = 20, .names = "PICCOLO", .convert = &reports::convertPiccolo, .standard = {.protocol = "SPEZIAL", .norm = true}},
    {.listNo = 21, .names = "ABX-ESAT", .convert = &astm::convertAbxEsat, .standard = {.protocol = "ASTM2", .para1 = true}},
    {.listNo = 22, .names = "ARK-510A", .convert = &eye::convertArk, .standard = kEyeDevice},
    {.listNo = 23, .names = "NT-510", .convert = &eye::convertNt510, .standard = kEyeDevice},
    {.listNo = 24, .names = "ARK-710A", .convert = &eye::convertArk, .standard = kEyeDevice},
    {.listNo = 25, .names = "DATEI-QNK", .convert = &reports::convertDateiQnk, .standard = kFileDevice},
    {.listNo = 26, .names = "DATEI-ASTM", .convert = &astm::convertDateiAstm, .standard = kFileDevice},
    {.listNo = 27, .names = "CYBOW-R50", .convert = &urine::convertCybowR50, .standard = {.protocol = "SPEZIAL", .marks = true, .baud = "38400"}},
    {.listNo = 28, .names = "Miditron", .convert = &urine::convertMiditron, .standard = {.protocol = "SPMMOR", .marks = true, .both = false, .autoNumber = false}},
    {.listNo = 29, .names = "CELL-DYN3200", .convert = &haem::convertCellDyn3200, .standard = {.protocol = "STXETX", .marks = true, .baud = "38400"}},
    {.listNo = 30, .names = "PICCOLO-Xpress", .convert = &astm::convertPiccoloXpress, .standard = {.protocol = "ASTM2", .norm = true}, .facts = {.rangesWrittenWithTo = true}},
    {.listNo = 31, .names = "DocUReader", .convert = &astm::convertDocUReader, .standard = {.protocol = "ASTM2", .norm = true, .marks = true}},
    {.listNo = 32, .names = "smart", .convert = &reports::convertSmart, .standard = {.protocol = "SPEZIAL", .norm = true}},
    {.listNo = 33, .names = "SUPERID", .convert = &supergl::convertSuperGl, .standard = {.protocol = "STXETX", .baud = "38400"}},
    {.listNo = 34, .names = "OPTI-R", .convert = &astm::convertOpti, .standard = {.protocol = "ASTM2", .norm = true, .baud = "57600"}},
    {.listNo = 35, .names = "OPTI-CCATS", .convert = &astm::convertOpti, .standard = {.protocol = "ASTM2", .norm = true}},
    {.listNo = 36, .names = "Flexor", .convert = &flexor::convertFlexor, .standard = {.protocol = "SPEZIAL", .norm = true}},
    {.listNo = 37, .names = "CELL-DYN-Emerald", .convert = &haem::convertCellDynEmerald, .standard = {.protocol = "SPEZIAL", .norm = true, .baud = "115200"}},
    {.listNo = 38, .names = "FujiFilm-FDC-NX500", .convert = &immuno::convertFujiFilmNx500, .standard = {.protocol = "SPEZIAL", .norm = true, .baud = "19200"}},
    {.listNo = 39, .names = "ABX-Pentra-400", .convert = &astm::convertAbxPentra400, .standard = {.protocol = "ASTM2", .ignoreAlert = true, .marks = true, .crc = true}},
    {.listNo = 41, .names = "Sysmex-KX-21N", .convert = &haem::convertK1000, .standard = {.protocol = "STXETX"}},
    {.listNo = 42, .names = "OPTI-CCA-TS2", .convert = &astm::convertOpti, .standard = {.protocol = "ASTM2", .norm = true}},
    {.listNo = 43, .names = "CYBOW-R50S", .convert = &urine::convertCybowR50S, .standard = {.protocol = "SPEZIAL", .marks = true, .baud = "38400"}},
    {.listNo = 44, .names = "DCA-Vantage", .pre = PreStep::Delimiters, .standard = {.protocol = "ASTM"}}, // pre-normalisation only
    {.listNo = 45, .names = "CUBE", .convert = &immuno::convertCube, .standard = {.protocol = "SPEZIAL", .norm = true}},
    {.listNo = 46, .names = "CELL-DYN1800", .convert = &haem::convertCellDyn1800, .standard = {.protocol = "SPEZIAL", .norm = true, .dateOrder = "m/d/y"}},
    {.listNo = 47, .names = "MiniVidas", .convert = &meters::convertMiniVidas, .standard = {.protocol = "ENQEOT", .both = false}},
    {.listNo = 48, .names = "Sysmex-XP-300", .convert = &haem::convertSysmexXp300, .standard = {.protocol = "STXETX"}},
    {.listNo = 49, .names = "CL-300", .convert = &eye::convertCl300, .standard = {.protocol = "SPEZIAL", .baud = "2400"}},
    {.listNo = 50, .names = "ACCESS", .convert = &astm::convertAccess, .standard = {.protocol = "ASTM2"}},
    {.listNo = 51, .names = "Urisys-1100", .convert = &astm::convertUrisys, .standard = {.protocol = "ASTM2", .r8480 = false}, .facts = {.valueAsSentWithKestrel = true}},
    {.listNo = 52, .names = "Mission-U500", .convert = &urine::convertMissionU500, .standard = {.protocol = "STXETX", .marks = true, .dateOrder = "d/m/y"}},
    {.listNo = 53, .names = "Mission-U120", .convert = &urine::convertMissionU120, .standard = {.protocol = "STXETX", .marks = true, .dateOrder = "y/m/d"}},
    {.listNo = 54, .names = "Labgeo-PT10", .convert = &astm::convertLabgeoPt10, .standard = {.protocol = "TCPIP", .para2 = true, .keepBaud = true, .tcpPort = "22001"}},
    {.listNo = 55, .names = "Quo-Test", .convert = &meters::convertQuoTest, .standard = {.protocol = "SERVERXL", .keepBaud = true, .path = "C:\\Log\\*.res", .charTimeout = "500"}},
    {.listNo = 56, .names = "Micros-Emi", .convert = &haem::convertMicros, .standard = {.protocol = "STXETX", .ignoreAlert = true, .marks = true, .crc = true, .dateOrder = "y/m/d"}, .facts = {.statusCodes = model::StatusCodes::MicrosEmi}},
    {.listNo = 57, .names = "Aution-Eleven", .convert = &astm::convertAutionEleven, .standard = {.protocol = "ASTM", .para2 = true}},
    {.listNo = 58, .names = "GlukometerPro", .convert = &meters::convertGlukometerPro, .standard = {.protocol = "SPEZIAL", .norm = true, .both = false, .baud = "19200"}},
    {.listNo = 59, .names = "AeskuLab-SQII", .convert = &immuno::convertAeskuLabSqii, .standard = {.protocol = "SERVER", .both = false, .keepBaud = true, .path = "C:\\dynex\\*.csv", .charTimeout = "500"}},
    {.listNo = 60, .names = "FastPack", .convert = &meters::convertFastPack, .standard = {.protocol = "SPEZIAL", .both = false, .seniorAges = true}},
    {.listNo = 61, .names = "Yumizen-H500", .convert = &astm::convertYumizenH500, .standard = {.protocol = "ASTM2", .para1 = true, .both = false, .baud = "38400", .seniorAges = true}},
    {.listNo = 62, .names = "Sysmex-XN-550", .convert = &astm::convertSysmexXn, .standard = {.protocol = "ASTM2", .para1 = true, .seniorAges = true}},
    {.listNo = 63, .names = "Samsung-DM", .convert = &immuno::convertSamsungDm, .standard = {.protocol = "SERVER", .path = "C:\\Poll-Verzeichnis\\*.csv", .totalTimeout = "31", .seniorAges = true}},
    {.listNo = 64, .names = "HemoCue", .convert = &meters::convertHemoCue, .standard = {.protocol = "SPEZIAL", .norm = true, .seniorAges = true}},
    {.listNo = 65, .names = "Cobas-u-411", .convert = &astm::convertUrisys, .standard = {.protocol = "ASTM2", .r8480 = false, .seniorAges = true}},
    {.listNo = 66, .names = "Adams-HA8180", .convert = &astm::convertAdamsHa8180, .standard = {.protocol = "ASTM", .r8480 = false, .seniorAges = true}},
    {.listNo = 67, .names = "Aution-Max-AX4030", .convert = &astm::convertAutionMax, .standard = {.protocol = "ASTM", .both = false, .seniorAges = true}},
    {.listNo = 68, .names = "Spotchem-SP4430", .convert = &meters::convertSpotchemSp4430, .standard = {.protocol = "SPEZIAL", .r8480 = false, .parity = "even", .dataBits = "7", .stopBits = "2", .seniorAges = true}},
    {.listNo = 69, .names = "ABL-9", .convert = &astm::convertAbl9, .standard = {.protocol = "TCPIP4", .marks = true, .both = false, .tcpPort = "22001", .seniorAges = true}},
    {.listNo = 70, .names = "HemoCue-WBC", .convert = &haem::convertHemoCueWbc, .standard = {.protocol = "SPEZIAL", .norm = true, .seniorAges = true}},
    {.listNo = 71, .names = "HemoCue-WBC-DIFF", .convert = &haem::convertHemoCueWbcDiff, .standard = {.protocol = "SPEZIAL", .norm = true, .seniorAges = true}},
    {.listNo = 72, .names = "Spotchem-IL1520", .convert = &meters::convertSpotchemIl1520, .standard = {.protocol = "SPEZIAL", .r8480 = false, .parity = "even", .dataBits = "7", .stopBits = "2", .seniorAges = true}},
    {.listNo = 73, .names = "D-Concept", .convert = &astm::convertDConcept, .standard = {.protocol = "ASTM"}},
    {.listNo = 74, .names = "Finecare", .standard = {.protocol = "ASTM", .both = false, .seniorAges = true}}, // sends the normalized format itself
    {.listNo = 75, .names = "Sysmex-UC-1000", .convert = &urine::convertSysmexUc1000, .standard = {.protocol = "STXETX", .both = false, .seniorAges = true}},
    {.listNo = 76, .names = "Sysmex-XS-1000", .convert = &astm::convertSysmexXs1000, .standard = {.protocol = "ASTM2", .para1 = true, .seniorAges = true}},
    {.listNo = 77, .names = "Sysmex-XN-1000", .convert = &astm::convertSysmexXn, .standard = {.protocol = "ASTM2", .para1 = true, .seniorAges = true}},
    {.listNo = 78, .names = "Poch-100i", .convert = &haem::convertK1000, .standard = {.protocol = "STXETX", .seniorAges = true}},
    {.listNo = 79, .names = "Omega-100", .convert = &hl7::convertOmega100, .standard = {.protocol = "HL7", .baud = "800000", .seniorAges = true}},
    {.listNo = 80, .names = "Pocketchem", .convert = &urine::convertPocketchem, .standard = {.protocol = "SPEZIAL", .baud = "2400", .parity = "even", .dataBits = "7", .stopBits = "2", .seniorAges = true}},
    {.listNo = 81, .names = "Barcode-Druck", .convert = &label::convertLabelPrint, .standard = {.protocol = "SERVER", .bdt = true, .labelPrinting = true, .ldt = false, .baud = "2400", .path = "C:\\GDT\\Druck\\OUT.GDT", .totalTimeout = "31", .seniorAges = true}}, // label printing pseudo device
    {.listNo = 82, .names = "Swelab-Alfa", .convert = &hl7::convertSwelabAlfa, .standard = {.protocol = "HL7", .preText = "Swelab-Alfa: {BDatum}, {BZeit} Uhr {Charge} {QLevel}", .postText = "", .seniorAges = true}},
    {.listNo = 83, .names = "ABX-Pentra-MS-CRP", .convert = &astm::convertAbxPentraMsCrp, .standard = {.protocol = "ASTM2", .ignoreAlert = true, .marks = true, .crc = true}},
    {.listNo = 84, .names = "Hemolyzer-3NG", .convert = &hl7::convertHemolyzer3Ng, .standard = {.protocol = "TCPIP-HL7", .marks = true, .both = false, .autoNumber = false, .tcpPort = "22003", .preText = "Hemolyzer: {BDatum}, {BZeit} Uhr {Charge} {QLevel}", .postText = ""}},
    {.listNo = 85, .names = "Sysmex-Suit", .standard = {.protocol = "TCPIP3", .para1 = true, .seniorAges = true}}, // sends the normalized format itself
    {.listNo = 86, .names = "Coulter-DxH", .convert = &astm::convertCoulterDxh, .standard = {.protocol = "ASTM2", .seniorAges = true}},
    {.listNo = 87, .names = "PathFast", .convert = &astm::convertPathFast, .standard = {.protocol = "ASTM2", .marks = true, .both = false, .autoNumber = false, .r8480 = false, .seniorAges = true}},
    {.listNo = 88, .names = "Sysmex-UWAM-UF5000", .convert = &astm::convertSysmexUwam, .standard = {.protocol = "TCPIP3", .marks = true, .both = false, .autoNumber = false, .r8480 = false, .tcpPort = "22001", .seniorAges = true}, .facts = {.flagCodes = model::FlagCodes::UrineDetail}},
    {.listNo = 89, .names = "FREND", .convert = &immuno::convertFrend, .standard = {.protocol = "SPEZIAL", .norm = true, .marks = true, .both = false, .seniorAges = true}},
    // Further urine analysers of the same maker, served under their own names but not offered in the list.
    {.listNo = 0, .names = "Sysmex-UWAM-DU10|Sysmex-UWAM-UC3500|Sysmex-UWAM-UC1000",
     .facts = {.flagCodes = model::FlagCodes::Urine}},
};
// clang-format on

} // namespace

// A view over the static array, with no copy, so it stays valid for the whole run. It includes the
// unlisted row with list number 0, so callers that build the visible list must skip that row
// themselves.
std::span<const DeviceClass> registry() {
    return {std::begin(kRegistry), std::end(kRegistry)};
}

// Returns views into the row's own names literal, so they live as long as the table does. For
// example "ABL|ABL-ASTM" finds "|" at 3, keeps "ABL", drops 4 characters, finds no further "|" and
// keeps "ABL-ASTM". A row with no "|" yields exactly one name.
std::vector<std::string_view> classNamesOf(const DeviceClass& entry) {
    std::vector<std::string_view> names;
    std::string_view rest = entry.names;
    while (true) {
        std::size_t bar = rest.find('|');
        // Pushed before the npos check because substr(0, npos) takes the whole remaining text.
        // This is what adds the last name, and for a single-name row it adds the only one.
        names.push_back(rest.substr(0, bar));
        if (bar == std::string_view::npos)
            return names;
        // Skipping the bar itself, bar + 1, keeps the "|" out of the next name. With "a|b", rest
        // becomes "b" rather than "|b".
        rest.remove_prefix(bar + 1);
    }
}

// The scan is linear over every row, and each row's names are split again on every call, which
// allocates one vector per row. Because the first match in table order wins, a name listed on two
// rows would always select the earlier one. A stored "abl-astm" finds row 1 through its second
// name, and "nil" finds the no-class row 11.
const DeviceClass* findByClass(std::string_view deviceClass) {
    // Trimmed once here rather than per comparison. A class name stored as " COBAS " still finds
    // row 12.
    std::string wanted = text::trim(deviceClass);
    for (const auto& entry : kRegistry)
        for (auto name : classNamesOf(entry))
            if (text::iequals(name, wanted))
                return &entry;
    return nullptr;
}

// An unknown class and a known row without a .facts entry both give a default-constructed
// ClassFacts, so callers cannot tell them apart through this function. Use findByClass when it
// matters whether the class is known.
model::ClassFacts classFacts(std::string_view deviceClass) {
    const DeviceClass* entry = findByClass(deviceClass);
    return entry ? entry->facts : model::ClassFacts{};
}

// The highest list number, not the number of rows. The table has no row for 40 and one row
// numbered 0, so [geraet] count comes out as 89. Item 40 then stays unfilled by deviceClassItems.
int deviceClassCount() {
    int highest = 0;
    for (const auto& entry : kRegistry)
        highest = std::max(highest, entry.listNo);
    return highest;
}

// Skips rows numbered 0, so the Sysmex-UWAM names on the last row are served but never offered.
// Only the first name of a row is listed: row 1 appears as "ABL", never as "ABL-ASTM". Pairs come
// in table order, and each name is copied into a std::string so the items own their text.
std::vector<std::pair<int, std::string>> deviceClassItems() {
    std::vector<std::pair<int, std::string>> items;
    for (const auto& entry : kRegistry)
        if (entry.listNo > 0)
            items.emplace_back(entry.listNo, std::string(classNamesOf(entry).front()));
    return items;
}

// The pre-step runs before the converter check so that rows with only pre-normalisation still get
// cleaned lines. These are ABL, DCA2000 and DCA-Vantage, which then pass their packets on
// unchanged. Lines arrive by value and are moved onward, so no packet copy is made here.
ConvertResult runEntry(const DeviceClass* entry, Lines lines, const ConvertInput& input) {
    if (entry != nullptr && entry->pre == PreStep::Delimiters)
        preNormalise(lines);
    // A null row (unknown class), the "nil" row and the two rows that send the normalized format
    // themselves all end here. Their result holds only the lines, with every other field
    // default-constructed.
    if (entry == nullptr || entry->convert == nullptr) {
        ConvertResult passed;
        passed.lines = std::move(lines);
        return passed;
    }
    // The boundary: whatever a converter throws ends the packet through the error exit with a reason and never
    // reaches the cycle. Only a ConvertError carries a reason meant for the user.
    ConvertResult failed;
    failed.exit = PacketExit::Error;
    try {
        return entry->convert(std::move(lines), input);
    } catch (const ConvertError& e) {
        // Only a ConvertError's message reaches the user as the reason, copied from what().
        failed.reason = e.what();
    } catch (...) {
    }
    // Any other exception, and a ConvertError with an empty message, arrive here with no reason,
    // so the generic invalid-format reason is used. The error exit therefore always carries a
    // non-empty reason.
    if (failed.reason.empty())
        failed.reason = invalidFormatReason();
    return failed;
}

// Callers need no separate lookup: an unknown class yields nullptr from findByClass, and runEntry
// then returns the lines unchanged instead of failing.
ConvertResult convertPacket(Lines lines, const ConvertInput& input) {
    return runEntry(findByClass(input.deviceClass), std::move(lines), input);
}

} // namespace ql::conv
