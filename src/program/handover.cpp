/*
 * Carries a patient handed over by the practice software on the command line through one program
 * run. readHandoverInput resolves the input and return file names, proves the return directory
 * writable with a probe file and reads the patient into HandoverState, which it first resets.
 * finishHandoverInput then decides whether the handover is active, and may write the analyser
 * line. switchOffSendOnly and prepareReturnRecord act only on an active handover.
 * closeReturnRecord writes the collected return record at shutdown and removes the probe.
 */
#include "program/handover.h"

#include "base/calendar.h"
#include "base/codepage.h"
#include "base/messages.h"
#include "base/text.h"
#include "evaluation/bdt_job.h"
#include "export/bdt.h"
#include "export/xdt_line.h"
#include "platform/fs.h"

#include <cstdio>

namespace ql::app {

using namespace ql::literals;

namespace {

std::string twoDigits(int v) {
    return text::padZero(std::to_string(v), 2);
}

std::string dateText(int d, int m, int y) {
    return twoDigits(d) + "." + twoDigits(m) + "." + text::padZero(std::to_string(y), 4);
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

// text::mid counts from 1, so "ddmmyy" or "ddmmyyyy" is first split as "dd.mm.yy(yy)". A
// three-digit year, any non-digit or an impossible date gives an empty string.
std::string readBdtDate(std::string_view content, const DateTime& today) {
    std::string t = text::trim(content);
    std::string dotted = text::mid(t, 1, 2) + "." + text::mid(t, 3, 2) + "." + text::mid(t, 5);
    std::string day = text::mid(dotted, 1, 2);
    std::string month = text::mid(dotted, 4, 2);
    std::string year = text::mid(dotted, 7);
    if (!text::isDigits(day) || !text::isDigits(month) || !text::isDigits(year) || day.size() != 2 ||
        month.size() != 2 || (year.size() != 2 && year.size() != 4))
        return {};
    int d = std::stoi(day);
    int m = std::stoi(month);
    int y = std::stoi(year);
    if (year.size() == 2) {
        // The century: 20yy unless that date would lie after today.
        y += 2000;
        // Dates compare as yyyymmdd numbers. Example: "150385" gives 2085-03-15, which lies after
        // today, so the year becomes 1985.
        long long candidate = y * 10000LL + m * 100 + d;
        long long now = today.year * 10000LL + today.month * 100 + today.day;
        if (candidate > now)
            y -= 100;
    }
    return calendar::isValidDate(y, m, d) ? dateText(d, m, y) : std::string();
}

// Only a file whose first line is field 8000 counts. For each field the first line met wins and
// later repeats are ignored. Plain text fields take up to 80 characters after the 7-character
// prefix.
std::optional<PracticePatient> readPracticePatient(const std::vector<std::string>& lines, const DateTime& today) {
    if (lines.empty() || xdt::fieldId(lines.front()) != "8000")
        return std::nullopt;
    PracticePatient p;
    bool seenNumber = false, seenDoctorNumber = false, seenDoctorName = false, seenName = false, seenFirstName = false,
         seenBirth = false, seenStreet = false, seenCity = false, seenSex = false;
    for (const auto& line : lines) {
        const std::string fk = xdt::fieldId(line);
        const std::string content = text::mid(line, 8, 80);
        if (fk == "0201" && !seenDoctorNumber) {
            seenDoctorNumber = true;
            p.doctorNumber = content;
        } else if (fk == "0203" && !seenDoctorName) {
            seenDoctorName = true;
            p.doctorName = content;
        } else if ((fk == "3000" || fk == "3600") && !seenNumber) {
            seenNumber = true;
            // "4711-2": the patient number ends at the first "-".
            std::size_t dash = line.find('-');
            // The dash is searched in the whole line, and a length of dash - 7 stops just before
            // it. Example: "0133000" + "4711-2" has its dash at index 11, so mid(line, 8, 4) gives
            // "4711".
            std::string number = dash == std::string::npos ? content : text::mid(line, 8, dash >= 7 ? dash - 7 : 0);
            if (auto n = text::parseInt(text::trim(number)))
                p.number = *n;
        } else if ((fk == "3101" || fk == "3301") && !seenName) {
            seenName = true;
            p.name = content;
        } else if ((fk == "3102" || fk == "3302") && !seenFirstName) {
            seenFirstName = true;
            p.firstName = content;
        } else if ((fk == "3103" || fk == "3303") && !seenBirth) {
            seenBirth = true;
            p.birthDate = readBdtDate(xdt::content(line), today);
        } else if (fk == "3107" && !seenStreet) {
            seenStreet = true;
            // The last word is the house number and the words before it are the street: "Lange
            // Gasse 12" gives "Lange Gasse" and "12".
            std::size_t words = text::wordCount(xdt::content(line));
            for (std::size_t i = 1; i < words; ++i)
                p.street += (i > 1 ? " " : "") + text::word(xdt::content(line), i);
            p.houseNumber = text::word(xdt::content(line), words);
        } else if (fk == "3106" && !seenCity) {
            seenCity = true;
            // "60311 Frankfurt am Main": the city is every word after the postal code.
            const std::string place = xdt::content(line);
            const std::size_t words = text::wordCount(place);
            p.postcode = text::word(place, 1);
            for (std::size_t i = 2; i <= words; ++i)
                p.city += (i > 2 ? " " : "") + text::word(place, i);
        } else if ((fk == "3110" || fk == "3310") && !seenSex) {
            seenSex = true;
            std::string s = text::trim(xdt::content(line));
            // Only codes 1 and 2 map to M and W; anything else, even an empty field, becomes U.
            p.sex = s == "1" ? "M" : s == "2" ? "W" : "U";
        }
    }
    return p;
}

// "/x/BDTIN.BDT" gives "/x/Test.qnk"; a backslash also ends the directory part.
std::string probePathFor(const std::string& returnFile) {
    std::size_t slash = returnFile.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? returnFile : returnFile.substr(0, slash + 1);
    return dir + "Test.qnk";
}

std::string sendOnlySwitchedOffMessage() {
    return msgText(Msg::SendOnlySwitchedOff);
}

// bdtFiles[0] is the patient file, which is kept only when it exists, and bdtFiles[1] is the
// return file. The function returns false only when no numbered return name is free or the probe
// cannot be written. An unreadable patient file still returns true, with inputRead left false.
bool readHandoverInput(const std::vector<std::string>& bdtFiles, HandoverState& h, UiPort& ui, const Clock& clock) {
    // 1. Command line.
    std::string input = bdtFiles.size() > 0 ? bdtFiles[0] : std::string();
    std::string ret = bdtFiles.size() > 1 ? bdtFiles[1] : std::string();
    h.inputFile.clear();
    if (!input.empty() && platform::exists(input))
        h.inputFile = input;
    // A name ending in ".*" takes the first free numbered file. An empty return name, or one that
    // names a directory, gets BDTIN.BDT, but only when there is an input file.
    if (endsWith(ret, ".*")) {
        bdt::NumberedName numbered = bdt::numberFreeName(ret);
        if (numbered.allTaken) {
            // Never overwrite a file the practice software has not imported yet: end without probe or return file.
            notify(ui, bdt::allNumbersTakenMessage(numbered.path.filename().string()), "OK");
            return false;
        }
        ret = numbered.path.string();
    } else if (!h.inputFile.empty() && (ret.empty() || endsWith(ret, "/") || endsWith(ret, "\\"))) {
        ret += "BDTIN.BDT";
    }
    h.returnFile = ret;

    // 2. A fresh patient record.
    HandoverState fresh;
    // Every other field is cleared, so nothing of an earlier patient survives; only the two
    // resolved file names carry over.
    fresh.inputFile = h.inputFile;
    fresh.returnFile = h.returnFile;
    h = fresh;

    // 3. Probe file: the return directory must be writable before the practice software waits for results there.
    if (!h.inputFile.empty() && !ret.empty()) {
        // There is no probe without an input file, and a failed write stops the start.
        std::string probe = probePathFor(ret);
        if (!platform::writeFileAtomic(probe, "Test Anlage Verzeichnis.\r\n")) {
            notify(ui, bdt::returnFileFailedMessage(probe), "Abbruch");
            return false;
        }
        h.probeFile = probe; // only a probe file this run wrote is removed at shutdown
    }

    // 4. The practice's patient file; anything unreadable is ignored.
    if (h.inputFile.empty())
        return true;
    auto bytes = platform::readFile(h.inputFile);
    if (!bytes)
        return true;
    auto patient = readPracticePatient(text::splitLines(*bytes), toLocal(clock.now()));
    if (!patient)
        return true;
    h.inputRead = true;
    h.patientNumberValue = patient->number;
    // A negative number leaves the text empty; finishHandoverInput then finds the handover
    // inactive.
    h.patientNumber = patient->number >= 0 ? std::to_string(patient->number) : std::string();
    h.doctorNumber = patient->doctorNumber;
    h.doctorName = patient->doctorName;
    h.name = patient->name;
    h.firstName = patient->firstName;
    h.birthDate = patient->birthDate;
    h.sex = patient->sex;
    h.street = patient->street;
    h.houseNumber = patient->houseNumber;
    h.postcode = patient->postcode;
    h.city = patient->city;
    return true;
}

// Quoted, padded fields are followed by the unquoted Lset and Pset values and a checksum. The
// checksum is the byte sum modulo 256 as two upper-case hex digits, e.g. a sum of 4660 ends the
// line with "34". A birth date that is not ten characters long is replaced by a placeholder. The
// doctor falls back from name to number to 22 dashes.
std::string cd3200Line(const HandoverState& h, const Settings& settings, const DateTime& now) {
    auto quoted = [](const std::string& s) { return "\"" + s + "\","; };
    // Example: "15.03.1985" becomes "03/15/1985".
    auto mdy = [](const std::string& dmy) {
        // dd.mm.yyyy as mm/dd/yyyy
        return dmy.substr(3, 2) + "/" + dmy.substr(0, 2) + "/" + dmy.substr(6, 4);
    };
    std::string number = std::to_string(h.patientNumberValue);
    std::string birth = h.birthDate.size() == 10 ? h.birthDate : std::string("01.02.1234");
    std::string doctor = !h.doctorName.empty()     ? h.doctorName
                         : !h.doctorNumber.empty() ? h.doctorNumber
                                                   : std::string(22, '-');
    std::string line = quoted(text::padRight(number, 12)) + quoted(text::padRight(h.name + ", " + h.firstName, 28)) +
                       quoted(text::padRight(number, 16)) + quoted(h.sex) + quoted(mdy(birth)) +
                       quoted(mdy(formatDate(now))) + quoted(twoDigits(now.hour) + ":" + twoDigits(now.minute)) +
                       quoted(text::padRight(doctor.substr(0, 22), 22)) + settings.text(Key::Lset) + "," +
                       settings.text(Key::Pset) + ",";
    unsigned sum = 0;
    for (unsigned char c : line)
        sum += c;
    char check[3];
    std::snprintf(check, sizeof check, "%02X", sum % 256);
    return line + check;
}

// cd3200.sen is written only for a read patient file, with PDatenSenden on and the device
// CELL-DYN3200 (case and blanks ignored). Active needs a positive patient number and a non-blank
// name.
void finishHandoverInput(HandoverState& h, const Settings& settings, const std::filesystem::path& dataDir,
                         const Clock& clock) {
    if (h.inputRead && settings.on(Key::PDatenSenden) &&
        text::iequals(text::trim(settings.text(Key::GeraetCom1)), "CELL-DYN3200")) {
        // The analyser's receiver sends this line; a failed write only costs the patient data on the analyser.
        platform::writeFileAtomic(dataDir / "cd3200.sen", cd3200Line(h, settings, toLocal(clock.now())) + "\r\n");
    }
    h.active = h.patientNumberValue > 0 && !text::trim(h.name).empty();
    if (!h.active)
        return;
    h.patientBanner = "BDT Patient: " + h.patientNumber + " / " + h.name + ", " + h.firstName + " / " + h.birthDate;
    if (!h.doctorName.empty())
        h.patientBanner += " // " + h.doctorName + " " + h.doctorNumber;
}

void switchOffSendOnly(RunningState& run, UiPort& ui) {
    if (!run.handover.active)
        return;
    bool wasOn = run.sendOnly;
    run.sendOnly = false;
    if (wasOn)
        notify(ui, sendOnlySwitchedOffMessage(), "OK");
}

// appendFrom is set to the prepared line count, so results are appended after the practice's
// lines.
std::vector<std::string> prepareReturnLines(std::vector<std::string> lines, bool gdt, const std::string& fk8000,
                                            std::size_t& appendFrom) {
    if (gdt) {
        // Walking upwards, the first 8100 line met before any 8000 line is the length line of the last record.
        bool inLastRecord = true;
        bool marked = false;
        for (std::size_t i = lines.size(); i-- > 0;) {
            std::string& line = lines[i];
            // Every 8000 line with content 6302 keeps its first seven characters, and those four
            // content characters are replaced by the configured FK8000 value.
            if (text::mid(line, 4, 8) == "80006302") {
                line = text::mid(line, 1, 7) + fk8000 + text::mid(line, 12);
            } else if (xdt::fieldId(line) == "8100") {
                if (inLastRecord && !marked) {
                    line = "@" + line;
                    marked = true;
                }
            } else if (line.empty()) {
                // Empty, prefix-only and too-short lines become 2222 lines.
                line = "0192222Zeile leer";
            } else if (line.size() == 7) {
                line = xdt::line("2222", "Inhalt leer - " + line);
            } else if (line.size() < 8) {
                // The practice's bytes stay as they are; only the text in front is ours.
                line = xdt::line("2222", xdt::umlautsToCp437("falsche Länge - "_cp) + line);
            }
            // This check follows the rewriting, so an 8000 line closes the last record for every
            // line above it.
            if (xdt::fieldId(line) == "8000")
                inLastRecord = false;
        }
    } else {
        // The search runs from the end for an 8100 line directly below an 8000 line with the
        // FK8000 value. That 8000 line and everything after it are dropped before a new 8000 and
        // 8100 pair is appended.
        for (std::size_t i = lines.size(); i-- > 1;) {
            if (xdt::fieldId(lines[i]) == "8100" && text::mid(lines[i - 1], 4, 8) == "8000" + fk8000) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i - 1), lines.end());
                break;
            }
        }
        lines.push_back(xdt::line("8000", fk8000));
        lines.push_back("@014810000097");
    }
    appendFrom = lines.size();
    return lines;
}

