/*
 * Splits a packet file's content into packets and sends each one to a receiver over a Line as an
 * analyser would, turning the receiver's reply into an Outcome with a summary for the report.
 * packetsOf cuts the content by protocol. sendAstm bids with ENQ, sends the frames built by
 * astmFrames and astmFrameBytes, resends refused frames up to six times, and closes with EOT.
 * sendHl7 wraps the segments in VT…FS CR and reads until an MSA segment is complete. The senders
 * that wait for an answer drain the line first so that stale input is not taken as the reply, and
 * Timing.answerMs bounds each wait.
 */
#include "senders.h"

#include <cstdio>
#include <thread>

namespace qlsim {

namespace {

constexpr char STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, VT = 0x0b, CR = 0x0d, NAK = 0x15, ETB = 0x17,
               FS = 0x1c;
constexpr std::size_t kFrameText = 240; // text characters of one E1381 frame
constexpr int kMaxSends = 6;            // a frame not accepted after six sends ends the transfer

// CR, LF and CRLF all end a line, and empty lines are dropped, so "A\r\n\r\nB" gives {"A","B"}; a
// last line without a terminator is still kept.
std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : content) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Data files of the receiver keep the frame number in front of each record ("1H|..."); the record itself begins
// with its letter.
std::string withoutFrameNumber(const std::string& line) {
    // Only 0..7 counts as a frame number, so "1H|x" becomes "H|x" while "H|x" and "9H|x" stay as
    // they are.
    if (line.size() >= 3 && line[0] >= '0' && line[0] <= '7' && std::isalpha(static_cast<unsigned char>(line[1])) &&
        line[2] == '|')
        return line.substr(1);
    return line;
}

// The field `index` (MSH-n counting as HL7 does, so MSH-1 is the separator) of an MSH or other segment.
std::string hl7Field(const std::string& segment, int index) {
    // Without a fourth character there is no separator, so every field is empty.
    if (segment.size() < 4)
        return {};
    const char sep = segment[3];
    const bool msh = segment.compare(0, 3, "MSH") == 0;
    // The counter is raised before each field is checked: in "MSA|AA|42" field 1 is "AA" and field
    // 2 is "42", and in MSH the first text after the separator is field 2. An index past the last
    // field, or below 1, gives an empty string.
    int field = msh ? 1 : 0; // MSH: the separator itself is field 1
    std::size_t start = 4;
    if (msh && index == 1)
        return std::string(1, sep);
    for (;;) {
        const std::size_t end = segment.find(sep, start);
        ++field;
        if (field == index)
            return segment.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

// Where a segment named `name` begins in an HL7 text: at its start or after a segment end or the frame start.
std::size_t segmentStart(const std::string& text, std::string_view name) {
    // The name must follow a CR, LF or VT, so text such as "XMSA" inside a field is not taken for
    // a segment.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        if (at == 0 || text[at - 1] == CR || text[at - 1] == '\n' || text[at - 1] == VT)
            return at;
    return std::string::npos;
}

// Returns 0 on timeout or closure, and receive sets `closed` in the second case. Only the first
// received character is used; the rest of that chunk is discarded.
char readAnswer(Line& line, const Timing& timing, bool& closed) {
    // E1381: the first character after a frame is the answer; any other than ACK or EOT counts as NAK.
    const std::string got = line.receive(Clock::now() + std::chrono::milliseconds(timing.answerMs), closed);
    return got.empty() ? 0 : got[0];
}

std::string counts(int frames, int acks, int naks) {
    return std::to_string(frames) + " frame(s), " + std::to_string(acks) + " ACK, " + std::to_string(naks) + " NAK";
}

} // namespace

std::vector<Packet> packetsOf(Protocol protocol, const std::string& label, const std::string& content) {
    std::vector<Packet> packets;
    switch (protocol) {
    case Protocol::Astm: {
        Packet p{label, {}, {}};
        for (const auto& line : splitLines(content))
            p.lines.push_back(withoutFrameNumber(line));
        packets.push_back(std::move(p));
        break;
    }
    case Protocol::Hl7: {
        for (std::string line : splitLines(content)) {
            // Framing characters and the receiver's end-of-message line of a stored packet are no segments.
            std::erase_if(line, [](char c) { return c == VT || c == FS; });
            // Lines the receiver stored as "<FS…" or "<TC…" markers are skipped.
            if (line.empty() || line.rfind("<FS", 0) == 0 || line.rfind("<TC", 0) == 0)
                continue;
            // Segments before the first MSH still open a packet, so content without any MSH
            // becomes one packet.
            if (line.rfind("MSH", 0) == 0 || packets.empty())
                packets.push_back(Packet{label, {}, {}});
            packets.back().lines.push_back(line);
        }
        // Labels are numbered only when there are several messages, for example "run message 2".
        if (packets.size() > 1)
            for (std::size_t i = 0; i < packets.size(); ++i)
                packets[i].label += " message " + std::to_string(i + 1);
        break;
    }
    case Protocol::StxEtx:
    case Protocol::Raw:
        // The whole content goes out unchanged as the packet's bytes.
        packets.push_back(Packet{label, {}, content});
        break;
    }
    return packets;
}

// A 300-character record plus CR is 301 characters and gives "1"+240 chars+ETB, then "2"+61
// chars+ETX. Numbering continues across records and wraps from 7 to 0.
std::vector<std::string> astmFrames(const std::vector<std::string>& records) {
    std::vector<std::string> frames;
    int number = 1;
    for (const auto& record : records) {
        const std::string text = record + CR;
        for (std::size_t at = 0; at < text.size(); at += kFrameText) {
            // A 239-character record plus CR is exactly 240 characters and so fits in a single
            // frame ended by ETX.
            const bool last = at + kFrameText >= text.size();
            frames.push_back(std::to_string(number) + text.substr(at, kFrameText) + (last ? ETX : ETB));
            number = (number + 1) % 8;
        }
    }
    return frames;
}

std::string astmFrameBytes(const std::string& numberTextEnd, bool damaged) {
    // The checksum is the byte sum of the frame number, text and end character, without STX, taken
    // mod 256 and written as two uppercase hex digits.
    unsigned sum = 0;
    for (unsigned char c : numberTextEnd)
        sum += c;
    if (damaged)
        ++sum;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum % 256);
    return STX + numberTextEnd + hex + "\r\n";
}

Outcome sendAstm(Line& line, const Packet& packet, const Faults& faults, const Timing& timing) {
    const auto frames = astmFrames(packet.lines);
    int acks = 0, naks = 0;
    bool closed = false;
    // Ends the transfer with EOT before reporting. The closed-line paths skip this because the
    // line is gone.
    auto fail = [&](const std::string& why) {
        line.send(std::string(1, EOT));
        return Outcome{false, why + "; " + counts(static_cast<int>(frames.size()), acks, naks)};
    };

    // Establishment: ENQ until ACK; a NAK means busy, try again after the E1381 wait.
    for (int attempt = 1;; ++attempt) {
        line.drain();
        if (!line.send(std::string(1, ENQ)))
            return {false, "line closed"};
        const char answer = readAnswer(line, timing, closed);
        if (answer == ACK) {
            // The ACK to the ENQ is counted among the ACKs in the summary.
            ++acks;
            break;
        }
        if (closed)
            return {false, "connection closed after ENQ"};
        // Silence is not retried; only a refusal leads to another bid.
        if (answer == 0)
            return fail("no answer to ENQ within " + std::to_string(timing.answerMs) + " ms");
        ++naks;
        if (attempt == kMaxSends)
            return fail("ENQ refused " + std::to_string(attempt) + " times");
        // ENQ from the other side (contention) or NAK: the analyser waits and bids again.
        std::this_thread::sleep_for(std::chrono::milliseconds(answer == ENQ ? 1000 : timing.enqRetryMs));
    }

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        int sends = 0;
        bool repeated = false;
        for (;;) {
            // Frame k is damaged on its first badChecksumSends sends. With badChecksumFrame 0
            // nothing is damaged, because k starts at 1.
            const bool damaged = k == faults.badChecksumFrame && sends < faults.badChecksumSends;
            line.drain();
            if (!line.send(astmFrameBytes(frames[i], damaged)))
                return {false, "line closed at frame " + std::to_string(k)};
            ++sends;
            const char answer = readAnswer(line, timing, closed);
            // EOT is accepted like ACK, and the remaining frames still go out.
            if (answer == ACK || answer == EOT) {
                ++acks;
                if (k == faults.repeatFrame && !repeated) {
                    repeated = true;
                    // The repeat goes through the same loop, so it adds to `sends` and to the
                    // count of ACKs.
                    continue;
                }
                break;
            }
            if (closed)
                return {false, "connection closed at frame " + std::to_string(k) + "; " +
                                   counts(static_cast<int>(frames.size()), acks, naks)};
            if (answer == 0)
                return fail("no answer to frame " + std::to_string(k) + " within " + std::to_string(timing.answerMs) +
                            " ms");
            ++naks;
            // `sends` counts every send of this frame, including a repeat, so six sends in all end
            // the transfer.
            if (sends == kMaxSends)
                return fail("frame " + std::to_string(k) + " refused " + std::to_string(sends) + " times");
        }
    }
    if (!line.send(std::string(1, EOT)))
        return {false, "line closed before EOT"};
    return {true, counts(static_cast<int>(frames.size()), acks, naks) + ", EOT"};
}

