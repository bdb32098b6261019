/*
 * Reduces a packet's result list to its H, L, O, P and R records, reads them into the packet
 * model, judges the packet's validity, and later rewrites the same records into their output form.
 * interpret runs first. It keeps the record lines, resets the model while carrying over QC and
 * text lines, and requires at least one patient and one result record. It then calls
 * interpretRecords, which dispatches each line by its first character to read helpers that share
 * one validity flag. outputForm runs later: it may take patient data from the handover, then
 * applies toOutputForm to every line in place; outputFormLine does the same on a copy.
 */
#include "evaluation/interpretation.h"

#include "base/calendar.h"
#include "base/messages.h"
#include "base/record.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ql::eval {

namespace {

// Only the first character of a result status (field 9 of a result record) is tested against this
// set.
constexpr std::string_view kResultStatusFirst = "!*ABCFGNORSTUVWXcefxz";

// Whether a byte may begin a result status, looked up.
constexpr std::array<bool, 256> kStatusFirstTable = [] {
    // Built at compile time: each byte of kResultStatusFirst marks its entry true and all others
    // stay false, so readResult tests a status with one index instead of a search.
    std::array<bool, 256> table{};
    for (const char c : kResultStatusFirst)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// "yyyymmdd" as "dd.mm.yyyy" when it is a real calendar date; empty otherwise.
std::string birthDateFrom(const std::string& yyyymmdd) {
    // Anything but exactly eight digits, such as a seven-digit value or text with dots, gives an
    // empty birth date.
    if (yyyymmdd.size() != 8 || !text::isDigits(yyyymmdd))
        return {};
    // The digits were checked above, so std::stoi sees only digit strings here.
    int y = std::stoi(yyyymmdd.substr(0, 4)), m = std::stoi(yyyymmdd.substr(4, 2)),
        d = std::stoi(yyyymmdd.substr(6, 2));
    // Eight digits that calendar::isValidDate rejects give an empty birth date, just like
    // malformed text.
    if (!calendar::isValidDate(y, m, d))
        return {};
    // The original substrings are reordered, so leading zeros stay: yyyymmdd becomes dd.mm.yyyy.
    return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." + yyyymmdd.substr(0, 4);
}

// Components from `first` on, joined by "-".
std::string restJoined(const std::string& fieldText, std::size_t first) {
    // Skips first-1 carets. For "A^B^C^D" with first 3, start ends after the second caret, giving
    // "C-D". With fewer carets than needed the result is empty.
    std::size_t start = 0;
    for (std::size_t i = 1; i < first; ++i) {
        std::size_t p = fieldText.find('^', start);
        if (p == std::string::npos)
            return {};
        start = p + 1;
    }
    return text::replaceAll(fieldText.substr(start), "^", "-");
}

// A stamp that is not 14 characters long marks the packet invalid but is still read into the
// model.
void readHeader(const std::string& line, PacketModel& m, bool ldtDateOrder, bool& valid) {
    std::string sender = rec::field(line, 5);
    // A single trailing "^" is dropped so it does not end device3 with a "-"; a trailing "^^" is
    // kept as it stands.
    if (sender.ends_with('^') && !sender.ends_with("^^"))
        sender.pop_back();
    m.device1 = rec::component(sender, 1);
    m.device2 = rec::component(sender, 2);
    m.device3 = restJoined(sender, 3);

    const std::string stamp = rec::field(line, 14);
    if (stamp.size() != 14)
        valid = false;
    // text::mid counts from 1. For a stamp yyyymmddhhnnss, ymd is yyyymmdd, the hhnn time is hhnn
    // and the hhnnss time is hhnnss.
    const std::string ymd = text::mid(stamp, 1, 8);
    // With ldtDateOrder the message date becomes ddmmyyyy, otherwise it stays yyyymmdd; the result
    // date may later fall back to this value.
    m.messageDate = ldtDateOrder ? text::mid(ymd, 7, 2) + text::mid(ymd, 5, 2) + text::mid(ymd, 1, 4) : ymd;
    m.messageTimeHhnn = text::mid(stamp, 9, 4);
    m.messageTimeHhnnss = text::mid(stamp, 9, 6);
    // determinationTime is always "dd.mm.yyyy hh:nn:ss", whatever ldtDateOrder says.
    m.determinationTime = text::mid(stamp, 7, 2) + "." + text::mid(stamp, 5, 2) + "." + text::mid(stamp, 1, 4) + " " +
                          text::mid(stamp, 9, 2) + ":" + text::mid(stamp, 11, 2) + ":" + text::mid(stamp, 13, 2);
}

void readOrder(const std::string& line, PacketModel& m) {
    const std::string sample = rec::field(line, 4);
    std::size_t caret = sample.find('^');
    // With no caret, substr(0, npos) takes the whole field.
    m.sampleId = text::trim(sample.substr(0, caret));
    // This relies on m.qc being set before reading, which interpret does before calling
    // interpretRecords.
    if (m.sampleId.empty() && m.qc.isQc)
        m.sampleId = "QC";
    // The second identifier is the first word of what follows the first caret, with that part's
    // carets turned into blanks.
    m.sampleIdPart2 = caret == std::string::npos ? std::string()
                                                 : text::word(text::replaceAll(sample.substr(caret + 1), "^", " "), 1);
    m.collectionTime = rec::field(line, 8);
    const std::string specimen = rec::field(line, 16);
    for (std::size_t k = 0; k < 3; ++k)
        m.specimen[k] = rec::component(specimen, k + 1);
    // The fourth descriptor is everything after the third "^".
    std::size_t start = 0;
    bool hasFourth = true;
    // Skips three carets. For "a^b^c^d^e", specimen[3] is "d^e" with its caret kept; with fewer
    // than three carets it is empty.
    for (int k = 0; k < 3 && hasFourth; ++k) {
        std::size_t p = specimen.find('^', start);
        if (p == std::string::npos)
            hasFourth = false;
        else
            start = p + 1;
    }
    m.specimen[3] = hasFourth ? specimen.substr(start) : std::string();
    for (std::size_t k = 0; k < 3; ++k)
        m.orderComments[k] = rec::field(line, 30 + k);
}

void readPatient(const std::string& line, PacketModel& m, const HandoverState& handover) {
    m.patientId = rec::field(line, 4);
    const std::string name = rec::field(line, 6);
    m.name = rec::component(name, 1);
    m.firstName = rec::component(name, 2);
    m.furtherName = restJoined(name, 3);
    m.birthDate = birthDateFrom(rec::field(line, 8));
    m.sexSent = text::upper(rec::field(line, 9));
    if (m.sexSent == "M")
        m.sexCode = "1";
    else if (m.sexSent == "F" || m.sexSent == "W")
        m.sexCode = "2";
    else
        m.sexCode = "0";
    std::string bdtSex;
    // In handover mode the handover decides sexCode on its own, recognising only "M" and "W". The
    // birth date is taken as handed over, even when empty.
    if (handover.active) {
        bdtSex = text::upper(handover.sex);
        m.sexCode = bdtSex == "M" ? "1" : bdtSex == "W" ? "2" : "0";
        m.birthDate = handover.birthDate;
    }
    // "M" from either source wins, then "W" or "F" from either, else "U". A handover "W" with a
    // record "M" therefore gives sex "M".
    if (bdtSex == "M" || m.sexSent == "M")
        m.sex = "M";
    else if (bdtSex == "W" || m.sexSent == "W" || m.sexSent == "F")
        m.sex = "W";
    else
        m.sex = "U";
}

// Result records: count, operator, result time and the validity rules of a result line.
void readResult(const std::string& line, PacketModel& m, bool& haveSeqOneTime, bool& valid) {
    // Every result record is counted, valid or not.
    ++m.resultCount;
    const rec::Fields fields(line, 12);
    // A sequence number in field 2 that does not parse as an integer makes the whole packet
    // invalid.
    if (!text::parseInt(fields.raw(2)))
        valid = false;
    // The operator comes from the first result record whose field 11 is not empty.
    if (m.operatorName.empty())
        m.operatorName = fields.field(11);
    const std::string_view time = fields.view(12);
    // The result time is taken from the first record with sequence number "1" that carries a time.
    // Until such a record appears, the first non-empty time stands in, and a later "1" replaces
    // it. After a "1" has supplied a time, all later times are ignored.
    if (!time.empty() && !haveSeqOneTime) {
        if (fields.view(2) == "1") {
            m.resultTime = time;
            haveSeqOneTime = true;
        } else if (m.resultTime.empty()) {
            m.resultTime = time;
        }
    }
    // The time has already been taken above even when its length makes the packet invalid.
    if (!time.empty() && time.size() != 14)
        valid = false;
    const std::string_view status = fields.view(9);
    // An empty status is allowed; otherwise only its first character is checked.
    if (!status.empty() && !kStatusFirstTable[static_cast<unsigned char>(status[0])])
        valid = false;
    // The test identifier must begin with "^^^" right behind a sequence number of one to three digits: the first
    // "^^^" of the line starts at 4, 5 or 6, so it lies within the first 9 characters.
    const std::size_t carets = std::string_view(line).substr(0, 9).find("^^^");
    // For "R|1|^^^T1" the carets start at 4, and for "R|123|^^^T1" at 6. A four-digit sequence
    // number pushes them past the window.
    if (carets == std::string::npos || carets < 4 || carets > 6)
        valid = false;
}

} // namespace

// Lines are read in list order, so fields set by several records keep the last record's value,
// except where the helpers keep the first. Reading continues after the flag turns false, so the
// model is complete either way.
bool interpretRecords(const std::vector<std::string>& resultList, PacketModel& m, bool ldtDateOrder,
                      const HandoverState& handover) {
    bool valid = true;
    bool haveSeqOneTime = false;
    for (const auto& line : resultList) {
        const char type = line.empty() ? '\0' : line[0];
        // A result line's sequence number is checked by readResult, which splits the line anyway.
        if (type != 'H' && type != 'R' && !text::parseInt(rec::fieldView(line, 2)))
            valid = false;
        switch (type) {
        case 'H':
            readHeader(line, m, ldtDateOrder, valid);
            break;
        case 'O':
            readOrder(line, m);
            break;
        case 'P':
            readPatient(line, m, handover);
            break;
        case 'R':
            readResult(line, m, haveSeqOneTime, valid);
            break;
        case 'L':
            m.terminationCode = rec::field(line, 3);
            break;
        default:
            break;
        }
    }
    // A result time yyyymmddhhnnss always gives the result date ddmmyyyy, unlike the message date,
    // plus its hhnn and hhnnss times.
    if (!m.resultTime.empty()) {
        m.resultDate = text::mid(m.resultTime, 7, 2) + text::mid(m.resultTime, 5, 2) + text::mid(m.resultTime, 1, 4);
        m.resultTimeHhnn = text::mid(m.resultTime, 9, 4);
        m.resultTimeHhnnss = text::mid(m.resultTime, 9, 6);
    }
    // When no result date was made, the header's date and times stand in, in the order
    // ldtDateOrder gave them.
    if (m.resultDate.empty()) {
        m.resultDate = m.messageDate;
        m.resultTimeHhnn = m.messageTimeHhnn;
        m.resultTimeHhnnss = m.messageTimeHhnnss;
    }
    return valid;
}

// Ends the packet with a structure error naming "P" when no patient was counted, "R" when no
// result record survives the selection, and "G" when interpretRecords finds the packet invalid.
StageOutcome interpret(CycleState& state, Env& env) {
    auto fail = [](const char* part) {
        return StageOutcome::endWith(PacketEnd{conv::PacketExit::Error, msgFormat(Msg::ReasonStructureOf, {part})});
    };
    // Checked before the list is touched, so a packet without a patient keeps its full result
    // list.
    if (state.counters.patients == 0)
        return fail("P");

    // The record lines kept are moved over: the list is replaced by them.
    std::vector<std::string> kept;
    kept.reserve(state.resultList.size());
    // Lines are moved out of the old list, which is replaced right after, so the moved-from
    // strings are never read.
    for (auto& line : state.resultList) {
        if (line.empty())
            continue;
        const char type = line[0];
        if (type == 'H' || type == 'L' || type == 'O' || type == 'P' || type == 'R')
            kept.push_back(std::move(line));
    }
    state.resultList = std::move(kept);

    PacketModel& m = state.model;
    // The model is rebuilt for each packet; qc must be in place before interpretRecords because
    // readOrder reads it.
    m = PacketModel{};
    m.qc = state.qc;
    m.textLines = state.textLines;
    bool anyResult = false;
    // Every kept line has a first character, so indexing [0] needs no length check.
    for (std::size_t i = 0; i < state.resultList.size(); ++i) {
        const char type = state.resultList[i][0];
        // firstOrderPosition counts from 1, so an order at index 2 gives 3; 0 means there is no
        // order.
        if (type == 'O' && m.firstOrderPosition == 0)
            m.firstOrderPosition = static_cast<int>(i) + 1;
        // Gives the index of the line before the first L: an L at index 5 gives 4. An L at index 0
        // is skipped, and one at index 1 gives 0, so a later L may still set it.
        if (type == 'L' && m.lastRecordPosition == 0 && i > 0)
            m.lastRecordPosition = static_cast<int>(i) - 1;
        if (type == 'R')
            anyResult = true;
    }
    if (!anyResult)
        return fail("R");
    if (!interpretRecords(state.resultList, m, env.settings.on(Key::LDT_aD), env.run.handover))
        return fail("G");
    return StageOutcome::next();
}

namespace {

// The output form of one line, made in place where the line keeps or loses characters only.
void toOutputForm(std::string& line, const std::optional<std::string>& patientName) {
    if (line.empty())
        return;
    switch (line[0]) {
    case 'H':
        // For "H|\^&|||A^B" every caret becomes a blank, then index 3 is restored, giving
        // "H|\^&|||A B".
        std::replace(line.begin(), line.end(), '^', ' ');
        if (line.size() >= 4)
            line[3] = '^';
        return;
    case 'O':
        std::replace(line.begin(), line.end(), '^', ' ');
        return;
    case 'P': {
        const rec::Fields fields(line);
        std::string out;
        out.reserve(line.size() + 26);
        // The record is rebuilt with 25 bars, so it has exactly 26 fields; field 6 is replaced by
        // the trimmed patientName when one is given.
        for (std::size_t f = 1; f <= 26; ++f) {
            out += f == 6 && patientName ? text::trimView(*patientName) : fields.view(f);
            if (f < 26)
                out += '|';
        }
        line = std::move(out);
        return;
    }
    case 'R': {
        // Every field as it is, without its "^" except in the unit (field 5). Nothing moves before the first "^";
        // after it the line moves up piece by piece between the carets, which are few.
        const std::size_t first = line.find('^');
        // A line without a caret is already in output form.
        if (first == std::string::npos)
            return;
        // The unit field lies near the start of the line: a plain scan finds it for less than library searches.
        const std::size_t size = line.size();
        std::size_t unitBegin = size;
        std::size_t unitEnd = size;
        std::size_t i = 0;
        // Finds the fourth "|", behind which field 5 (the unit) begins. With fewer bars, unitBegin
        // and unitEnd stay at size, so no caret counts as part of the unit. Example:
        // "R|1|^^^T1|5|mg^dl|N" becomes "R|1|T1|5|mg^dl|N".
        for (int bars = 0; i < size; ++i)
            if (line[i] == '|' && ++bars == 4)
                break;
        if (i < size) {
            unitBegin = i + 1;
            unitEnd = unitBegin;
            while (unitEnd < size && line[unitEnd] != '|')
                ++unitEnd;
        }
        std::size_t to = first;
        std::size_t from = first;
        // Copies line[from, until) down to position to. memmove is needed because the ranges
        // overlap. Nothing moves while no caret has been dropped yet, that is while to equals
        // from.
        auto keep = [&line, &to, &from](std::size_t until) {
            if (to != from && until != from)
                std::memmove(line.data() + to, line.data() + from, until - from);
            to += until - from;
        };
        while (true) {
            // Carets come in runs ("^^^T1"): the next one is tested before it is searched for.
            const std::size_t caret = from < size && line[from] == '^' ? from : line.find('^', from);
            if (caret == std::string::npos) {
                keep(line.size());
                break;
            }
            // A caret inside the unit is kept: the rest of the unit is copied at once, and the
            // search resumes at the bar that ends it.
            if (caret >= unitBegin && caret < unitEnd) {
                keep(unitEnd);
                from = unitEnd;
                continue;
            }
            keep(caret);
            from = caret + 1;
        }
        // to is the new length; the tail left over by the dropped carets is cut off.
        line.resize(to);
        return;
    }
    default:
        return;
    }
}

} // namespace

std::string outputFormLine(const std::string& line, const std::optional<std::string>& patientName) {
    // Works on a copy, so the caller's line is unchanged.
    std::string out = line;
    toOutputForm(out, patientName);
    return out;
}

void outputForm(CycleState& state, Env& env) {
    PacketModel& m = state.model;
    const HandoverState& h = env.run.handover;
    const bool handoverWithBdt = h.active && state.snap.bdt;
    // Handover values replace the model's only when BDT output is on. The birth date loses its
    // dots, so dd.mm.yyyy becomes ddmmyyyy.
    if (handoverWithBdt) {
        m.patientId = h.patientNumber;
        m.name = h.name;
        m.firstName = h.firstName;
        m.birthDate = text::replaceAll(h.birthDate, ".", "");
    }
    std::optional<std::string> patientName;
    if (handoverWithBdt || state.snap.completeByForm)
        patientName = m.name + "^" + m.firstName;
    for (auto& line : state.resultList)
        toOutputForm(line, patientName);
}

} // namespace ql::eval