void prepareReturnRecord(HandoverState& h, const Settings& settings) {
    if (!h.active)
        return;
    std::vector<std::string> lines;
    if (auto bytes = platform::readFile(h.inputFile))
        lines = text::splitLines(*bytes);
    h.returnRecord = prepareReturnLines(std::move(lines), settings.on(Key::Gdt), text::trim(settings.text(Key::FK8000)),
                                        h.returnAppendFrom);
    h.returnWritten = false;
}

// Only an active, unwritten handover that has lines past returnAppendFrom is written. finishRecord
// works on a copy, so a failed write leaves returnRecord and returnWritten unchanged. The probe is
// removed either way.
void closeReturnRecord(HandoverState& h, unsigned fileMode) {
    if (h.active && !h.returnFile.empty() && !h.returnWritten && h.returnRecord.size() > h.returnAppendFrom) {
        std::vector<std::string> record = h.returnRecord;
        bdt::FinishedRecord finished = bdt::finishRecord(record, h.returnAppendFrom);
        if (platform::writeFileAtomic(h.returnFile, finished.bytes, fileMode)) {
            h.returnRecord = std::move(record);
            h.returnWritten = true;
        }
    }
    if (!h.probeFile.empty())
        platform::removeFile(h.probeFile);
}

} // namespace ql::app
