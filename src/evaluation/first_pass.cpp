#include "evaluation/first_pass.h"

#include "base/messages.h"
#include "base/record.h"
#include "base/text.h"
#include "evaluation/identity.h"
#include "evaluation/stage_file.h"

namespace ql::eval {

namespace {

const std::string kPipes15(15, '|');
constexpr std::size_t kMaxComments = 3;

bool isComment(const std::string& line) {
    // The type letter first: only a possible comment is searched for its "|".
    const std::size_t at = !line.empty() && line[0] >= '0' && line[0] <= '7' ? 1 : 0;
    return at < line.size() && line[at] == 'C' && rec::recordType(line) == 'C';
}

// Field 4 of a comment record with every "^" replaced by " - ".
std::string commentText(const std::string& line) {
    return text::replaceAll(rec::field(rec::stripFrameDigit(line), 4), "^", " - ");
}

// The comment records directly after line `i` (at most three).
std::vector<std::string> followingComments(const conv::Lines& lines, std::size_t i) {
    std::vector<std::string> comments;
    // Most records have none: that is seen from the next line alone.
    if (i + 1 >= lines.size() || !isComment(lines[i + 1]))
        return comments;
    for (std::size_t k = i + 1; k < lines.size() && comments.size() < kMaxComments && isComment(lines[k]); ++k)
        comments.push_back(commentText(lines[k]));
    return comments;
}

// Para1 / Para2: the test identifier is a blank-separated list of names; the chosen word becomes the test code and
// the whole text goes to field 19.
std::string splitTestName(const std::string& line, std::size_t wordNo) {
    std::string name = text::trim(text::replaceAll(rec::field(line, 3), "^", " "));
    std::string out = rec::setField(line, 3, "^^^" + text::word(name, wordNo));
    return rec::setField(out, 19, text::replaceAll(name, " ", "-"));
}

bool stopsOnAbnormalTermination(const std::string& protocol) {
    return protocol != "ASTM2" && !protocol.starts_with("TCPIP");
}

// A sample number of more than 9 digits keeps only its last 9 characters. Only the number (up to the first "^") is
// counted and shortened: the components after it (rack, position, a second identifier) stay as sent, so that
// "000000012^R01^12A" keeps its number instead of becoming "2^R01^12A".
std::string shortenSampleId(const std::string& id) {
    const std::size_t caret = id.find('^');
    const std::string number = id.substr(0, caret);
    std::size_t digits = 0;
    for (char c : number)
        if (c >= '0' && c <= '9')
            ++digits;
    if (digits <= 9)
        return id;
    return number.substr(number.size() - 9) + (caret == std::string::npos ? std::string() : id.substr(caret));
}

struct PassOutcome {
    std::optional<PacketEnd> end; // ended during the pass (identifier or identity checks)
    bool cutOffByTerminator = false;
};

// The rewriting pass: every record line in order, rewritten, counted and appended to the result list.
PassOutcome rewriteRecords(CycleState& state, Env& env) {
    PassOutcome outcome;
    const bool para1 = env.settings.on(Key::Para1);
    const bool para2 = env.settings.on(Key::Para2);
    const bool kestrel = env.settings.on(Key::Kestrel);
    const bool mwon = env.settings.on(Key::Mwon);
    const conv::Lines& lines = state.lines;

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('|') == std::string::npos)
            continue;
        std::string line = rec::stripFrameDigit(lines[i]);
        const char type = line[0];

        if (type == 'P') {
            line = rec::setField(line, 4, applyPatientIdRules(rec::field(line, 4), env.settings));
            if (env.settings.on(Key::PIDKontrolle_NoT) && env.run.handover.active &&
                rec::field(line, 4) != env.run.handover.patientNumber) {
                outcome.end = PacketEnd{conv::PacketExit::NoTest, msgText(Msg::ReasonWrongPatientId)};
                return outcome;
            }
            if (kestrel && mwon) {
                if (auto end = checkBarcodeSex(line, env.ui)) {
                    outcome.end = end;
                    return outcome;
                }
            }
            if (kestrel) {
                if (auto end = checkDuplicateBarcode(env.run.paths.dataDir, state.snap.deviceClass, rec::field(line, 4),
                                                     env.ui, env.clock)) {
                    outcome.end = end;
                    return outcome;
                }
            }
            ++state.counters.patients;
        } else if (type == 'R') {
            if (para1 || para2)
                line += kPipes15;
            // Both switches on would cut the name twice (the second word of an already cut name is empty);
            // Para1 then wins.
            if (para1 && state.snap.filter)
                line = splitTestName(line, 1);
            else if (para2 && state.snap.filter)
                line = splitTestName(line, 2);
            auto comments = followingComments(lines, i);
            if (!comments.empty() && !para1 && !para2)
                line += kPipes15;
            for (std::size_t k = 0; k < comments.size(); ++k)
                line = rec::setField(line, 20 + k, comments[k]);
            ++state.counters.results;
        } else if (type == 'O') {
            auto comments = followingComments(lines, i);
            if (!comments.empty())
                line += kPipes15;
            for (const auto& comment : comments) {
                for (std::size_t f = 30; f <= 32; ++f)
                    if (rec::field(line, f).empty()) {
                        line = rec::setField(line, f, comment);
                        break;
                    }
            }
            ++state.counters.orders;
            if (!state.qc.isQc) {
                line = rec::setField(line, 4, shortenSampleId(rec::field(line, 4)));
                if (!sampleIdAcceptable(rec::field(line, 4))) {
                    state.sampleIdValid = false;
                    state.resultList.push_back(line);
                    return outcome;
                }
            }
        } else if (type == 'L') {
            ++state.counters.terminators;
            if (rec::field(line, 3) != "N" && stopsOnAbnormalTermination(state.snap.protocol)) {
                state.resultList.push_back(line);
                for (std::size_t k = i + 1; k < lines.size(); ++k)
                    if (lines[k].find('|') != std::string::npos)
                        outcome.cutOffByTerminator = true;
                return outcome;
            }
        }
        if (type != 'C')
            state.resultList.push_back(std::move(line));
    }
    return outcome;
}

