#include "export/ldt2.h"

#include "base/record.h"
#include "base/text.h"
#include "export/ldt_common.h"
#include "export/ldt_line.h"
#include "export/value_tidy.h"

#include <algorithm>
#include <cstring>

namespace ql::writer {

namespace {

std::string zeros(long long n, std::size_t width) {
    return text::padZero(std::to_string(n), width);
}

// The FK 8100 line of a record while its size is not known yet: twelve characters, as the line has them for a
// record of fewer than 100000 bytes.
constexpr std::string_view kOpen8100 = "014810000000";

// A record being written: where it starts and where its FK 8100 line is.
struct OpenRecord {
    std::size_t start;
    std::size_t line8100;
};

// Starts a record with its record type line and a stand-in for the FK 8100 line, whose size is known only at the
// record's end.
OpenRecord openRecord(LdtText& L, std::string_view typeLine) {
    const std::size_t start = L.bytes().size();
    L.raw(typeLine);
    const std::size_t line8100 = L.bytes().size();
    L.raw(kOpen8100);
    return {start, line8100};
}

// Fills in the record's FK 8100 line with the record's bytes (its own 14 included); returns that size.
std::size_t closeRecord(LdtText& L, const OpenRecord& record) {
    std::string& bytes = L.bytes();
    const std::size_t size = bytes.size() - record.start;
    bytes.replace(record.line8100, kOpen8100.size(), "0148100" + zeros(static_cast<long long>(size), 5));
    return size;
}

// The largest record whose FK 8100 line keeps the twelve characters it was counted with.
constexpr std::size_t kMaxRecordBytes = 99999;

// formatDateTime's "dd.mm.yyyy hh:mm:ss", written without printf for the values a clock gives; others as that
// function writes them.
std::string dateTimeText(const DateTime& d) {
    auto within = [](int v, int last) { return v >= 0 && v <= last; };
    if (!within(d.day, 99) || !within(d.month, 99) || !within(d.year, 9999) || !within(d.hour, 99) ||
        !within(d.minute, 99) || !within(d.second, 99))
        return formatDateTime(d);
    char text[] = "dd.mm.yyyy hh:mm:ss";
    auto put = [&text](std::size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, d.day, 2);
    put(3, d.month, 2);
    put(6, d.year, 4);
    put(11, d.hour, 2);
    put(14, d.minute, 2);
    put(17, d.second, 2);
    return std::string(text, sizeof text - 1);
}

std::string ddmmyyyy(const DateTime& d) {
    return zeros(d.day, 2) + zeros(d.month, 2) + zeros(d.year, 4);
}

} // namespace

std::string ldt2FileName(const std::string& baseName, const LdtOptions& o) {
    if (o.kestrel)
        return text::mid(baseName, 1, 1) + text::mid(o.customerNumber, 1, 2) + text::mid(baseName, 4, 5) + ".LDT";
    return baseName + ".LDT";
}

LdtFile writeLdt2(const eval::PacketModel& model, const std::vector<std::string>& results, const LdtOptions& o,
                  const PacketContext& ctx) {
    LdtFile out;
    out.testCount = model.testCount;
    out.referenceValuesPresent = model.referenceValuesPresent;
    LdtText L(o.charset);
    L.bytes().reserve(1024 + 200 * results.size());

    // Header record
    const OpenRecord header = openRecord(L, "01380008220");
    for (const auto& [fk, value] : o.header) {
        std::string v = value;
        if (fk == "0201") {
            v = text::padZero(v, 9);
            if (v.rfind("00", 0) == 0)
                v = v.substr(2, 7);
        }
        if (fk == "8312" && v.empty())
            v = "000";
        L.field(fk, v);
    }
    L.field("9103", o.ldtAd ? ddmmyyyy(ctx.now) : text::mid(model.messageDate, 1, 8));
    const std::size_t headerBytes = closeRecord(L, header);

    // Result record
    const OpenRecord record = openRecord(L, "0138000" + o.recordType);
    RequestIdent req = requestIdent(model, o, ctx);
    if (req.wasGenerated)
        out.generatedIdent = req.generated;
    const std::string& ident = req.ident;
    if (!ident.empty()) {
        if (o.fk8405)
            L.field("8405", ident);
        if (o.fk8311) {
            bool withTime = o.dateTime8311 && !req.byAutonr;
            L.field("8311", withTime ? ident + "-" + dateTimeText(ctx.now) : ident);
        }
        if (o.fk8310)
            L.field("8310", ident);
    }
    const std::string measurement = measurementYmdhms(model, o.ldtAd);
    const std::string reportDate = o.ldtAd ? reportDateDdmmyyyy(model, o.ldtAd) : text::mid(measurement, 1, 8);
    L.field("8301", reportDate);
    L.field("8302", reportDate);
    L.field("8303", model.resultTimeHhnn);

    if (model.qc.isQc) {
        for (char d : std::string("1234")) {
            if (model.qc.level.find(d) == std::string::npos)
                continue;
            L.field("3101", model.qc.device + "-" + std::to_string(ctx.deviceNumber));
            L.field("3102", std::string("Quali-Level-") + d);
            std::string year = std::string("19") + d + d;
            L.field("3103", o.ldtAd ? "1111" + year : year + "1111");
        }
    } else if ((ident.empty() && !o.autonr) || o.beides) {
        std::string name = ldtName(model.name, "#Name");
        std::string first = ldtName(model.firstName, "#Vorname");
        std::string birth = model.birthDate;
        if (ctx.handover && o.pidKontrolle && ctx.practicePatientNumber != ctx.packetPatientId) {
            name = "Pat-Nr";
            first = "falsch";
            birth.clear();
        }
        L.field("3101", name);
        L.field("3102", first);
        if (!(o.beides && text::trim(birth).empty())) {
            std::string b = "00000000";
            if (!text::trim(birth).empty()) {
                if (o.ldtAd) {
                    std::string plain = withoutDots(text::trim(birth));
                    if (plain.size() == 8 && text::isDigits(plain))
                        b = plain;
                } else if (auto ymd = birthDateYmd(birth)) {
                    b = *ymd;
                }
            }
            L.field("3103", b);
        }
    }
    L.field("3110", model.sex);
    L.field("8401", "E");

    struct Billing {
        bool on;
        const char* type;
        const char* code;
    };
    for (const Billing& b :
         {Billing{o.kPatient, "K", "1"}, Billing{o.pPatient, "P", "3"}, Billing{o.bgFall, "BG", "4"}}) {
        if (!b.on)
            continue;
        L.field("8609", b.type);
        if (!o.customerNumber.empty())
            L.field("8615", o.customerNumber);
        L.field("8403", b.code);
    }

    const std::string devices = deviceLine(model);
    const std::string date = dateLine(model, o.ldtAd);
    const std::string op = text::trim(model.operatorName);
    const std::string qcLine = "Quali-Report: Charge " + model.qc.lot + " - Level " + model.qc.level;
    if (model.qc.isQc) {
        L.field("8410", "Charge");
        if (o.r8411)
            L.field("8411", "Charge");
        L.field("8420", model.qc.lot);
        L.field("8421", "kA");
        L.field("8480", devices);
        if (!op.empty())
            L.field("8480", "Benutzer: " + model.operatorName);
        if (!date.empty())
            L.field("8480", date);
        L.field("8480", qcLine);
    }

    // The tests one at a time, each written as soon as it is evaluated, in one entry reused for all of them.
    bool referencesActive = model.referenceValuesPresent;
    TestEntry t;
    for (const std::string& line : results) {
        if (line.empty() || line[0] != 'R')
            continue;
        clearTestEntry(t);
        evaluateTestInto(t, line, model, o, ctx, referencesActive, false);
        if (t.skipped) {
            --out.testCount;
            continue;
        }
        L.field("8410", t.ident);
        if (o.r8411)
            L.field("8411", t.ident);
        if (o.lz && !t.feeCode.empty())
            L.field("5001", t.feeCode);
        if (!(t.value.empty() && o.ohne842021)) {
            L.field("8420", t.value);
            L.field("8421", t.unit.empty() ? std::string_view("kA") : std::string_view(t.unit));
        }
        if (o.r8480 && !t.status.empty())
            L.field("8480", t.status);
        if (t.textLike && o.r8420a8480)
            L.field("8480", t.valueText);
        if (o.kom13 && !t.mappedFlag.empty() && t.mappedFlag[0] == 'a')
            L.field("8480", t.mappedFlag);
        if (o.kom13) {
            if (!t.parameterText.empty())
                L.field("8480", "Parameter: " + t.parameterText);
            if (!t.comment1.empty()) {
                L.field("8480", "Anmerkung:");
                L.field("8480", t.comment1);
            }
            if (!t.comment2.empty())
                L.field("8480", t.comment2);
            if (!t.comment3.empty())
                L.field("8480", t.comment3);
        }
        for (const auto& [fk, content] : t.referenceLines)
            L.field(fk, content);
        if (o.treshold && !t.flag.empty())
            L.field("8422", t.flag[0] == 'a' ? std::string_view("!") : std::string_view(t.flag));
    }
    out.referenceValuesPresent = referencesActive;

    if (o.r8490) {
        L.field("8490", devices);
        if (!op.empty())
            L.field("8490", "Benutzer: " + model.operatorName);
        if (!date.empty())
            L.field("8490", date);
        if (model.qc.isQc)
            L.field("8490", qcLine);
        for (const auto& note : recordNotes(results, model, o))
            L.field("8490", note);
    }
    for (const auto& note : ctx.deviceNotes)
        if (!note.empty())
            L.field("8490", note);
    if (o.kestrel) {
        L.field("8491", devices);
        if (!op.empty())
            L.field("8492", model.operatorName);
    }
    const std::size_t recordBytes = closeRecord(L, record);

    // Trailer: its own 44 bytes are part of the total.
    const std::size_t total = L.bytes().size() + 44;
    L.raw("01380008221");
    L.raw("014810000044");
    L.raw("0179202" + zeros(static_cast<long long>(total), 8));

    // What checkLdt2 looks at, known from the writing: every line states its length, the record type line included
    // (a four-character type), both records' sizes fit their FK 8100 lines, and the trailer's two lines are exact.
    const bool plainType = o.recordType.size() == 4 && o.recordType.find_first_of("\r\n") == std::string::npos;
    out.consistent = L.plainFields() && plainType && headerBytes <= kMaxRecordBytes && recordBytes <= kMaxRecordBytes;

    out.bytes = std::move(L.bytes());
    out.fileName = ldt2FileName(ctx.baseName, o);
    out.notes = std::move(L.notes());
    return out;
}

std::optional<std::string> checkLdt2(const std::string& bytes) {
    long long sum8100 = 0;
    long long total9202 = -1;
    // Lines as text::forEachLine gives them (CR LF, LF or a lone CR ends one), read in one pass without a call per
    // line: the file has a few hundred lines and is checked before every delivery.
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* stop = lf ? lf : end;
        if (const auto* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(stop - at))))
            stop = cr;
        const std::string_view line(at, static_cast<std::size_t>(stop - at));
        at = stop;
        if (at < end)
            at += (*at == '\r' && at + 1 < end && at[1] == '\n') ? 2 : 1;

        // The length: the line's first three characters (fewer on a shorter line), all of them digits.
        const std::size_t headSize = std::min<std::size_t>(line.size(), 3);
        std::size_t len = 0;
        bool digits = headSize > 0;
        for (std::size_t i = 0; digits && i < headSize; ++i) {
            digits = line[i] >= '0' && line[i] <= '9';
            len = len * 10 + static_cast<std::size_t>(line[i] - '0');
        }
        if (!digits || len != line.size() + 2)
            return "Zeilenlaenge falsch: " + std::string(line.substr(0, 20));
        if (line.size() < 7)
            continue;
        const std::string_view fk(line.data() + 3, 4);
        if (fk == "8100")
            sum8100 += text::parseInt(line.substr(7, 5)).value_or(0);
        else if (fk == "9202")
            total9202 = text::parseInt(line.substr(7, 8)).value_or(-1);
    }
    const long long size = static_cast<long long>(bytes.size());
    if (sum8100 != size || total9202 != size)
        return "Summe 8100 <> Eintrag Gesamtanzahl Byte\r\n[ " + std::to_string(sum8100) + "<>" +
               std::to_string(total9202) + " ]";
    return std::nullopt;
}

} // namespace ql::writer
