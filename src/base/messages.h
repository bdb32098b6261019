/*
 * Defines an identifier for each user and log message and a compile-time table pairing each with
 * its UTF-8 text. The enum value doubles as the row index: msgUtf8 reads kMessages at that index
 * directly, so the table order must match the enum exactly, and the two static_asserts at the end
 * check this when the program is built. Callers pick a Msg and call msgText for the plain text or
 * msgFormat to fill its "{}" slots.
 */
#pragma once

// The German texts the program shows to the user and writes to its log, in one table. Texts are UTF-8 here; the
// accessors return them as Windows-1252 bytes, as every text inside the program. "{}" marks where a path, a name or
// a number goes; the inserted texts are taken as they are (they are bytes already).

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ql {

// Each enumerator's value, counting up from 0, is the index of its row in kMessages, so a new
// message needs its row at the same position in the table, or the build stops at the order check
// below.
enum class Msg {
    // Processing state and packets.
    ProcessingActive,
    ProcessingPaused,
    ProcessingPausedList,
    // Its text has two "{}" slots, filled by the first and second argument in order; given only
    // one argument, the second "{}" stays in the text literally.
    MoveFailed,
    DeleteAfterProcessingFailed,
    // Two slots, filled in order by the first two arguments.
    ErrorAtPacket,
    UnexpectedError,
    ReferenceWithoutData,
    // The "{}" follows "Port" directly, so the argument "2" gives "Für Port2 wurde …", with no
    // blank between them.
    NoDeviceClass,
    NoOutputOptions,
    NoOutputOptionsOrBdtFiles,
    JobNotDone,
    // Three slots: the first argument goes after "bei", the second directly after "Port", the
    // third after the colon.
    InvalidPacket,
    FileNotWritable,
    // Reasons a packet ends in the error or no-test directory (list, log and message).
    ReasonNoTest,
    ReasonNoTestMark,
    ReasonUnknownError,
    ReasonReferenceWithoutData,
    ReasonPortNotSetUp,
    ReasonEmptyFile,
    ReasonWrongPatientId,
    ReasonNoMeasurement,
    ReasonAbortedByAnalyser,
    ReasonStructure,
    // Same words as ReasonStructure, plus a "({})" slot at the end; called without an argument, it
    // shows the literal "({})".
    ReasonStructureOf,
    CollectiveNotWritten,
    JobListNotSaved,
    // Collective LDT file.
    CollectiveLabel,
    CollectiveLabelCumulative,
    CollectiveExplanation,
    CollectiveReadInQuestion,
    CollectiveNoLdtFiles,
    CollectiveWriteFailed,
    // LDT 3 checksum.
    ChecksumMissing,
    ChecksumToolMissing,
    ChecksumTestFileMissing,
    // BDT return file.
    BdtReturnFileFailed,
    // Packet names.
    NameLockBusy,
    NameRangeExhausted,
    NameCounterNotSaved,
    // Test list filter.
    FilterNoMatchQuestion,
    FilterNoMatch,
    // Barcode check.
    BarcodeUsedAgainQuestion,
    // Start and end of the program.
    CannotCreate,
    CannotDelete,
    DirectoryNotFound,
    ExportGroupNotSet,
    CannotWrite,
    // Two slots; the first argument is the name not taken over, the second the one already
    // present.
    NotTakenOver,
    SetupIncomplete,
    LowDiskSpace,
    SendOnlySwitchedOff,
    // Test list.
    InvalidReference,
    // Settings backup and restore.
    BackupQuestion,
    BackupFailed,
    BackupDone,
    BackupAnnounced,
    RestoreQuestion,
    RestoreFailed,
    RestoreDone,
    // Must stay the last enumerator: the size check below counts the messages through it, so a
    // value added after it fails that check until the check names the new last one.
    RestoreAnnounced,
};

// The id is stored only so that messagesInEnumOrder can check each row's position; msgUtf8 reads
// just the text.
struct MsgDef {
    Msg id;
    // Must not be empty; the order check rejects a row with empty text.
    std::string_view text; // UTF-8
};

// One row per `Msg`, in the order of the enum.
inline constexpr std::array kMessages{
    MsgDef{Msg::ProcessingActive, "Verarbeitung aktiv"},
    MsgDef{Msg::ProcessingPaused, "Verarbeitung unterbrochen"},
    MsgDef{Msg::ProcessingPausedList, "Verarbeitung unterbrochen !"},
    MsgDef{Msg::MoveFailed, "Fehler !\r\nKann {}\r\nnicht nach {} verschieben !"},
    MsgDef{Msg::DeleteAfterProcessingFailed, "Fehler bei Löschen von\r\n{}\r\nnach Verarbeitung"},
    MsgDef{Msg::ErrorAtPacket, "Fehler bei {} !\r\n{}\r\nVerarbeitung unterbrochen !"},
    MsgDef{Msg::UnexpectedError, "Unerwarteter Fehler: {}"},
    MsgDef{Msg::ReferenceWithoutData, "Fehler: Referenz vorhanden, \r\nDaten {} fehlen !"},
    MsgDef{Msg::NoDeviceClass, "Für Port{} wurde keine Geräteklasse festgelegt !"},
    MsgDef{Msg::NoOutputOptions, "Für Port{} wurden keine Ausgabeoptionen festgelegt !"},
    MsgDef{Msg::NoOutputOptionsOrBdtFiles,
           "Für Port{} wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne BDT-Datei(en) gestartet !"},
    MsgDef{Msg::JobNotDone, "Job Ausgabe {} wurde nicht erledigt !"},
    MsgDef{Msg::InvalidPacket, "Fehler bei {} !\r\nPort{}: {}\r\nDatenpaket ungültig !\r\nSenden wiederholen !"},
    MsgDef{Msg::FileNotWritable, "Datei kann nicht geschrieben werden:\r\n{}"},
    MsgDef{Msg::ReasonNoTest, "kein Test"},
    MsgDef{Msg::ReasonNoTestMark, "kein Test !"},
    MsgDef{Msg::ReasonUnknownError, "unbekannter Fehler"},
    MsgDef{Msg::ReasonReferenceWithoutData, "TXi vorhanden, RDi fehlt !"},
    MsgDef{Msg::ReasonPortNotSetUp, "Port {} ist nicht eingerichtet !"},
    MsgDef{Msg::ReasonEmptyFile, "Datei ist leer !"},
    MsgDef{Msg::ReasonWrongPatientId, "Patienten-ID falsch !"},
    MsgDef{Msg::ReasonNoMeasurement, "Datei ist keine Messung !"},
    MsgDef{Msg::ReasonAbortedByAnalyser, "Abbruch durch Analysegerät !"},
    MsgDef{Msg::ReasonStructure, "Fehler im Datenaufbau"},
    MsgDef{Msg::ReasonStructureOf, "Fehler im Datenaufbau ({})"},
    MsgDef{Msg::CollectiveNotWritten, "Sammeldatei nicht geschrieben: {}"},
    MsgDef{Msg::JobListNotSaved, "Jobliste nicht gespeichert: {}"},
    MsgDef{Msg::CollectiveLabel, "Sammeldatei LDT erzeugen"},
    MsgDef{Msg::CollectiveLabelCumulative, "Sammeldatei LDT erzeugen (kumulativ)"},
    MsgDef{Msg::CollectiveExplanation,
           "Diese Funktion fasst die bisher erstellten LDTs in einer\r\nSammeldatei mit frei wählbarem Namen und "
           "Speicherort zusammen.\r\nDamit kann z.B. bei einigen Praxisverwaltungssystemen das Einlesen von fest "
           "vorgegebenen\r\nLDT-Dateinamen gesichert werden."},
    MsgDef{Msg::CollectiveReadInQuestion,
           "Haben Sie die zuletzt bereitgestellten Daten in Ihre Praxisverwaltungssoftware eingelesen?"},
    MsgDef{Msg::CollectiveNoLdtFiles,
           "Es existieren keine LDT-Dateien im Pfad: \"{}\", welche zusammengefasst werden könnten!"},
    MsgDef{Msg::CollectiveWriteFailed, "Fehler beim Schreiben von {} !"},
    MsgDef{Msg::ChecksumMissing, "Die Prüfsumme ist nicht vorhanden.\r\nhash.txt fehlt !"},
    MsgDef{Msg::ChecksumToolMissing, "{} fehlt !\r\nPrüfen Sie die Installation !"},
    MsgDef{Msg::ChecksumTestFileMissing, "Es ist keine Datei zur Prüfung vorhanden.\r\n{} fehlt !"},
    MsgDef{Msg::BdtReturnFileFailed, "Fehler !\r\nKann BDT-Rückgabedatei\r\n{}\r\nnicht anlegen !"},
    MsgDef{Msg::NameLockBusy, "Die Sperre für neue Dateinamen ist belegt.\r\nVerarbeitung unterbrochen !"},
    MsgDef{Msg::NameRangeExhausted, "Fatal: Der Nummernkreis für neue Dateinamen ist erschöpft. Verarbeiten Sie "
                                    "erst die vorhandenen Datenpakete ! Abbruch !"},
    MsgDef{Msg::NameCounterNotSaved, "Fehler !\r\nKann den Dateinamen-Zähler nicht speichern !"},
    MsgDef{Msg::FilterNoMatchQuestion, "Beim Filtern wurden keine Übereinstimmungen von gesendeten Tests mit "
                                       "aktuellen Filtereinstellungen gefunden !"},
    MsgDef{Msg::FilterNoMatch, "Keine Tests mit Übereinstimmung nach Filtern !"},
    MsgDef{Msg::BarcodeUsedAgainQuestion, "Barcode wurde an diesem Laborgerät bereits für eine Untersuchung "
                                          "verwendet!\r\nMessung mit der gleichen Barcodenummer wiederholen?"},
    MsgDef{Msg::CannotCreate, "Fehler !\r\nKann {}\r\nnicht anlegen !"},
    MsgDef{Msg::CannotDelete, "Fehler !\r\nKann {}\r\nnicht löschen !"},
    MsgDef{Msg::DirectoryNotFound, "Kann {} nicht finden/anlegen !"},
    MsgDef{Msg::ExportGroupNotSet, "Kann {} nicht der Gruppe {} zuordnen !"},
    MsgDef{Msg::CannotWrite, "Kann {} nicht schreiben"},
    MsgDef{Msg::NotTakenOver, "{} nicht übernommen, {} ist schon vorhanden"},
    MsgDef{Msg::SetupIncomplete, "Im Setup fehlen noch Angaben (hellblaue Felder)."},
    MsgDef{Msg::LowDiskSpace,
           "Die Kapazität des Mediums hat die Grenze von 100 MByte unterschritten. QUENLARK wird nicht gestartet, "
           "weil die Datensicherheit nicht gewährleistet ist.\r\nLöschen Sie Dateien bzw. informieren Sie Ihren "
           "Service."},
    MsgDef{Msg::SendOnlySwitchedOff, "Die Funktion:\r\n\"BDT nur Senden\"\r\nwird deaktiviert !"},
    MsgDef{Msg::InvalidReference, "Angabe Normwerte ungültig !"},
    MsgDef{Msg::BackupQuestion, "Einstellungen für Servicezwecke sichern ?"},
    MsgDef{Msg::BackupFailed, "Problem beim Sichern der Einstellungen !"},
    MsgDef{Msg::BackupDone, "Einstellungen gesichert !"},
    MsgDef{Msg::BackupAnnounced, "! Einstellungen wurden gesichert"},
    MsgDef{Msg::RestoreQuestion, "Wollen Sie wirklich die\r\nEinstellungen rücksichern ?"},
    MsgDef{Msg::RestoreFailed, "Problem beim Rücksichern der Einstellungen !"},
    MsgDef{
        Msg::RestoreDone,
        "Die Einstellungen wurden neu geladen !\r\nDie Anwendung wird jetzt beendet\r\nund muß neu gestartet werden."},
    MsgDef{Msg::RestoreAnnounced, "! Einstellungen wurden zurückgesichert"},
};

namespace detail {
// Walks every row and returns false when a row's id differs from its index or its text is empty.
// Being constexpr, it runs while the program is built, through the static_assert.
constexpr bool messagesInEnumOrder() {
    for (std::size_t i = 0; i < kMessages.size(); ++i)
        if (static_cast<std::size_t>(kMessages[i].id) != i || kMessages[i].text.empty())
            return false;
    return true;
}
} // namespace detail
// Catches rows that are out of order, or missing before the last row, but not a table cut short at
// its end. The size check on the next line covers that case.
static_assert(detail::messagesInEnumOrder(), "kMessages: one row per Msg, in the order of the enum");
// Ties the table length to the enum, so one row too few or too many stops the build.
static_assert(kMessages.size() == static_cast<std::size_t>(Msg::RestoreAnnounced) + 1);

// The text as UTF-8, as in the table.
std::string_view msgUtf8(Msg id);
// The text as Windows-1252 bytes.
std::string msgText(Msg id);
// The text as Windows-1252 bytes with each "{}" replaced, in order, by the next of `args` (taken as they are).
std::string msgFormat(Msg id, std::initializer_list<std::string_view> args);

} // namespace ql