// A sub-packet of a split holds records the first pass already rewrote: count and check only.
void countRecords(CycleState& state) {
    for (const auto& raw : state.lines) {
        if (raw.find('|') == std::string::npos)
            continue;
        std::string line = rec::stripFrameDigit(raw);
        switch (line[0]) {
        case 'P':
            ++state.counters.patients;
            break;
        case 'O':
            ++state.counters.orders;
            if (!state.qc.isQc && !sampleIdAcceptable(rec::field(line, 4)))
                state.sampleIdValid = false;
            break;
        case 'R':
            ++state.counters.results;
            break;
        case 'L':
            ++state.counters.terminators;
            break;
        default:
            break;
        }
        if (line[0] != 'C')
            state.resultList.push_back(line);
    }
}

// The stage file is rendered here; the filter writes it with its section, or writeUnwrittenStage does before the
// packet's output jobs run, before it leaves the data directory, or at the end of a cycle that paused.
void renderStage(CycleState& state) {
    state.stageText.bytes = renderStageFile(state.lines, state.raw1, state.raw2, state.resultList);
    state.stageText.unwritten = true;
}

} // namespace

void writeUnwrittenStage(CycleState& state, const Env& env) {
    if (!state.baseName.empty() && !env.run.paths.archiveDir.empty())
        (void)writeUnwrittenStage(env.run.paths.archiveDir, state.baseName, state.stageText);
}

bool sampleIdAcceptable(std::string_view sampleId) {
    std::string id = text::trim(sampleId);
    if (id.empty())
        id = "Sample #";
    id = id.substr(0, id.find('^'));
    if (id.empty())
        id = "Sample #";
    if (text::isDigits(id))
        return true;
    if (auto n = text::parseInt(id); n && *n >= 0)
        return true;
    return text::iequals(text::mid(id, 1, 8), "Sample #");
}

std::string applyPatientIdRules(std::string id, const Settings& settings) {
    long long n = settings.integer(Key::PID_kuerzen_Anzahl);
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (settings.on(Key::PID_kuerzen_hinten))
        id = id.substr(0, id.size() > count ? id.size() - count : 0);
    if (settings.on(Key::PID_kuerzen_vorn))
        id = id.size() > count ? id.substr(count) : std::string();
    if (settings.on(Key::PID_ohne_Vornullen)) {
        std::size_t first = id.find_first_not_of('0');
        id = first == std::string::npos ? std::string() : id.substr(first);
    }
    return id;
}

StageOutcome firstPass(CycleState& state, Env& env) {
    if (state.qc.isQc && env.settings.on(Key::QCnachNotest)) {
        state.noTest = true;
        return StageOutcome::endWith(PacketEnd{conv::PacketExit::NoTest, msgText(Msg::ReasonNoMeasurement)});
    }

    state.counters = Counters{};
    state.aborted = false;
    state.structureError = false;
    state.noTest = false;
    state.resultList.clear();
    state.resultList.reserve(state.lines.size());

    PassOutcome outcome;
    if (state.isSubPacket)
        countRecords(state);
    else
        outcome = rewriteRecords(state, env);

    if (outcome.end) {
        // Rejected by the patient identifier or identity checks: quietly to the no-test directory.
        renderStage(state);
        state.noTest = true;
        return StageOutcome::endWith(*outcome.end);
    }

    if (state.qc.isQc && state.counters.patients == 0)
        state.counters.patients = 1;
    state.aborted = state.counters.terminators == 0 || outcome.cutOffByTerminator;
    state.structureError = state.counters.patients == 0 || state.counters.orders == 0;
    state.noTest = state.counters.results == 0;

    renderStage(state);

    if (!state.aborted && state.sampleIdValid && !state.structureError && !state.noTest)
        return StageOutcome::next();
    std::string reason;
    if (!state.sampleIdValid)
        // The pass stopped at the order, so the other counters are incomplete: the identifier is the reason.
        reason = msgText(Msg::ReasonNoTestMark);
    else if (outcome.cutOffByTerminator)
        // Records after an abnormal termination would otherwise be lost without a trace.
        reason = msgText(Msg::ReasonAbortedByAnalyser);
    else if (state.structureError)
        reason = msgText(Msg::ReasonStructure);
    else if (state.aborted)
        reason = msgText(Msg::ReasonAbortedByAnalyser);
    else
        reason = msgText(Msg::ReasonNoTestMark);
    return StageOutcome::endWith(PacketEnd{state.noTest ? conv::PacketExit::NoTest : conv::PacketExit::Error, reason});
}

} // namespace ql::eval
