/*
 * Builds the LDT 3.0 file body as a list of field lines. The body holds a header record 8220, then
 * a record 8205 with sender, patient and report data, one object per evaluated test and the
 * closing notes, then the opening line of record 8221. Ldt3Lines wraps LdtLines and brackets each
 * object between an FK 8002 and an FK 8003 line carrying the same name, so the nesting in the file
 * follows the nesting of the lambda calls. writeLdt3Body returns the lines without a checksum. The
 * caller computes the FK 9300 value over them and passes it to finishLdt3, which appends that
 * value and the closing line. Values, flags and notes come from the shared helpers in ldt_common.
 */
#include "export/ldt3.h"

#include "base/codepage.h"
#include "base/text.h"
#include "export/ldt_common.h"
#include "export/ldt_line.h"

namespace ql::writer {

using namespace ql::literals;

namespace {

// Line writer with the object nesting of LDT 3.0.
class Ldt3Lines {
public:
    // The charset code goes to LdtLines, which converts each content byte through its table and
    // cuts or splits over-long contents.
    explicit Ldt3Lines(int charset) : m_lines(charset) {}
    void field(std::string_view fk, std::string_view content) { m_lines.field(fk, content); }
    // Writes the field only when the content is not empty.
    void optional(std::string_view fk, std::string_view content) {
        if (!content.empty())
            field(fk, content);
    }
    // Whatever the body writes lands between the opening and closing lines, so objects nest as
    // deep as the lambdas nest.
    template <typename F> void object(std::string_view name, F&& body) {
        field("8002", name);
        body();
        field("8003", name);
    }
    void emptyObject(std::string_view name) {
        field("8002", name);
        field("8003", name);
    }
    LdtLines& lines() { return m_lines; }

private:
    LdtLines m_lines;
};

// With the flag set, an 8-character date is turned from ddmmyyyy into yyyymmdd, e.g. "01020304"
// becomes "03040201". Any other length, or the flag off, returns the date unchanged.
std::string ymd(const std::string& date, bool ddmmyyyy) {
    if (ddmmyyyy && date.size() == 8)
        return date.substr(4, 4) + date.substr(2, 2) + date.substr(0, 2);
    return date;
}

} // namespace

Ldt3Body writeLdt3Body(const eval::PacketModel& model, const std::vector<std::string>& results, const LdtOptions& o,
                       const PacketContext& ctx) {
    Ldt3Body out;
    out.testCount = model.testCount;
    Ldt3Lines L(o.charset);
    // The message date is normalised here, while measurementYmdhms already returns yyyymmdd. The
    // two mid calls take characters 1 to 8 as the date and 9 to 14 as the time of that
    // yyyymmddhhnnss string.
    const std::string messageDate = ymd(model.messageDate, o.ldtAd);
    const std::string messageTime = model.messageTimeHhnnss;
    const std::string measurement = measurementYmdhms(model, o.ldtAd);
    const std::string measDate = text::mid(measurement, 1, 8);
    const std::string measTime = text::mid(measurement, 9, 6);
    // Used for the creation, report and measurement timestamps: an Obj_0054 holding the date in FK
    // 7278 and the time in FK 7279.
    auto timestamp = [&](const std::string& date, const std::string& time) {
        L.object("Obj_0054", [&] {
            L.field("7278", date);
            L.field("7279", time);
        });
    };

    // The header record opened here is closed by the FK 8001 "8220" line below.
    L.field("8000", "8220");
    L.field("8132", "Kopfdaten");
    L.object("Obj_0032", [&] {
        L.field("8151", "Sendendes_System");
        L.object("Obj_0051", [&] {
            L.field("0001", "LDT3.0.7");
            L.field("0103", "Quenlark");
            L.field("0132", "V11.X.X");
        });
        L.field("8218", "Timestamp_Erstellung_Datensatz");
        timestamp(messageDate, messageTime);
    });
    L.field("8136", "Laborkennung");
    L.object("Obj_0036", [&] {
        L.field("8239", "Laborbezeichnung");
        L.object("Obj_0043", [&] { L.field("1250", o.labName); });
        L.field("7266", "3");
    });
    L.field("8119", "Betriebsstaette");
    L.object("Obj_0019", [&] {
        L.field("0204", "4");
        L.field("0203", o.bsnr);
        // A short lanr is padded on the right with zeros to nine characters, e.g. "1234567"
        // becomes "123456700". Longer values are written whole.
        L.field("0201", o.lanr.size() < 9 ? o.lanr + std::string(9 - o.lanr.size(), '0') : o.lanr);
        L.field("8143", "Organisation");
        L.object("Obj_0043", [&] {
            L.field("1250", o.labName);
            L.field("8229", "Anschrift_Arbeitsstelle");
            L.object("Obj_0007", [&] {
                L.field("3107", o.street);
                L.field("3109", o.houseNumber);
                L.field("3112", o.postcode);
                L.field("3113", o.city);
                L.field("1202", "1");
            });
        });
    });
    L.field("8001", "8220");

    // The ident may be generated. It is then passed out in generatedIdent so the caller can keep
    // it for the packet.
    RequestIdent req = requestIdent(model, o, ctx);
    if (req.wasGenerated)
        out.generatedIdent = req.generated;
    const std::string& ident = req.ident;
    // This record stays open over patient, report and all tests until the FK 8001 "8205" line.
    L.field("8000", "8205");
    L.field("8122", "Einsenderidentifikation");
    L.object("Obj_0022", [&] { L.field("7321", "02"); });

    L.field("8145", "Patient");
    L.object("Obj_0045", [&] {
        L.field("8147", "Person");
        L.object("Obj_0047", [&] {
            L.field("7420", "12");
            std::string name = text::trim(model.name);
            std::string first = text::trim(model.firstName);
            // A birth date in any form other than ddmmyyyy, with or without dots, is written as
            // "00000000".
            std::string birth = birthDateYmd(model.birthDate).value_or("00000000");
            // A QC packet carries device and level in the patient fields. The highest digit 1 to 4
            // in the level wins, e.g. level "13" gives first name "Quali-Level-3" and birth
            // "19331111". Without such a digit the name is "Quali-Level-" and the birth
            // "00000000".
            if (model.qc.isQc) {
                char highest = '\0';
                for (char d : model.qc.level)
                    if (d >= '1' && d <= '4' && d > highest)
                        highest = d;
                name = model.qc.device + "-" + std::to_string(ctx.deviceNumber);
                first = highest ? std::string("Quali-Level-") + highest : std::string("Quali-Level-");
                birth = highest ? std::string("19") + highest + highest + "1111" : std::string("00000000");
            } else if ((ident.empty() && !o.autonr) || o.beides) {
                name = ldtName(model.name, "#Name");
                first = ldtName(model.firstName, "#Vorname");
                if (ctx.handover && o.pidKontrolle && ctx.practicePatientNumber != ctx.packetPatientId) {
                    name = "Pat-Nr";
                    first = "falsch";
                    birth = "00000000";
                }
            }
            L.field("3101", name);
            L.field("3102", first);
            L.field("3103", birth);
            L.field("3110", model.sex);
            // The address object is written in every handover, even when all four parts are empty
            // and it holds no fields.
            if (ctx.handover) {
                L.field("8228", "Wohnanschrift");
                L.object("Obj_0007", [&] {
                    L.optional("3107", ctx.patientStreet);
                    L.optional("3109", ctx.patientHouseNumber);
                    L.optional("3112", ctx.patientPostcode);
                    L.optional("3113", ctx.patientCity);
                });
                L.optional("3000", ctx.practicePatientNumber);
            }
        });
    });

    L.field("8117", "Befundinformationen");
    L.object("Obj_0017", [&] {
        // With an empty ident these lines, like 7304 and 7364 below, are left out, but their
        // enclosing objects are still written.
        L.optional("8310", ident);
        L.optional("8311", ident);
        L.optional("7305", ident);
        L.field("8401", "E");
        L.field("7308", "1");
        L.field("8216", "Timestamp_Befunderstellung");
        timestamp(measDate, measTime);
    });
    L.field("8137", "Material");
    L.object("Obj_0037", [&] { L.optional("7364", ident); });

    const std::string devices = deviceLine(model);
    const std::string date = dateLine(model, o.ldtAd);
    const std::string op = text::trim(model.operatorName);
    const std::string qcLine = "Quali-Report: Charge " + model.qc.lot + " - Level " + model.qc.level;
    // The ldt3 flag makes non-numeric values "-0.0" and keeps text-like values in FK 8420. Dropped
    // tests lower the reported test count.
    const EvaluatedTests evaluated = evaluateTests(results, model, o, ctx, true);
    out.testCount -= evaluated.skipped;

    L.field("8135", "Laborergebnisbericht");
    L.object("Obj_0035", [&] {
        for (const auto& test : evaluated.tests) {
            // A named reference, not a structured binding: the lambdas below capture it.
            const TestEntry& t = test.second;
            // An entry without an ident writes nothing but is not subtracted from the test count.
            if (t.ident.empty())
                continue;
            if (o.r8480 && !t.status.empty())
                L.field("8480", t.status);
            // A test whose section field matches one of these codes gets only its section header
            // and an empty object: no value, unit, notes or reference lines.
            static const std::pair<const char*, std::array<const char*, 3>> kSections[] = {
                {"UE8161", {"8161", "UE_Mikrobiologie", "Obj_0061"}},
                {"UE8162", {"8162", "UE_Zytologie_Krebsvorsorge", "Obj_0062"}},
                {"UE8163", {"8163", "UE_Zytologie", "Obj_0063"}},
                {"UE8155", {"8155", "UE_Transfusionsmedizin/Mutterschaftsvorsorge", "Obj_0055"}},
            };
            bool special = false;
            // The codes are distinct, so at most one section is written per test even though the
            // loop does not stop at a match.
            for (const auto& [code, s] : kSections) {
                if (t.section == code) {
                    L.field(s[0], s[1]);
                    L.emptyObject(s[2]);
                    special = true;
                }
            }
            if (special)
                continue;
            L.field("8160", "UE_Klinische_Chemie");
            L.object("Obj_0060", [&] {
                L.optional("7304", ident);
                L.optional("7364", ident);
                L.field("8410", t.ident);
                if (o.r8411)
                    L.field("8411", t.ident);
                L.field("8418", "A");
                // With ohne842021, an empty value drops both FK 8420 and FK 8421. Otherwise an
                // empty unit is written as "kA".
                if (!(t.value.empty() && o.ohne842021)) {
                    L.field("8420", t.value);
                    L.field("8421", t.unit.empty() ? std::string("kA") : t.unit);
                }
                L.field("8419", "2");
                L.field("8236", "Testbezogene_Hinweise");
                L.object("Obj_0068", [&] {
                    // Test notes appear only with kom13. A mapped flag starting with 'a' is
                    // written as a note itself.
                    if (o.kom13) {
                        if (!t.mappedFlag.empty() && t.mappedFlag[0] == 'a')
                            L.field("3564", t.mappedFlag);
                        if (!t.parameterText.empty())
                            L.field("3564", "Parameter: " + t.parameterText);
                        if (!t.comment1.empty()) {
                            L.field("3564", "Anmerkung:");
                            L.field("3564", t.comment1);
                        }
                        L.optional("3564", t.comment2);
                        L.optional("3564", t.comment3);
                    }
                });
                L.field("8225", "Timestamp_Messung");
                timestamp(measDate, measTime);
                L.field("8142", "Normalwert");
                L.object("Obj_0042", [&] {
                    for (const auto& [fk, content] : t.referenceLines)
                        L.field(fk, content);
                    // With treshold, the flag after the reference comparison is written, and one
                    // starting with 'a' becomes "!".
                    if (o.treshold && !t.flag.empty())
                        L.field("8422", t.flag[0] == 'a' ? std::string("!") : t.flag);
                });
            });
        }
        // A QC packet adds a lot entry after the tests. It sits directly in Obj_0035 rather than
        // in an Obj_0060.
        if (model.qc.isQc) {
            L.field("8410", "Charge");
            if (o.r8411)
                L.field("8411", "Charge");
            L.field("8418", "A");
            L.field("8420", model.qc.lot);
            L.field("8421", "kA");
            L.field("8419", "2");
            L.field("8236", "Testbezogene_Hinweise");
            L.object("Obj_0068", [&] {
                L.field("3564", devices);
                if (!op.empty())
                    L.field("3564", "Benutzer: " + model.operatorName);
                L.optional("3564", date);
                L.field("3564", qcLine);
            });
        }
        L.field("8221", "Timestamp_Erstellung_Laborergebnisbericht");
        timestamp(messageDate, messageTime);
        L.field("8167", "Zusätzliche Informationen"_cp);
        L.object("Obj_0068", [&] {
            // With r8490 the device, operator, date and QC lines are repeated here. The record
            // notes and device notes follow in every case.
            if (o.r8490) {
                L.field("3564", devices);
                if (!op.empty())
                    L.field("3564", "Benutzer: " + model.operatorName);
                L.optional("3564", date);
                if (model.qc.isQc)
                    L.field("3564", qcLine);
            }
            for (const auto& note : recordNotes(results, model, o))
                L.field("3564", note);
            for (const auto& note : ctx.deviceNotes)
                L.optional("3564", note);
            if (o.kestrel) {
                L.field("8493", devices);
                if (!op.empty())
                    L.field("8492", model.operatorName);
            }
        });
    });
    L.field("8001", "8205");
    // Record 8221 is left open: finishLdt3 appends the checksum and the closing line once the
    // caller has computed the checksum over these lines.
    L.field("8000", "8221");

    out.referenceValuesPresent = evaluated.referencesActive;
    // The lines carry no line ends. The notes list what LdtLines cut or split to fit the line
    // length.
    out.lines = L.lines().lines();
    out.notes = L.lines().notes();
    out.fileName = "Z01" + ctx.baseName + ".LDT";
    return out;
}

// The body lines are replayed with raw, so they are not converted or split a second time. Only the
// two closing fields pass through the charset table.
std::string finishLdt3(const Ldt3Body& body, const std::string& checksum, int charset) {
    LdtLines L(charset);
    for (const auto& line : body.lines)
        L.raw(line);
    L.field("9300", checksum);
    L.field("8001", "8221");
    return text::joinLines(L.lines());
}

} // namespace ql::writer
