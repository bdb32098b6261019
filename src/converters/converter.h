#pragma once

// What every converter receives and leaves behind. A converter is a pure function of the packet lines and its
// inputs: it rewrites the lines into the normalized record set and reports its outputs, or ends the packet with a
// reason. It includes nothing of the evaluation or the writers.

#include "app/codepage.h"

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
    std::filesystem::path fileDevicePath; // [dir] PfadDatei (directory + pattern)
    std::filesystem::path dataDir;        // for acknowledgement files
};

struct QcData {
    bool isQc = false;
    std::string device;
    std::string lot = "kA";
    std::string level;
};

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
    // A message for the user that does not end the packet (for example a device date in the wrong format, replaced
    // by the send time): shown once through the message form with the button "OK" after a beep.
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
