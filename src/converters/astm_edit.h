#pragma once

// The record edit pass shared by the converters of analysers that send ASTM E1394 records, one record per line,
// sometimes with the frame number of the low-level protocol in front of the record letter ("1H|\^&|...").
// These converters build no records of their own: they edit the received ones in place so that they fit the
// normalized record set, pick up quality-control data and drop the record kinds the normalized set does not use.
//
// A device class is described by a RecordEditor: per record kind a list of edits (mostly data, a few small
// functions), the kinds it keeps, and optional start and closing steps. runEditor() is the one pass every class
// goes through. A new family adds its own tables and a converter function per class that calls runEditor().

#include "converters/converter.h"
#include "converters/report_common.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ql::conv::astm {

// Values a run takes from earlier records for later ones. They belong to one packet: every run starts with empty
// work values, so nothing of one patient can reach the next packet.
struct WorkValues {
    std::string sampleId;
    std::string patientId;
    std::string requestIdent;
    std::string resultTime;
    std::string operatorName;
    std::string orderComment;
    std::string sampleName;
    std::string birthDate;
    std::array<std::string, 3> controlText; // parts 1..3 of the control text split
    std::string qcLotText;
    std::string device;      // a device name taken from a record for the header
    bool sexGiven = false;   // the last patient record named the sex "F" or "M"
    bool notPatient = false; // an order marked the packet as not a patient measurement
};

struct RecordEditor;

// The state of one run over one packet.
struct EditRun {
    const RecordEditor& editor;
    const ConvertInput& input;
    std::string className; // the editor's own spelling of the configured device class
    Lines& lines;
    std::size_t index = 0; // the line being edited
    QcData qc{};
    WorkValues work{};
    bool setAside = false; // set the packet aside as a no-test packet once the pass is done
    std::string notice{};  // a message for the user, handed on with the result (Windows-1252)

    // The line `offset` places after the one being edited; empty past the end of the list.
    std::string_view lineAfter(std::size_t offset) const;
};

// A small function for an edit that the data operations below cannot express. It may throw to fail the packet.
using LineFn = void (*)(std::string& line, EditRun& run);
using RunFn = void (*)(EditRun& run);

enum class Op : std::uint8_t {
    Append,     // append `text` to the line (adds empty fields at its end)
    Set,        // field := `text`
    Copy,       // field := `text` + field `from` with every character of `chars` turned into `to`, trimmed
    Stamp14,    // field := field `from`, with "00" appended when it is exactly 12 characters (yyyymmddhhnn)
    Replace,    // field := field with every character of `chars` turned into `to` (`to` '\0': removed)
    PacketTime, // field := the packet time as yyyymmddhhnnss
    JoinWords,  // field read with the characters of `chars` as blanks; when not empty := word `word1` + " " + `word2`
    Call,       // fn(line, run)
};

// Condition of an edit.
enum class When : std::uint8_t {
    Always,
    TargetEmpty,          // only when the target field is empty
    SourceNotEmpty,       // only when the source field (`from`) is not empty
    TargetEmptySourceNot, // only when the target field is empty and the source field is not
};

struct FieldEdit {
    Op op = Op::Call;
    std::size_t field = 0;
    std::size_t from = 0;
    std::string_view text{};
    std::string_view chars{};
    char to = ' ';
    When when = When::Always;
    std::size_t word1 = 0;
    std::size_t word2 = 0;
    LineFn fn = nullptr;
};

constexpr FieldEdit appendText(std::string_view text) {
    return {.op = Op::Append, .text = text};
}
constexpr FieldEdit setText(std::size_t field, std::string_view value, When when = When::Always) {
    return {.op = Op::Set, .field = field, .text = value, .when = when};
}
constexpr FieldEdit copyField(std::size_t field, std::size_t from, std::string_view prefix = {},
                              When when = When::Always) {
    return {.op = Op::Copy, .field = field, .from = from, .text = prefix, .when = when};
}
constexpr FieldEdit copyReplacing(std::size_t field, std::size_t from, std::string_view chars, char to,
                                  std::string_view prefix = {}) {
    return {.op = Op::Copy, .field = field, .from = from, .text = prefix, .chars = chars, .to = to};
}
constexpr FieldEdit stamp14(std::size_t field, std::size_t from) {
    return {.op = Op::Stamp14, .field = field, .from = from};
}
constexpr FieldEdit replaceChars(std::size_t field, std::string_view chars, char to) {
    return {.op = Op::Replace, .field = field, .chars = chars, .to = to};
}
constexpr FieldEdit joinWords(std::size_t field, std::size_t word1, std::size_t word2, std::string_view blanks = {}) {
    return {.op = Op::JoinWords, .field = field, .chars = blanks, .word1 = word1, .word2 = word2};
}
constexpr FieldEdit packetTime(std::size_t field) {
    return {.op = Op::PacketTime, .field = field};
}
constexpr FieldEdit call(LineFn fn) {
    return {.op = Op::Call, .fn = fn};
}

