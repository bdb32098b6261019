/*
 * Keeps the table of known device classes, each with its list number, one or more stored names, an
 * optional converter and an optional pre-step, and sends each packet through it. convertPacket
 * looks the stored class up by trimmed, case-insensitive comparison against every "|"-separated
 * name. runEntry then runs the delimiter pre-normalisation if the entry asks for it, and either
 * passes the lines on unchanged or calls the converter inside a boundary that turns any exception
 * into an error exit. deviceClassItems builds the settings list from the same table.
 */
#include "converters/catalogue.h"

#include "app/text.h"
#include "converters/astm_series1.h"
#include "converters/immuno_reports.h"
#include "converters/lens_meter.h"
#include "converters/ophthalmic.h"
#include "converters/prenormalise.h"

#include <iterator>

namespace ql::conv {

namespace {

// Every device class with its list number. A row without a converter passes its packets on unchanged: the class
// either needs none (its analyser sends the normalized format) or its converter family registers it here.
constexpr CatalogueEntry kCatalogue[] = {
    {1, "ABL|ABL-ASTM", nullptr,
     PreStep::Delimiters}, // pre-normalisation only; "ABL-ASTM" is an older stored name of the same class
    {2, "ABX-ASTM", &astm::convertAbxAstm},
    {3, "DCA2000", nullptr, PreStep::Delimiters}, // pre-normalisation only
    {4, "SUPERGL", nullptr},
    {5, "Osmetech", &astm::convertOpti},
    {6, "NYCOCARD", nullptr},
    {7, "MICROS-AH", nullptr},
    {8, "K-1000", nullptr},
    {9, "COULTER_ACT", nullptr},
    {10, "REFLOTRON", nullptr},
    {11, "nil", nullptr}, // no class chosen (processing pauses)
    {12, "COBAS", &astm::convertCobas},
    {13, "UReader", nullptr},
    {14, "CYBOW300", nullptr},
    {15, "CYBOW100+", nullptr},
    {16, "AQT90", &astm::convertAqt90},
    {17, "ACL7000", &astm::convertAcl7000},
    {18, "CLINITEK_STATUS", nullptr},
    {19, "GEM3000", &astm::convertGem3000},
    {20, "PICCOLO", nullptr},
    {21, "ABX-ESAT", &astm::convertAbxEsat},
    {22, "ARK-510A", &eye::convertArk},
    {23, "NT-510", &eye::convertNt510},
    {24, "ARK-710A", &eye::convertArk},
    {25, "DATEI-QNK", nullptr},
    {26, "DATEI-ASTM", &astm::convertDateiAstm},
    {27, "CYBOW-R50", nullptr},
    {28, "Miditron", nullptr},
    {29, "CELL-DYN3200", nullptr},
    {30, "PICCOLO-Xpress", &astm::convertPiccoloXpress},
    {31, "DocUReader", &astm::convertDocUReader},
    {32, "smart", nullptr},
    {33, "SUPERID", nullptr},
    {34, "OPTI-R", &astm::convertOpti},
    {35, "OPTI-CCATS", &astm::convertOpti},
    {36, "Flexor", nullptr},
    {37, "CELL-DYN-Emerald", nullptr},
    {38, "FujiFilm-FDC-NX500", &immuno::convertFujiFilmNx500},
    {39, "ABX-Pentra-400", nullptr},
    {41, "Sysmex-KX-21N", nullptr},
    {42, "OPTI-CCA-TS2", &astm::convertOpti},
    {43, "CYBOW-R50S", nullptr},
    {44, "DCA-Vantage", nullptr, PreStep::Delimiters}, // pre-normalisation only
    {45, "CUBE", &immuno::convertCube},
    {46, "CELL-DYN1800", nullptr},
    {47, "MiniVidas", nullptr},
    {48, "Sysmex-XP-300", nullptr},
    {49, "CL-300", &eye::convertCl300},
    {50, "ACCESS", nullptr},
    {51, "Urisys-1100", nullptr},
    {52, "Mission-U500", nullptr},
    {53, "Mission-U120", nullptr},
    {54, "Labgeo-PT10", nullptr},
    {55, "Quo-Test", nullptr},
    {56, "Micros-Emi", nullptr},
    {57, "Aution-Eleven", nullptr},
    {58, "GlukometerPro", nullptr},
    {59, "AeskuLab-SQII", &immuno::convertAeskuLabSqii},
    {60, "FastPack", nullptr},
    {61, "Yumizen-H500", nullptr},
    {62, "Sysmex-XN-550", nullptr},
    {63, "Samsung-DM", &immuno::convertSamsungDm},
    {64, "HemoCue", nullptr},
    {65, "Cobas-u-411", nullptr},
    {66, "Adams-HA8180", nullptr},
    {67, "Aution-Max-AX4030", nullptr},
    {68, "Spotchem-SP4430", nullptr},
    {69, "ABL-9", nullptr},
    {70, "HemoCue-WBC", nullptr},
    {71, "HemoCue-WBC-DIFF", nullptr},
    {72, "Spotchem-IL1520", nullptr},
    {73, "D-Concept", nullptr},
    {74, "Finecare", nullptr}, // sends the normalized format itself
    {75, "Sysmex-UC-1000", nullptr},
    {76, "Sysmex-XS-1000", nullptr},
    {77, "Sysmex-XN-1000", nullptr},
    {78, "Poch-100i", nullptr},
    {79, "Omega-100", nullptr},
    {80, "Pocketchem", nullptr},
    {81, "Barcode-Druck", nullptr}, // label printing pseudo device
    {82, "Swelab-Alfa", nullptr},
    {83, "ABX-Pentra-MS-CRP", nullptr},
    {84, "Hemolyzer-3NG", nullptr},
    {85, "Sysmex-Suit", nullptr}, // sends the normalized format itself
    {86, "Coulter-DxH", nullptr},
    {87, "PathFast", nullptr},
    {88, "Sysmex-UWAM-UF5000", nullptr},
    {89, "FREND", &immuno::convertFrend},
};

} // namespace

// The span covers the static array, so it and the string_views inside its entries stay valid for
// the whole run.
std::span<const CatalogueEntry> catalogue() {
    return {std::begin(kCatalogue), std::end(kCatalogue)};
}

// Splits at each "|". substr with npos takes the rest, so the last name is pushed before the loop
// returns. Example: "ABL|ABL-ASTM" gives "ABL", then "ABL-ASTM". A name without a bar gives one
// element. The views point into the entry's static text.
std::vector<std::string_view> classNamesOf(const CatalogueEntry& entry) {
    std::vector<std::string_view> names;
    std::string_view rest = entry.classNames;
    while (true) {
        std::size_t bar = rest.find('|');
        names.push_back(rest.substr(0, bar));
        if (bar == std::string_view::npos)
            return names;
        rest.remove_prefix(bar + 1);
    }
}

const CatalogueEntry* findByClass(std::string_view deviceClass) {
    // Trimmed once, outside the loops. The first entry in table order whose name matches wins, so
    // " cobas " finds list number 12.
    std::string wanted = text::trim(deviceClass);
    for (const auto& entry : kCatalogue)
        for (auto name : classNamesOf(entry))
            if (text::iequals(name, wanted))
                return &entry;
    return nullptr;
}

std::vector<std::pair<int, std::string>> deviceClassItems() {
    std::vector<std::pair<int, std::string>> items;
    // An entry with list number 0 is still found by findByClass but left out here. Only the first
    // name is offered, so item 1 is "ABL", never its stored alias. Numbers absent from the table,
    // such as 40, stay gaps.
    for (const auto& entry : kCatalogue)
        if (entry.listNo > 0)
            items.emplace_back(entry.listNo, std::string(classNamesOf(entry).front()));
    return items;
}

ConvertResult runEntry(const CatalogueEntry* entry, Lines lines, const ConvertInput& input) {
    // Runs before the converter check, so entries that have only this step, such as ABL and
    // DCA2000, still get their lines pre-normalised.
    if (entry != nullptr && entry->pre == PreStep::Delimiters)
        preNormalise(lines);
    // An unknown class (null entry) and a class without a converter are treated alike: the lines
    // go on with exit None and no reason.
    if (entry == nullptr || entry->convert == nullptr) {
        ConvertResult passed;
        passed.lines = std::move(lines);
        return passed;
    }
    // The boundary: whatever a converter throws ends the packet through the error exit with a reason and never
    // reaches the cycle. Only a ConvertError carries a reason meant for the user.
    ConvertResult failed;
    // Prepared before the call. It is returned only when the converter throws, because a normal
    // return leaves the function inside the try.
    failed.exit = PacketExit::Error;
    try {
        // The lines are moved into the converter, so a failure result carries no lines.
        return entry->convert(std::move(lines), input);
    } catch (const ConvertError& e) {
        failed.reason = e.what();
    } catch (...) {
    }
    // Any non-ConvertError exception, and a ConvertError built with an empty text, leave the
    // reason empty here. Both get the generic invalid-format reason, so an error exit never has an
    // empty reason.
    if (failed.reason.empty())
        failed.reason = invalidFormatReason();
    return failed;
}

ConvertResult convertPacket(Lines lines, const ConvertInput& input) {
    return runEntry(findByClass(input.deviceClass), std::move(lines), input);
}

} // namespace ql::conv
