#pragma once

// The exchange protocols as an analyser speaks them, each sending one packet and judging the receiver's answer.

#include "line.h"

#include <string>
#include <string_view>
#include <vector>

namespace qlsim {

enum class Protocol { Astm, StxEtx, Hl7, Raw };

// Line faults an analyser's sender causes on purpose or by accident, for tests of the receiver (ASTM only).
struct Faults {
    int badChecksumFrame = 0; // frame number k (1 = the first frame of a transfer) goes out with a wrong checksum
    int badChecksumSends = 1; // ... on this many sends before a correct one
    int repeatFrame = 0;      // frame k is sent a second time after its ACK, as after an answer that was not understood
};

struct Timing {
    int answerMs = 15000; // the wait for an answer (E1381's sender timer; the HL7 acknowledgement)
    int enqRetryMs = 10000;
};

struct Outcome {
    bool accepted = false;
    std::string summary; // what the receiver answered, for the report line
};

// One packet of a packet file, as it goes to the receiver: the ASTM records, the STX/ETX text, one HL7 message
// (segments), or raw bytes.
struct Packet {
    std::string label;
    std::vector<std::string> lines; // ASTM records, HL7 segments
    std::string bytes;              // STX/ETX text, raw bytes
};

// Cuts a packet file into packets: one for ASTM, STX/ETX and raw, one per MSH segment for HL7.
std::vector<Packet> packetsOf(Protocol protocol, const std::string& label, const std::string& content);

// The frames of an ASTM message: each record (ending with CR) starts a frame; a record longer than 240 characters
// continues in further frames, all but the last ended with ETB, the last with ETX. Frame numbers count 1..7, 0, ...
std::vector<std::string> astmFrames(const std::vector<std::string>& records);
// STX FN text ETB|ETX C1 C2 CR LF from "FN text end"; `damaged` gives a checksum that does not match.
std::string astmFrameBytes(const std::string& numberTextEnd, bool damaged = false);

Outcome sendAstm(Line& line, const Packet& packet, const Faults& faults, const Timing& timing);
Outcome sendStxEtx(Line& line, const Packet& packet, const Timing& timing);
Outcome sendHl7(Line& line, const Packet& packet, const Timing& timing);
Outcome sendRaw(Line& line, const Packet& packet);

} // namespace qlsim
