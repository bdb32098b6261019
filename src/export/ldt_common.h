#pragma once

// Pieces the LDT 2 and LDT 3.0 writers share: the request ident, patient names and dates, the evaluation of one
// result record and the note texts.

#include "export/export_input.h"
#include "export/value_tidy.h"

#include <string>
#include <utility>
#include <vector>

namespace ql::writer {

// Request ident of the packet: the patient identifier, or with P4gleichO4 the sample identifier; a QC packet gets
// the generated ident first. When the result is empty and `autonr` is on, the generated ident. The generated ident
// is made once per packet (`model.requestIdent` when already set) and returned in `generated`.
struct RequestIdent {
    std::string ident;
    std::string generated; // the generated ident when one was used, for the packet model
    bool wasGenerated = false;
    bool byAutonr = false; // made because no ident was sent and [settings] autonr is on
};
RequestIdent requestIdent(const eval::PacketModel& model, const LdtOptions& o, const PacketContext& ctx);

// Surname / first name for the patient lines: "X" prefix when not starting with a letter, cut to 32, "#Name" /
// "#Vorname" when empty.
std::string ldtName(std::string_view name, std::string_view fallback);

// "dd.mm.yyyy" or "ddmmyyyy" to "yyyymmdd"; nullopt for any other form.
std::optional<std::string> birthDateYmd(std::string_view birthDate);
// Birth date without dots ("ddmmyyyy").
std::string withoutDots(std::string_view date);

// Device designations 1, 2, 3 joined by single blanks (empty ones left out).
std::string deviceLine(const eval::PacketModel& model);
// "am dd.mm.yyyy[ um hh:mm Uhr]" from the report date; empty when there is no report date.
std::string dateLine(const eval::PacketModel& model, bool ldtAd);
// Report date (ddmmyyyy) of the measurement date-time (the result time, else the message date); empty when none.
std::string reportDateDdmmyyyy(const eval::PacketModel& model, bool ldtAd);
// Measurement date-time as yyyymmddhhnnss (result time, else message date and time).
std::string measurementYmdhms(const eval::PacketModel& model, bool ldtAd);

// One result record (an "R" line) evaluated for the LDT writers.
struct TestEntry {
    bool skipped = false; // text line or dropped by LeereSaetzeLoeschen (the test count goes down)
    std::string ident;
    std::string value;     // as written in FK 8420
    std::string valueText; // value + " " + unit for FK 8480 (text-like values only)
    bool textLike = false;
    std::string unit; // as written in FK 8421 (empty: none)
    std::string status;
    std::string mappedFlag; // flag after mapping, before the comparison
    std::string flag;       // after the reference comparison
    std::string feeCode;
    std::string parameterText, comment1, comment2, comment3;
    ReferenceLines referenceLines;
    std::string section; // field 18, trimmed
};

// Empties an entry for the next test, keeping the room its strings have taken.
void clearTestEntry(TestEntry& entry);

// `referencesActive` is the packet's reference values present flag; a value with an uncertainty marker clears it
// for the rest of the packet. `ldt3` adds the LDT 3.0 rule that a value which is no number becomes "-0.0" and
// keeps text-like values in FK 8420.
TestEntry evaluateTest(std::string_view line, const eval::PacketModel& model, const LdtOptions& o,
                       const PacketContext& ctx, bool& referencesActive, bool ldt3);
// The same into `entry`, which must be new or cleared by clearTestEntry: a writer that handles one test at a time
// reuses one entry for the whole packet.
void evaluateTestInto(TestEntry& entry, std::string_view line, const eval::PacketModel& model, const LdtOptions& o,
                      const PacketContext& ctx, bool& referencesActive, bool ldt3);

// Every R record of `results` evaluated in order, as the writers pass them on.
struct EvaluatedTests {
    // The record line (a view into the results passed in) and its entry; skipped tests left out.
    std::vector<std::pair<std::string_view, TestEntry>> tests;
    int skipped = 0;               // tests left out: the packet's test count drops by these
    bool referencesActive = false; // the reference values present flag afterwards
};
EvaluatedTests evaluateTests(const std::vector<std::string>& results, const eval::PacketModel& model,
                             const LdtOptions& o, const PacketContext& ctx, bool ldt3);
// The entries point into `results`: a temporary list would leave them dangling.
EvaluatedTests evaluateTests(std::vector<std::string>&& results, const eval::PacketModel& model, const LdtOptions& o,
                             const PacketContext& ctx, bool ldt3) = delete;

// The text lines of O and R records written as notes (FK 8490 in LDT 2, FK 3564 in LDT 3.0). Also returns the O
// comments that become the packet's comments.
std::vector<std::string> recordNotes(const std::vector<std::string>& results, const eval::PacketModel& model,
                                     const LdtOptions& o);

// True for a test ident "Z" + three characters while the packet has text lines.
bool isTextLine(const eval::PacketModel& model, std::string_view ident);

} // namespace ql::writer
