#pragma once

// The link level of the serial exchange protocols (word 3 of the parameter line): a state machine fed with the bytes
// as they arrive and with the clock, which answers the analyser (ACK, NAK) and cuts the byte stream into packets.
// It knows nothing of ports, files or events sockets; the serial source of `quencom1` drives it.
//
// Protocols:
// - "ASTM", "ASTM2": the ASTM E1381 low-level protocol. ENQ is answered with ACK and opens a transfer; each frame
//   STX FN text ETB|ETX C1 C2 CR LF is checked (FN the frame number 0..7, starting at 1 and counting modulo 8; C1 C2
//   the sum modulo 256 of the bytes from FN to ETB/ETX as two hexadecimal digits) and answered with ACK, or with NAK
//   for a bad checksum, a broken trailer or an unexpected frame number, after which the analyser repeats the frame.
//   A frame repeated after a lost ACK (the number of the last accepted frame again) is answered with ACK and dropped.
//   EOT right after a refused frame means the analyser gave up on it: the message is incomplete and dropped (event
//   error), as at the time-out, unless only its EOT was missing (below).
//   The frames of one record (ETB frames followed by an ETX frame) are joined; a record keeps the frame number of its
//   first frame in front of the record letter ("1H|\^&..."), as the converters and the first pass expect. EOT ends
//   the message: its records become one packet, one line per record. With storage (LinkStorage below) the message
//   already ends with its terminator record, whose frame is answered only once the packet is stored. Both protocol
//   names behave alike: the only difference the rest of the program makes between them (the first pass reading the
//   terminator record) lies behind the receiver. Time-out: E1381's receiver timer, with the total time-out as its
//   length: when a transfer is open and neither a frame nor EOT arrived for that long, the message is dropped (event
//   t-out). It restarts with every frame, so a long message that keeps coming is never cut off. An ENQ during a
//   transfer starts it again (event rstd) and drops the open message. In both cases a message whose last record is the
//   terminator record ("L") is handed over instead: every frame of it was acknowledged, only the EOT went missing, and
//   the analyser will not send it again.
// - "STXETX": a packet is the text between STX and ETX, answered with ACK. Bytes outside STX..ETX are ignored; an STX
//   inside a packet starts it again (event rstd). A packet not ended within the total time-out after its STX is
//   dropped (event t-out).
// - "HL7": minimal lower layer framing: VT starts a message, FS (followed by CR) ends it. The segments become the
//   packet's lines, followed by the line "<FS>" that the HL7 converters take as the end of the message; the CR after
//   FS is part of the raw transmission (a packet waits for it at most the character time). No answer on
//   the link level: the converter's acknowledgement file is the answer. Time-out and restart as with STXETX. Text
//   that comes without VT (an analyser not using the framing) is not lost: it is collected like raw data and ends
//   by the character time or where a VT begins a frame.
// - Every other protocol ("ENQEOT", "SOHEOT", "SPMMOR", "NYCOCARD", "SPEZIAL", "TEST", ...): raw. Every byte is
//   packet data; a packet ends when no byte arrived for the character time (word 5) after the last one. "ENQEOT"
//   answers ENQ with ACK (the ENQ is no data) and ends a packet at EOT (not part of the data). "SOHEOT" writes SOH
//   and EOT as the texts "<SOH>" and "<EOT>" into the packet (the ophthalmic converters remove those texts) and also
//   ends a packet at EOT. When bytes keep coming for the whole total time-out without a gap, what arrived so far is
//   handed over as a packet (event t-out): without framing nothing shows it incomplete, and dropping it would lose
//   data. A packet of nothing but control characters is not handed over.
//
// A packet's text holds its lines, each ended by CR LF (the form of the data file); its raw bytes are the
// transmission as it arrived (the reference file).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::receiver {

namespace ctl {
inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char EOT = 0x04;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;
inline constexpr char LF = 0x0A;
inline constexpr char VT = 0x0B;
inline constexpr char CR = 0x0D;
inline constexpr char NAK = 0x15;
inline constexpr char ETB = 0x17;
inline constexpr char FS = 0x1C;
} // namespace ctl

// Word 1 of a serial parameter line: baud rate, parity letter, data bits, stop bits and handshake letter joined by
// ",", e.g. "9600,n,8,1,x". Parity "n", "o" or "e"; handshake "x" XON/XOFF (what the setup writes), "h" RTS/CTS,
// "n" none. Letters without regard to case.
struct SerialLine {
    int baud = 9600;
    char parity = 'n';
    int dataBits = 8;
    int stopBits = 1;
    char handshake = 'x';
};
std::optional<SerialLine> parseSerialLine(std::string_view word1);

enum class LinkKind { Astm, StxEtx, Hl7, Raw };

struct LinkConfig {
    LinkKind kind = LinkKind::Raw;
    std::int64_t totalTimeoutMs = 30000;      // word 4
    std::int64_t charTimeMs = 100;            // word 5 (raw protocols)
    bool answerEnq = false;                   // raw: ENQ is answered with ACK and is no data
    bool endAtEot = false;                    // raw: EOT ends the packet
    bool namedSohEot = false;                 // raw: SOH and EOT become "<SOH>" and "<EOT>"
    std::size_t maxPacket = 32 * 1024 * 1024; // upper bound of one packet held in memory
};