// The edits of one record kind, in order.
struct KindEdits {
    char kind;
    std::span<const FieldEdit> edits;
};

// Removal of the low-level protocol's control characters NUL, STX, ETX, EOT, ENQ and ACK before a line is edited.
enum class Cleanup : std::uint8_t {
    None,
    FirstOfEach, // the first occurrence of each of them
    Every,       // every occurrence
};

// One device class (or several classes sharing one converter).
struct RecordEditor {
    std::string_view classNames;            // "|"-separated, in the spelling of the device class list
    std::string_view keptKinds;             // record kinds that stay; every other line is removed
    std::span<const KindEdits> edits;       // per record kind
    std::span<const FieldEdit> everyLine{}; // applied to every line before its record kind is taken
    Cleanup cleanup = Cleanup::None;
    // A line of a kept kind stays only when the character after its record letter is "|".
    bool keepNeedsBar = false;
    RunFn start = nullptr;  // before the pass; may edit the list
    RunFn finish = nullptr; // closing step after the pass (QC data, closing pass over the list)
    // How an exception while editing ends the packet.
    PacketExit failure = PacketExit::Error;
    bool failureNoNotice = false;         // the failure is made quiet: no end-of-cycle notice brings the window forward
    std::string_view failureReasonUtf8{}; // empty: "Datei hat ungültiges Format !"
};

// Record kind of a line: none ('\0') for a line shorter than 2 characters; otherwise its first character, or its
// second when the first is a frame digit "0".."7".
char recordKind(std::string_view line);

// Applies one edit to a line.
void applyEdit(const FieldEdit& edit, std::string& line, EditRun& run);

// The pass: start step, then for every line the class's edits for its record kind, keeping the line when its kind
// is kept and removing it otherwise, then the closing step. An exception while editing, or a packet of which no
// line is left, ends the packet as the editor says, with the list released. A packet set aside ends through the
// no-test exit.
ConvertResult runEditor(const RecordEditor& editor, Lines lines, const ConvertInput& input);

// Closing passes over the edited list: fn(line) for every line of record kind `kind`, in order.
template <class Fn> void forEachRecord(Lines& lines, char kind, Fn&& fn) {
    for (auto& line : lines)
        if (recordKind(line) == kind)
            fn(line);
}

// Shared small helpers of the record editors.

// Result field 7 emptied when it is exactly "N" (normal): the interpretation reads an empty flag as normal.
void clearNormalFlag(std::string& line, EditRun& run);
// Closing passes: every patient record gets field 4 := the patient id of the run; or only those whose field 4 is
// empty.
void patientIdToPatients(EditRun& run);
void patientIdToEmptyPatients(EditRun& run);

// The text with "00" appended when it is exactly 12 characters long (minutes without seconds).
std::string withSeconds(std::string_view stamp);
// The text before the first "^" (all of it when there is none), trimmed.
std::string beforeCaret(std::string_view text);
// Control text split: part 1 before the first "^", part 2 between the first and the second "^", part 3 the rest
// with every further "^" turned into "-". A "^" that stands last is dropped first.
std::array<std::string, 3> splitControlText(std::string_view text);
using report::mapChars;
// Word n of a field text read with every "^" as a blank.
std::string caretWord(std::string_view text, std::size_t n);
// The field text with every "^" turned into a blank, trimmed.
std::string caretsAsBlanks(std::string_view text);
using report::digitsOf;
// Order field 4 as the normalized set needs it: a sample identifier that is not a whole number is handed on as
// "Sample #^" + identifier, so that a label with letters keeps the packet instead of rejecting it. Empty fields,
// whole numbers, "Sample #..." and identifiers in later components ("^^4711^B") stay as sent, and so does the
// sample field of a QC run, which is not tested.
void keepSampleId(std::string& line, EditRun& run);

} // namespace ql::conv::astm
