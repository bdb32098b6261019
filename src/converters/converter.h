#pragma once

// What every converter receives and leaves behind. A converter is a pure function of the packet lines and its
// inputs: it rewrites the lines into the normalized record set and reports its outputs, or ends the packet with a
// reason. It includes nothing of the evaluation or the writers.

#include "base/codepage.h"
#include "model/qc_data.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ql::conv {

using Lines = std::vector<std::string>;

struct ConvertInput {
    std::string deviceClass;              // as stored in the settings
    int deviceNumber = 1;                 // [geraet] GN1
    std::string packetTime;               // "dd.mm.yyyy hh:mm:ss" of the reference file
    std::string dateOrder;                // [geraet] rfdatum1
    std::string protocol;                 // third word of the port parameter line
    bool crc = true;                      // [geraet] CRC
    bool ignoreAlert = true;              // [geraet] ignorealert
    bool kestrel = false;                 // [settings] Kestrel: customer variant with patient id and sex checks
    std::filesystem::path fileDevicePath; // [dir] PfadDatei (directory + pattern)
    std::filesystem::path dataDir;        // for acknowledgement files
    // The packet's reference file: the transmission as it arrived, which some classes check byte by byte.
    std::string transmission;
    bool bdtOutput = false;   // [settings] BDT1
    bool bdtSendOnly = false; // [bdt] BDTnurSenden
    bool handover = false;    // started by the practice software with a patient file
    // [barcode] Anzahl as the print job uses it (label printing only).
    std::string labelCount = "1";
};

using model::QcData;

// How a converter ends a packet it does not pass on.
enum class PacketExit {
    None,       // the lines are the normalized record set
    Error,      // error exit with `reason` (error directory, list and log lines)
    QuietError, // quiet error exit (error directory, no list or log line)
    NoTest,     // no usable measurement: no-test directory, logged as "kein Test"
};

struct ConvertResult {
    Lines lines;
    std::string raw1; // stage file section "real_data_____"
    std::string raw2;
    QcData qc;
    char rdwMode = '\0';
    bool textLines = false;
    // Free texts attached to the packet (device notes 1 to 9 of the LDT writers).
    std::vector<std::string> deviceNotes;
    // A message the user must see (with a beep and one button "OK") although the packet ends quietly.
    std::string notice;
    // Acknowledgement file written into the data directory as <device class>.ack, when set.
    std::string ackFileName;
    std::string ackBytes;
    PacketExit exit = PacketExit::None;
    std::string reason;
    // With the error exit: the failure is made quiet afterwards, so no end-of-cycle notice brings the main window
    // forward (the exit's list and log lines stay).
    bool noNotice = false;
};

// Windows-1252, like every text inside the program.
inline const std::string& invalidFormatReason() {
    using namespace ql::literals;
    static const std::string reason = "Datei hat ungültiges Format !"_cp;
    return reason;
}

// Thrown inside a converter when it cannot read the packet; the boundary turns it into the error exit.
class ConvertError : public std::runtime_error {
public:
    ConvertError() : std::runtime_error(invalidFormatReason()) {}
    explicit ConvertError(const std::string& reason) : std::runtime_error(reason) {}
};

// A converter. It may throw ConvertError (or any std::exception) on unreadable input.
using ConvertFn = ConvertResult (*)(Lines lines, const ConvertInput& input);

} // namespace ql::conv