Outcome sendStxEtx(Line& line, const Packet& packet, const Timing& timing) {
    line.drain();
    if (!line.send(STX + packet.bytes + ETX))
        return {false, "line closed"};
    bool closed = false;
    const char answer = readAnswer(line, timing, closed);
    if (answer == ACK)
        return {true, "ACK"};
    if (answer == NAK)
        return {false, "NAK"};
    if (closed)
        return {false, "connection closed"};
    if (answer == 0)
        return {false, "no answer within " + std::to_string(timing.answerMs) + " ms"};
    // Any other character is reported through visible().
    return {false, "answer " + visible(std::string(1, answer))};
}

Outcome sendHl7(Line& line, const Packet& packet, const Timing& timing) {
    // The message goes out as VT, each segment followed by CR, then FS CR.
    std::string message(1, VT);
    for (const auto& segment : packet.lines)
        message += segment + CR;
    message += FS;
    message += CR;
    // The expected control id is MSH-10 of the first segment; it is empty when there are no
    // segments.
    const std::string controlId = packet.lines.empty() ? std::string() : hl7Field(packet.lines.front(), 10);

    line.drain();
    if (!line.send(message))
        return {false, "line closed"};
    // The acknowledgement, framed or not: wait until its MSA segment is complete.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timing.answerMs);
    std::string reply;
    bool closed = false;
    std::size_t msa = std::string::npos;
    for (;;) {
        msa = segmentStart(reply, "MSA");
        // An MSA counts as complete once a CR, LF or FS follows its start.
        if (msa != std::string::npos && reply.find_first_of("\r\n\x1c", msa) != std::string::npos)
            break;
        // FS marks the end of the reply, so an FS with no MSA before it means the reply will never
        // contain one.
        if (msa == std::string::npos && reply.find(FS) != std::string::npos)
            return {false, "acknowledgement without MSA"};
        const std::string got = line.receive(deadline, closed);
        if (got.empty()) {
            if (closed)
                return {false, "connection closed without acknowledgement"};
            return {false, "no acknowledgement within " + std::to_string(timing.answerMs) + " ms"};
        }
        reply += got;
    }
    const std::string segment = reply.substr(msa, reply.find_first_of("\r\n\x1c", msa) - msa);
    const std::string code = hl7Field(segment, 1);
    const std::string ackedId = hl7Field(segment, 2);
    std::string summary = "MSA " + code + ", control id " + ackedId;
    // Only AA and CA are positive; any other code is reported as not accepted.
    const bool positive = code == "AA" || code == "CA";
    // A mismatched control id makes the outcome a failure even when the code is positive.
    if (ackedId != controlId) {
        summary += " (sent " + controlId + ")";
        return {false, summary};
    }
    return {positive, summary};
}

Outcome sendRaw(Line& line, const Packet& packet) {
    // No answer is awaited and the line is not drained first.
    if (!line.send(packet.bytes))
        return {false, "line closed"};
    return {true, std::to_string(packet.bytes.size()) + " byte(s) sent"};
}

} // namespace qlsim
