#pragma once

// The BDT/GDT writer: returns a packet's results to the practice software as an xDT record. In handover mode the
// lines are appended to the return record prepared from the practice's patient file; in send-only mode every packet
// gets a new record of its own. `finishRecord` converts the appended lines to code page 437, fills in the record
// length and gives the bytes to write.

#include "export/export_input.h"
#include "model/packet_model.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql {
class Settings;
}

namespace ql::bdt {

struct BdtOptions {
    bool sendOnly = false;       // [bdt] BDTnurSenden (switched off for a handover run)
    std::string fk8000 = "6200"; // record type
    std::string fk9218;          // GDT version
    std::string ident = "3600";  // FK of the patient id line
    std::string ident0auf;       // length to which the patient id is filled with "0"
    std::string praxis;          // practice prefix of the patient id
    std::string fk8402;          // examination type
    std::string header = "nil";  // FK of a header line, used only when it is a number
    std::string headerText = "Laboruntersuchung:";
    std::string item = "8480";                            // FK of the result text lines
    std::array<std::string, 4> pidQc{"1", "1", "1", "1"}; // [bdt] PID_QC_L1..4
    bool cnr = false;
    bool kom13 = false;
    bool mikroBeiGdt = false;
    bool bdtMitZ = false;
    bool pidKontrolle = false;
    bool formatted = false; // [settings] Form1
    int abstand1 = 10;
    int abstand2 = 6;
    int zeilenlaenge = 60;
    std::string trennzeichen = "=";
    bool labPerGdt = false;
    bool leereSaetzeLoeschen = false;
    bool norm1 = false;
    bool treshold = false;  // [geraet] treshold
    bool status8480 = true; // [8204] 8480

    // The settings as they are now, for the given layout and mode.
    static BdtOptions load(const Settings& settings, bool formatted, bool sendOnly);
};

struct BdtPacket {
    const eval::PacketModel& model;
    const std::vector<std::string>& results; // result list in output form
    int deviceNumber = 1;                    // [geraet] GN1
    bool handover = false;
    std::string practicePatientNumber; // patient number of the practice's patient file
    std::string packetPatientId;       // the patient id the analyser sent (see `packetPatientId`)
    std::string preText;               // placeholders already expanded
    std::string postText;
    // Lower and upper reference bound for a result's reference text, chosen for this packet's patient as for the
    // LDT writers.
    writer::BoundSelector selectBounds = writer::plainBounds;
};

struct BdtOutcome {
    int testCount = 0;      // result lines written
    bool textLines = false; // the text-lines layout was used
};

// Appends the packet's record to `list`: in send-only mode a new record (the list is expected empty), in handover
// mode the result lines to the prepared return record. Also applies the patient id check and the QC replacements
// to the whole list.
BdtOutcome writeBdt(std::vector<std::string>& list, const BdtPacket& packet, const BdtOptions& options);

struct FinishedRecord {
    std::string bytes;     // the whole list, CR LF after every line
    long long sum = 0;     // bytes of the lines after the record length line
    bool appended = false; // lines were appended after `appendFrom`
};

// Converts the umlauts of every line from `appendFrom` on to code page 437 (the practice's own lines before it stay
// byte for byte), and replaces the "@" record length line with "0148100" + five-digit length (the lines after it
// plus 27 for the 8000 and 8100 lines). The list is changed in place.
FinishedRecord finishRecord(std::vector<std::string>& list, std::size_t appendFrom);

// The patient identifier as the analyser sent it: field 4 of the first P record of the result list.
std::string packetPatientId(const std::vector<std::string>& results);

// A name ending in ".*" gets the first of "001".."999" for which no file exists. Without ".*" the name is returned
// as it is. `allTaken` tells that all 999 exist; `path` then ends with "999".
struct NumberedName {
    std::filesystem::path path;
    bool allTaken = false;
};
NumberedName numberFreeName(const std::string& name);

// "Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\n" + name + ... (Windows-1252)
std::string allNumbersTakenMessage(const std::string& fileName);

} // namespace ql::bdt
