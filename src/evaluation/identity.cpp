/*
 * Checks the identity of a packet's patient record. checkBarcodeSex tests the barcode's sex
 * letter, its agreement with the analyser's sex field, and its length. checkDuplicateBarcode looks
 * the barcode up in a register file of recently used barcodes and asks whether a reuse is wanted.
 * recordUsedBarcodes later enters the packet's patient barcodes into that register. The duplicate
 * check prunes entries older than two calendar days and logs them, with each answer, to a protocol
 * file; recordBarcodes only skips such entries. Each rejection ends the packet as no-test with a
 * reason text.
 */
#include "evaluation/identity.h"

#include "base/calendar.h"
#include "base/codepage.h"
#include "base/messages.h"
#include "base/record.h"
#include "base/text.h"
#include "platform/fs.h"

namespace ql::eval {

using namespace ql::literals;

namespace {

const std::string kCrLf = "\r\n";
const std::string kRepeat = "Bitte wiederholen Sie die Messung.";
const std::string kDiscarded = "Die Daten werden verworfen!";

PacketEnd rejectQuietly(std::string reason) {
    return PacketEnd{conv::PacketExit::NoTest, std::move(reason)};
}

// Beeps, shows the text with a single OK button, and returns the quiet rejection carrying
// `reason`.
IdentityVerdict tellAndReject(UiPort& ui, const std::string& text, const char* reason) {
    ui.beep();
    notify(ui, text, "OK");
    return rejectQuietly(reason);
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    return text::splitLines(platform::readFile(path).value_or(std::string()));
}

bool writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    return platform::writeFileAtomic(path, text::joinLines(lines));
}

// True when a register entry is outdated: more than 2 calendar days old, or without a readable date.
bool outdated(const std::string& entry, const DateTime& today) {
    // An entry stamped "01.03.2024" gives 3 days on 4 March, so it is outdated; 2 days still
    // counts as current.
    auto days = calendarDaysBetween(text::word(entry, 1), today);
    return !days || *days > 2;
}

bool entryMatches(const std::string& entry, std::string_view deviceClass, std::string_view barcode) {
    // Words 3 and 4 of an entry, as recordBarcodes writes it after the stamp, are compared joined
    // against class followed by barcode.
    return text::word(entry, 3) + text::word(entry, 4) == std::string(deviceClass) + std::string(barcode);
}

} // namespace

std::optional<long long> calendarDaysBetween(std::string_view from, const DateTime& to) {
    std::string date = text::word(from, 1);
    // Only the first word counts, and it must read "dd.mm.yyyy" with a real calendar day; anything
    // else gives nullopt.
    if (date.size() != 10 || date[2] != '.' || date[5] != '.')
        return std::nullopt;
    std::string dd = date.substr(0, 2), mm = date.substr(3, 2), yyyy = date.substr(6, 4);
    if (!text::isDigits(dd) || !text::isDigits(mm) || !text::isDigits(yyyy))
        return std::nullopt;
    int d = std::stoi(dd), m = std::stoi(mm), y = std::stoi(yyyy);
    if (!calendar::isCalendarDay(y, m, d))
        return std::nullopt;
    // The result is the difference of day numbers, so it is negative for a date after `to`.
    return calendar::dayNumber(to) - calendar::dayNumber(y, m, d);
}

IdentityVerdict checkBarcodeSex(std::string& patientLine, UiPort& ui) {
    // The placeholder guarantees a first character. Because it starts with "P", it is then
    // rejected as a barcode without a sex letter.
    if (rec::field(patientLine, 4).empty())
        patientLine = rec::setField(patientLine, 4, "Pat-ID_fehlt!");
    const std::string barcode = rec::field(patientLine, 4);
    const std::string barcodeSex(1, text::toUpper(barcode[0]));
    if (barcodeSex != "M" && barcodeSex != "W")
        return tellAndReject(ui,
                             "Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = " + barcode + kCrLf + kCrLf +
                                 "Die Geschlechtsangabe fehlt." + kCrLf + kCrLf + kRepeat + kCrLf + kCrLf + kDiscarded +
                                 kCrLf,
                             "Falscher Barcode!");
    const std::string analyserSex = text::upper(rec::field(patientLine, 9));
    // The analyser may report a woman as "W" or "F", but a man only as "M". An empty or other
    // analyser value never conflicts.
    if ((barcodeSex == "M" && (analyserSex == "W" || analyserSex == "F")) || (barcodeSex == "W" && analyserSex == "M"))
        return tellAndReject(ui,
                             "Fehler !\r\nDas Laborgerät meldet Geschlecht = "_cp + analyserSex + kCrLf +
                                 "aber im Barcode steht Geschlecht = " + barcodeSex + kCrLf + kCrLf + kRepeat + kCrLf +
                                 kCrLf + kDiscarded + kCrLf,
                             "Falsches Geschlecht!");
    if (barcode.size() < 8)
        return tellAndReject(ui,
                             "Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = " + barcode + kCrLf + kCrLf +
                                 "Der Barcode muss mindestens 8 Zeichen lang sein." + kCrLf + kCrLf + kRepeat + kCrLf +
                                 kCrLf + kDiscarded + kCrLf,
                             "Falscher Barcode!");
    // The analyser's sex field is overwritten with the barcode's letter, so later stages see "M"
    // or "W".
    patientLine = rec::setField(patientLine, 9, barcodeSex);
    return std::nullopt;
}