// The link settings of an exchange protocol (compared without regard to case). Time-outs below 1 ms count as 1 ms.
LinkConfig linkConfigFor(std::string_view protocol, std::int64_t totalTimeoutMs, std::int64_t charTimeMs);

struct LinkPacket {
    std::string text;   // the packet's lines, each ended by CR LF
    std::string raw;    // the bytes as they arrived
    std::string answer; // with storage (below): what the analyser waits for once the packet is stored
};

// Where packets go before the analyser hears that they arrived. `store` puts a packet on disk and returns true once
// it is there; `ready` is false while storing fails (a new transfer is refused then).
//
// With storage the answer that tells the analyser "received" follows the store: ASTM acknowledges the frame that
// carries the terminator record only once the message is stored, and refuses it (NAK, the analyser repeats it) when
// storing fails; STXETX sends the ACK after ETX once stored. A packet that could not be stored and cannot be refused
// on the line goes to LinkOutput::packets with the answer still due: the caller holds it, stops reading and stores
// it again later. Without storage every packet goes to LinkOutput::packets and is answered at once.
struct LinkStorage {
    std::function<bool(const LinkPacket&)> store;
    std::function<bool()> ready;
};

// What one call produced, in order of occurrence.
struct LinkOutput {
    std::string reply;               // bytes to send to the analyser
    std::vector<LinkPacket> packets; // completed packets (with storage: those not stored yet)
    std::vector<int> events;         // receiver events (receiver_contract.h): rc, rcd, rstd, t-out, error
    std::vector<std::string> log;    // one line each, for standard error
};

// Nothing but control characters and blanks (a bare ENQ, EOT or line end): no packet, whatever the protocol. A
// converter could not read it, and stored it would only reach the error directory.
bool onlyControlCharacters(std::string_view bytes);

// E1381 checksum of the frame bytes from FN to ETB/ETX inclusive: two upper-case hexadecimal digits.
std::string astmChecksum(std::string_view fnToEnd);
// A whole E1381 frame: STX FN text end C1 C2 CR LF (end = ETX or ETB). For tests and simulators.
std::string astmFrame(int frameNumber, std::string_view text, char end = ctl::ETX);

class LinkProtocol {
public:
    explicit LinkProtocol(LinkConfig config);
    LinkProtocol(LinkConfig config, LinkStorage storage);

    // Bytes from the analyser, read at monotonic time `nowMs`.
    void receive(std::string_view bytes, std::int64_t nowMs, LinkOutput& out);
    // Time passes: ends packets by character time, drops or hands over by total time-out.
    void tick(std::int64_t nowMs, LinkOutput& out);
    // When `tick` has something to do next; nullopt while nothing waits for the clock.
    std::optional<std::int64_t> deadline() const;
    // A message or packet is under way; bytes of our own (an acknowledgement file) must wait until it is over.
    bool busy() const;
    // The connection ended: data without framing, and an ASTM message that lacks only its EOT, are handed over; an
    // unfinished message is dropped (event error).
    void flush(LinkOutput& out);

    const LinkConfig& config() const { return m_config; }

private:
    // AfterEnd (HL7): FS arrived; the CR that closes the frame is waited for, so that it belongs to the packet's raw
    // transmission.
    enum class State { Idle, Message, Frame, Trailer, Loose, AfterEnd };

    void receiveAstm(char c, std::int64_t nowMs, LinkOutput& out);
    void receiveFramed(char c, std::int64_t nowMs, LinkOutput& out, char start, char end);
    void receiveRaw(char c, std::int64_t nowMs, LinkOutput& out);
    void checkAstmFrame(LinkOutput& out);
    void finishAstmMessage(LinkOutput& out);
    bool astmMessageComplete() const;
    void finishRaw(LinkOutput& out);
    void finishHl7(LinkOutput& out);
    void tickRaw(std::int64_t nowMs, LinkOutput& out);
    void noteIgnored(LinkOutput& out, const char* where);
    void reset();
    // With storage: true once stored. Without storage, or when storing failed: false, and the packet (with `answer`)
    // is in out.packets unless `refusable` (the caller answers NAK instead).
    bool hand(LinkPacket packet, LinkOutput& out, bool refusable);
    bool ready() const;

    LinkConfig m_config;
    LinkStorage m_storage;
    State m_state = State::Idle;
    std::string m_data;    // packet text so far (raw, STXETX, HL7) or the joined records (ASTM)
    std::string m_raw;     // the transmission so far
    std::string m_frame;   // ASTM: FN, text and the end character of the frame being read
    std::string m_trailer; // ASTM: C1 C2 CR LF
    std::string m_record;  // ASTM: the record being joined from ETB frames
    int m_expectedFrame = 1;
    int m_lastFrame = -1;
    bool m_refused = false;          // ASTM: the last frame was answered with NAK and not yet repeated correctly
    bool m_storedInTransfer = false; // ASTM with storage: a message of the open transfer is stored already
    std::size_t m_ignored = 0;       // bytes outside any frame since the last report
    std::int64_t m_startMs = 0;
    std::int64_t m_lastMs = 0;
};

} // namespace ql::receiver
