/*
 * Runs the shared record edit pass over one packet. runEditor walks the lines in order: it strips
 * control characters as the editor's cleanup says, applies the every-line edits and then the edits
 * for the line's record kind, and then keeps or erases the line. One EditRun carries the index, QC
 * data, work values and notice from line to line, so called functions can use earlier records and
 * look ahead with lineAfter. The start step runs before the loop and the finish step after it. An
 * exception from either step or from any edit becomes the editor's failure exit.
 */
#include "converters/astm_edit.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <iterator>

namespace ql::conv::astm {

namespace {

constexpr char kControlChars[] = {'\x00', '\x02', '\x03', '\x04', '\x05', '\x06'};

void removeControlChars(std::string& line, Cleanup cleanup) {
    if (cleanup == Cleanup::None)
        return;
    for (char c : kControlChars) {
        if (cleanup == Cleanup::Every) {
            std::erase(line, c);
        } else if (auto p = line.find(c); p != std::string::npos) {
            line.erase(p, 1);
        }
    }
}

// The spelling of the configured class in the editor's list of names; the configured text when it is not there.
std::string ownClassName(const RecordEditor& editor, std::string_view configured) {
    // The list is compared without regard to case, so a configured "cobas" comes back as "COBAS",
    // the spelling the class functions compare and build device names with.
    std::string wanted = text::trim(configured);
    std::string_view rest = editor.classNames;
    while (!rest.empty()) {
        std::size_t bar = rest.find('|');
        std::string_view name = rest.substr(0, bar);
        if (text::iequals(name, wanted))
            return std::string(name);
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    return wanted;
}

bool isKept(const RecordEditor& editor, char kind, std::string_view line) {
    if (kind == '\0' || editor.keptKinds.find(kind) == std::string_view::npos)
        return false;
    if (!editor.keepNeedsBar)
        return true;
    // A kind other than '\0' means the line has at least two characters. On "1H|..." the letter is
    // at index 1, so the bar is looked for at index 2; on "H|..." it is looked for at index 1.
    std::size_t after = line[0] == kind ? 1 : 2;
    return after < line.size() && line[after] == '|';
}

void applyKindEdits(const RecordEditor& editor, char kind, std::string& line, EditRun& run) {
    if (kind == '\0')
        return;
    for (const auto& kindEdits : editor.edits)
        if (kindEdits.kind == kind)
            for (const auto& edit : kindEdits.edits)
                applyEdit(edit, line, run);
}

} // namespace

std::string_view EditRun::lineAfter(std::size_t offset) const {
    // Offset 0 is the line being edited and offset 1 the next; the list may already have lost
    // erased lines before the current index.
    std::size_t at = index + offset;
    return at < lines.size() ? std::string_view(lines[at]) : std::string_view();
}

char recordKind(std::string_view line) {
    if (line.size() < 2)
        return '\0';
    // "1H|..." and "H|..." both give 'H'; a line starting "8X" gives '8', since only digits 0 to 7
    // count as frame numbers.
    if (line[0] >= '0' && line[0] <= '7')
        return line[1];
    return line[0];
}

std::string withSeconds(std::string_view stamp) {
    std::string s = text::trim(stamp);
    // A 12-character stamp (minutes) gets "00" and becomes 14; any other length, including 14,
    // stays as it is after trimming.
    if (s.size() == 12)
        s += "00";
    return s;
}

std::string beforeCaret(std::string_view text) {
    return text::trim(text.substr(0, text.find('^')));
}

std::array<std::string, 3> splitControlText(std::string_view text) {
    std::array<std::string, 3> parts;
    // Example: "A^B^C^D^" loses its last caret, then splits into "A", "B" and "C-D".
    if (!text.empty() && text.back() == '^')
        text.remove_suffix(1);
    std::size_t first = text.find('^');
    parts[0] = std::string(text.substr(0, first));
    if (first == std::string_view::npos)
        return parts;
    std::size_t second = text.find('^', first + 1);
    // The length second - first - 1 takes the text between the two carets; npos as the length
    // takes everything after the first.
    parts[1] = std::string(text.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
    if (second == std::string_view::npos)
        return parts;
    parts[2] = mapChars(text.substr(second + 1), "^", '-');
    return parts;
}

std::string caretWord(std::string_view text, std::size_t n) {
    return text::word(mapChars(text, "^", ' '), n);
}

std::string caretsAsBlanks(std::string_view text) {
    return text::trim(mapChars(text, "^", ' '));
}

void clearNormalFlag(std::string& line, EditRun&) {
    if (rec::field(line, 7) == "N")
        line = rec::setField(line, 7, "");
}

void patientIdToPatients(EditRun& run) {
    forEachRecord(run.lines, 'P', [&](std::string& line) { line = rec::setField(line, 4, run.work.patientId); });
}

void patientIdToEmptyPatients(EditRun& run) {
    forEachRecord(run.lines, 'P', [&](std::string& line) {
        if (rec::field(line, 4).empty())
            line = rec::setField(line, 4, run.work.patientId);
    });
}

void keepSampleId(std::string& line, EditRun& run) {
    if (run.qc.isQc)
        return;
    std::string sample = rec::field(line, 4);
    // The field stays as sent, blanks included, when its first component is accepted.
    if (report::sampleIdAccepted(text::trim(sample.substr(0, sample.find('^')))))
        return;
    line = rec::setField(line, 4, "Sample #^" + sample);
}

void applyEdit(const FieldEdit& edit, std::string& line, EditRun& run) {
    if (edit.when != When::Always) {
        const bool targetEmpty = rec::field(line, edit.field).empty();
        // A `from` of 0 counts as an empty source, so a SourceNotEmpty edit without a source never
        // applies.
        const bool sourceEmpty = edit.from == 0 || rec::field(line, edit.from).empty();
        if ((edit.when == When::TargetEmpty && !targetEmpty) || (edit.when == When::SourceNotEmpty && sourceEmpty) ||
            (edit.when == When::TargetEmptySourceNot && (!targetEmpty || sourceEmpty)))
            return;
    }
    switch (edit.op) {
    case Op::Append:
        line += edit.text;
        break;
    case Op::Set:
        line = rec::setField(line, edit.field, edit.text);
        break;
    case Op::Copy: {
        std::string value = rec::field(line, edit.from);
        if (!edit.chars.empty())
            value = text::trim(mapChars(value, edit.chars, edit.to));
        line = rec::setField(line, edit.field, std::string(edit.text) + value);
        break;
    }
    case Op::Stamp14:
        line = rec::setField(line, edit.field, withSeconds(rec::field(line, edit.from)));
        break;
    case Op::Replace:
        line = rec::setField(line, edit.field, mapChars(rec::field(line, edit.field), edit.chars, edit.to));
        break;
    case Op::PacketTime:
        line = rec::setField(line, edit.field, report::strictPacketStamp(run.input.packetTime));
        break;
    case Op::JoinWords: {
        std::string value = text::trim(mapChars(rec::field(line, edit.field), edit.chars, ' '));
        // An empty field stays empty instead of becoming a lone blank between two empty words.
        if (!value.empty())
            value = text::word(value, edit.word1) + " " + text::word(value, edit.word2);
        line = rec::setField(line, edit.field, value);
        break;
    }
    case Op::Call:
        if (edit.fn != nullptr)
            edit.fn(line, run);
        break;
    }
}

ConvertResult runEditor(const RecordEditor& editor, Lines lines, const ConvertInput& input) {
    ConvertResult result;
    // The class name is resolved once per packet, before the start step, so every edit function
    // sees the same spelling.
    EditRun run{.editor = editor, .input = input, .className = ownClassName(editor, input.deviceClass), .lines = lines};
    try {
        if (editor.start != nullptr)
            editor.start(run);
        // The index only advances on a kept line; erasing shifts the next line into the same
        // index, so each line is edited exactly once.
        while (run.index < lines.size()) {
            std::string line = lines[run.index];
            removeControlChars(line, editor.cleanup);
            for (const auto& edit : editor.everyLine)
                applyEdit(edit, line, run);
            char kind = recordKind(line);
            applyKindEdits(editor, kind, line, run);
            // The edited text is stored before the keep check, which therefore judges the cleaned
            // and edited line; edits reading run.lines during the loop still see the unedited text
            // at this index.
            lines[run.index] = std::move(line);
            if (isKept(editor, kind, lines[run.index]))
                ++run.index;
            else
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(run.index));
        }
        if (editor.finish != nullptr)
            editor.finish(run);
        // Not one line of the packet is a record of the class: the packet cannot be read.
        if (lines.empty())
            throw ConvertError();
    } catch (...) {
        // Whatever went wrong while editing, the packet cannot be read: it is not passed on.
        result.exit = editor.failure;
        result.reason =
            editor.failureReasonUtf8.empty() ? invalidFormatReason() : codepage::utf8ToCp1252(editor.failureReasonUtf8);
        result.noNotice = editor.failureNoNotice;
        return result;
    }
    result.notice = std::move(run.notice);
    // A packet that is set aside still hands on its notice, but no lines or QC data.
    if (run.setAside) {
        result.exit = PacketExit::NoTest;
        result.reason = "kein Test";
        return result;
    }
    result.lines = std::move(lines);
    result.qc = std::move(run.qc);
    // A QC run without a lot is passed on with the lot "kA", whichever class detected it.
    if (result.qc.isQc && result.qc.lot.empty())
        result.qc.lot = "kA";
    return result;
}

} // namespace ql::conv::astm