IdentityVerdict checkDuplicateBarcode(const std::filesystem::path& dataDir, std::string_view deviceClass,
                                      std::string_view barcode, UiPort& ui, const Clock& clock) {
    // A packet without a barcode has nothing to compare; empty barcodes are never entered into the register.
    if (barcode.empty())
        return std::nullopt;
    const auto listPath = dataDir / kBarcodeListFile;
    const auto protocolPath = dataDir / kBarcodeProtocolFile;
    std::vector<std::string> protocol = readLines(protocolPath);
    std::vector<std::string> list = readLines(listPath);
    const DateTime now = toLocal(clock.now());
    const std::string stamp = formatDateTime(now);

    std::optional<std::string> match;
    bool listChanged = false;
    // Blank and outdated entries are removed while walking, but only up to the first match.
    // Entries after a match stay until a later call.
    for (auto it = list.begin(); it != list.end();) {
        if (text::trim(*it).empty()) {
            it = list.erase(it);
            listChanged = true;
            continue;
        }
        if (outdated(*it, now)) {
            protocol.push_back(*it + " " + "am " + stamp + " gelöscht"_cp);
            it = list.erase(it);
            listChanged = true;
            continue;
        }
        // Only the first current entry for this class and barcode is used; its full text goes into
        // the protocol.
        if (entryMatches(*it, deviceClass, barcode)) {
            match = *it;
            break;
        }
        ++it;
    }

    IdentityVerdict verdict;
    if (match) {
        int answer = ui.message(Message{msgText(Msg::BarcodeUsedAgainQuestion), "JA", "NEIN", MessageKind::Form});
        const std::string asked =
            "Die Messung vom " + *match + " wurde am " + stamp + " bei der Abfrage \"BC nochmal benutzen?\" mit ";
        // Only the left button ("JA") keeps the measurement. Any other answer, including closing
        // the form, rejects it.
        if (answer == kAnswerLeft) {
            protocol.push_back(asked + "JA beantwortet");
        } else {
            protocol.push_back(asked + "NEIN beantwortet -> Messung verworfen!");
            verdict = rejectQuietly("Barcode doppelt -> Messung verworfen!");
        }
    }
    if (listChanged)
        writeLines(listPath, list);
    // The protocol is rewritten only when something was appended to it: a pruned entry or an
    // answer.
    if (match || listChanged)
        writeLines(protocolPath, protocol);
    return verdict;
}

bool recordBarcodes(const std::filesystem::path& dataDir, std::string_view deviceClass,
                    const std::vector<std::string>& barcodes, const Clock& clock) {
    const auto listPath = dataDir / kBarcodeListFile;
    std::vector<std::string> list = readLines(listPath);
    const DateTime now = toLocal(clock.now());
    bool changed = false;
    for (const auto& barcode : barcodes) {
        if (barcode.empty())
            continue;
        // A barcode is added only when no current entry matches it. Barcodes added earlier in this
        // call are already in `list`, so a repeat within one packet is entered once.
        bool current = false;
        for (const auto& entry : list)
            if (!outdated(entry, now) && entryMatches(entry, deviceClass, barcode)) {
                current = true;
                break;
            }
        if (current)
            continue;
        list.push_back(formatDateTime(now) + " " + std::string(deviceClass) + " " + barcode);
        changed = true;
    }
    // Returns true when nothing needed writing; otherwise returns whether the register write
    // succeeded.
    return !changed || writeLines(listPath, list);
}

void recordUsedBarcodes(const CycleState& state, Env& env) {
    if (!env.settings.on(Key::Kestrel))
        return;
    std::vector<std::string> barcodes;
    // Patient records in the result list carry the identifier after the first pass's rules, which
    // is the same value the duplicate check looked up.
    for (const auto& line : state.resultList)
        if (rec::recordType(line) == 'P')
            barcodes.push_back(rec::field(rec::stripFrameDigit(line), 4));
    recordBarcodes(env.run.paths.dataDir, state.snap.deviceClass, barcodes, env.clock);
}

} // namespace ql::eval
