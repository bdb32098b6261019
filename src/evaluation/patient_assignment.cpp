/*
 * Patient assignment stage: decides whether the patient form applies, pre-fills it from the packet
 * model, an automatic request number and the patient remembered from the previous packet, shows it
 * through the UI port, and writes the trimmed, normalised input back into the model, PatientMemory
 * and the running state. Helpers convert between sex codes and letters, between fee codes and
 * FeeChoice, and complete typed birth dates. assignPatient is the entry: a cancelled form pauses
 * processing, otherwise outputForm runs.
 */
#include "evaluation/patient_assignment.h"

#include "base/calendar.h"
#include "base/settings.h"
#include "base/text.h"
#include "evaluation/filter.h"
#include "evaluation/interpretation.h"
#include "model/reference.h"

#include <cmath>
#include <cstdio>
#include <tuple>

namespace ql::eval {

namespace {

// "d.m.yyyy" with a one- or two-digit day and month and a four-digit year.
bool parseDottedDate(const std::string& s, int& year, int& month, int& day) {
    // Exactly two dots are required: a missing second dot or any third one rejects the text, so
    // "1.2" and "1.2.2003.4" both fail.
    std::size_t first = s.find('.');
    std::size_t second = first == std::string::npos ? first : s.find('.', first + 1);
    if (second == std::string::npos || s.find('.', second + 1) != std::string::npos)
        return false;
    std::string d = s.substr(0, first), m = s.substr(first + 1, second - first - 1), y = s.substr(second + 1);
    if (d.empty() || d.size() > 2 || m.empty() || m.size() > 2 || y.size() != 4 || !text::isDigits(d) ||
        !text::isDigits(m) || !text::isDigits(y))
        return false;
    // The digit and length checks above guarantee these parses succeed, so the optionals are never
    // empty here.
    day = static_cast<int>(*text::parseInt(d));
    month = static_cast<int>(*text::parseInt(m));
    year = static_cast<int>(*text::parseInt(y));
    return calendar::isValidDate(year, month, day);
}

// Proposal of the billing radio buttons: one of them, the last that is on (a radio group shows one).
std::string feeCodeProposal(const FeeChoice& c) {
    // Checked in the order occupational, private, statutory: with several flags set "LZB" wins;
    // with none the code is empty.
    return c.occupational ? "LZB" : c.privatePatient ? "LZP" : c.statutory ? "LZK" : "";
}

FeeChoice feeChoiceOf(std::string_view feeCode) {
    // Any code other than the three gives a choice with every flag off.
    return FeeChoice{feeCode == "LZK", feeCode == "LZP", feeCode == "LZB"};
}

std::string joinLf(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are joined with a single '\n' between them and none at the end.
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// Shows the form and writes the user's input back into the packet model. False when the form was cancelled.
bool runForm(CycleState& state, Env& env) {
    PacketModel& m = state.model;
    PatientMemory& memory = env.run.patientMemory;
    const DateTime now = toLocal(env.clock.now());
    const bool autonr = env.settings.on(Key::Autonr);
    const bool orvel = env.settings.on(Key::Orvel);

    // With automatic numbering only a blank identifier is replaced; a typed one is kept, and the
    // remembered one is not taken over below.
    if (autonr && text::trim(m.patientId).empty())
        m.patientId = autoRequestNumber(now);

    PatientFormData data;
    data.description = joinLf(packetDescription(m, orvel));
    data.results = state.resultList;

    std::string sexCode = m.sexCode;
    // The remembered patient is proposed only when the box was ticked last time and this packet
    // brings no name; a remembered sex code outside "0".."2" leaves the packet's own.
    if (memory.nochmal && text::trim(m.name).empty()) {
        m.name = memory.name;
        m.firstName = memory.firstName;
        m.birthDate = memory.birthDate;
        if (!autonr)
            m.patientId = memory.patientId;
        if (memory.sexCode == "0" || memory.sexCode == "1" || memory.sexCode == "2")
            sexCode = memory.sexCode;
    }

    data.patientId = m.patientId;
    data.name = m.name;
    data.firstName = m.firstName;
    data.birthDate = m.birthDate;
    data.sex = sexLetterOfCode(sexCode);
    data.feeCode = feeCodeProposal(currentFeeChoice(env.settings, env.run));
    data.proposeAgain = memory.nochmal;
    data.firstBig = env.run.firstBig;
    data.barcodeEntry = env.settings.on(Key::BC1);
    data.orvel = orvel;

    // Cancel returns before memory or running state change; the pre-fills written into the model
    // above stay.
    if (!env.ui.patientForm(data))
        return false;

    m.patientId = text::trim(data.patientId);
    m.name = text::trim(data.name);
    m.firstName = text::trim(data.firstName);
    // In orvel mode the birth date is left as the model holds it.
    if (!orvel) {
        // The form completes the date when it closes; a proposal taken as it is gets the same rule here.
        BirthDateCheck birth = completeBirthDate(data.birthDate, now, false);
        // A valid completion is stored without dots, e.g. "010203" becomes "01.02.2003" and then
        // "01022003"; an invalid one is kept as typed, trimmed and likewise without dots.
        m.birthDate = text::replaceAll(birth.valid ? birth.text : text::trim(data.birthDate), ".", "");
    }
    // Sex goes through the code and back, so "f" from the form ends as code "2" and letter "W",
    // anything unknown as "0" and "U".
    m.sexCode = sexCodeOfLetter(data.sex);
    m.sex = sexLetterOfCode(m.sexCode);

    memory.nochmal = data.proposeAgain;
    memory.patientId = m.patientId;
    memory.name = m.name;
    memory.firstName = m.firstName;
    memory.birthDate = text::replaceAll(m.birthDate, ".", "");
    memory.sexCode = m.sexCode;
    env.run.firstBig = data.firstBig;
    env.run.feeChoice = feeChoiceOf(data.feeCode);
    return true;
}

} // namespace

bool patientFormApplies(const PortSnapshot& snap, const RunningState& run) {
    return snap.completeByForm && !(run.handover.active && snap.bdt);
}

std::string autoRequestNumber(const DateTime& now) {
    // Example: 2 January 1980, 12:00:00 gives days 1 and fraction 0.5, so n = 65536 + 32768 =
    // 98304, printed as "   18000".
    long long days = calendar::dayNumber(now) - calendar::dayNumber(1980, 1, 1);
    double fraction = (now.hour * 3600.0 + now.minute * 60.0 + now.second) / 86400.0;
    // Seconds are whole, so the rounded fraction is at most 65535 (23:59:59 gives 65535.24) and
    // never carries into the next day's count.
    long long n = days * 65536 + std::llround(fraction * 65536.0);
    char buf[32];
    // %8llx pads with spaces, not zeros; a time before 1980 gives a negative n, which is clamped
    // to 0.
    std::snprintf(buf, sizeof buf, "%8llx", static_cast<unsigned long long>(n < 0 ? 0 : n));
    return buf;
}

std::vector<std::string> packetDescription(const PacketModel& m, bool orvel) {
    if (orvel) {
        const std::string& t = m.resultTime;
        // Date and time come from fixed positions of resultTime; the last line is blank, padded to
        // the label width.
        return {
            "              Instrument: " + m.device1 + " " + m.device2 + " " + m.device3,
            "                    Date: " + text::mid(t, 1, 4) + "/" + text::mid(t, 5, 2) + "/" + text::mid(t, 7, 2),
            "                    Time: " + text::mid(t, 9, 2) + ":" + text::mid(t, 11, 2) + ":" + text::mid(t, 13, 2),
            std::string(26, ' '),
        };
    }
    return {
        "                Analyser: " + m.device1 + "   ID: " + m.device2 + " " + m.device3,
        "   ermittelter Zeitpunkt: " + m.determinationTime,
        "laborbezogene Patient-ID: " + m.patientId,
        "            Patient Name: " + m.name,
        "         Patient Vorname: " + m.firstName,
        "          Patient Geburt: " + m.birthDate,
        "             Paket-Daten: " + m.sampleId + "   " + m.sampleIdPart2 + "   " + m.collectionTime,
        "           Art der Daten: " + m.specimen[0] + "   " + m.specimen[1],
    };
}

BirthDateCheck completeBirthDate(std::string_view input, const DateTime& today, bool lengthRule) {
    std::string s = text::trim(input);
    if (s.empty())
        return {true, s};
    // With dots only the eight-character form gets the century: "01.02.03" becomes "01.02.2003";
    // other lengths are left as typed.
    if (s.find('.') != std::string::npos) {
        if (lengthRule && s.size() != 8 && s.size() != 10)
            return {false, s};
        if (s.size() == 8)
            s.insert(6, "20");
    } else {
        if (s.size() != 6 && s.size() != 8)
            return {false, s};
        // Example "010203": "01022003" after the century, then "01.022003" and "01.02.2003"; the
        // second dot goes at 5 because the first has shifted the text.
        if (s.size() == 6)
            s.insert(4, "20");
        s.insert(2, ".");
        s.insert(5, ".");
    }
    int year = 0, month = 0, day = 0;
    if (!parseDottedDate(s, year, month, day))
        return {false, s};
    // A date after today is taken as last century: "01.02.99" completes to 2099 and becomes 1999;
    // validity is checked again since 29 February exists in 2000 but not in 1900.
    if (std::tie(year, month, day) > std::tie(today.year, today.month, today.day)) {
        year = 1900 + year % 100;
        if (!calendar::isValidDate(year, month, day))
            return {false, s};
    }
    char buf[16];
    // Rewritten with two-digit day and month, so "1.02.2003" (accepted when lengthRule is off)
    // comes back as "01.02.2003".
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year);
    return {true, buf};
}

std::string sexLetterOfCode(std::string_view sexCode) {
    // Every code other than "1" and "2" reads as "U".
    return sexCode == "1" ? "M" : sexCode == "2" ? "W" : "U";
}

std::string sexCodeOfLetter(std::string_view sexLetter) {
    std::string l = text::upper(text::trim(sexLetter));
    // Case and surrounding spaces are ignored; "F" counts as "W", and any other letter gives "0".
    return l == "M" ? "1" : (l == "W" || l == "F") ? "2" : "0";
}

StageOutcome assignPatient(CycleState& state, Env& env) {
    // The output form runs for every packet that gets past here, whether or not the patient form
    // was shown.
    if (patientFormApplies(state.snap, env.run) && !runForm(state, env))
        return StageOutcome::pause();
    outputForm(state, env);
    return StageOutcome::next();
}

} // namespace ql::eval
