#include "receiver/link_protocol.h"

#include "base/record.h"
#include "base/text.h"
#include "receiver/receiver_contract.h"

#include <algorithm>

namespace ql::receiver {

namespace {

// An E1381 frame holds at most 247 bytes; anything far beyond that is line noise without an end character.
constexpr std::size_t kMaxFrame = 64 * 1024;

bool isLineSpace(char c) {
    return c == ctl::CR || c == ctl::LF || c == ' ' || c == '\t';
}

bool isFrameDigit(char c) {
    return c >= '0' && c <= '7';
}

std::string linesOf(std::string_view data) {
    const auto lines = text::splitLines(data);
    return lines.empty() ? std::string() : text::joinLines(lines);
}

std::string controlName(char c) {
    switch (c) {
    case ctl::STX:
        return "STX";
    case ctl::ETX:
        return "ETX";
    case ctl::VT:
        return "VT";
    case ctl::FS:
        return "FS";
    default:
        return std::to_string(static_cast<unsigned char>(c));
    }
}

} // namespace

std::optional<SerialLine> parseSerialLine(std::string_view word1) {
    const std::string line = text::lower(text::trim(word1));
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(text::trim(std::string_view(line).substr(start, comma - start)));
    parts.push_back(text::trim(std::string_view(line).substr(start)));
    if (parts.size() != 5)
        return std::nullopt;
    SerialLine s;
    const auto baud = text::parseInt(parts[0]);
    const auto bits = text::parseInt(parts[2]);
    const auto stop = text::parseInt(parts[3]);
    if (!baud || *baud < 50 || *baud > 4000000 || !bits || *bits < 5 || *bits > 8 || !stop || *stop < 1 || *stop > 2 ||
        parts[1].size() != 1 || std::string_view("noe").find(parts[1][0]) == std::string_view::npos ||
        parts[4].size() != 1 || std::string_view("xhn").find(parts[4][0]) == std::string_view::npos)
        return std::nullopt;
    s.baud = static_cast<int>(*baud);
    s.parity = parts[1][0];
    s.dataBits = static_cast<int>(*bits);
    s.stopBits = static_cast<int>(*stop);
    s.handshake = parts[4][0];
    return s;
}

LinkConfig linkConfigFor(std::string_view protocol, std::int64_t totalTimeoutMs, std::int64_t charTimeMs) {
    LinkConfig c;
    const std::string p = text::upper(text::trim(protocol));
    if (p == "ASTM" || p == "ASTM2")
        c.kind = LinkKind::Astm;
    else if (p == "STXETX")
        c.kind = LinkKind::StxEtx;
    else if (p == "HL7")
        c.kind = LinkKind::Hl7;
    else
        c.kind = LinkKind::Raw;
    c.answerEnq = p == "ENQEOT";
    c.endAtEot = p == "ENQEOT" || p == "SOHEOT";
    c.namedSohEot = p == "SOHEOT";
    c.totalTimeoutMs = std::max<std::int64_t>(totalTimeoutMs, 1);
    c.charTimeMs = std::max<std::int64_t>(charTimeMs, 1);
    return c;
}

bool onlyControlCharacters(std::string_view bytes) {
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u != 0x7F)
            return false;
    }
    return true;
}

std::string astmChecksum(std::string_view fnToEnd) {
    unsigned sum = 0;
    for (char c : fnToEnd)
        sum += static_cast<unsigned char>(c);
    sum &= 0xFF;
    static const char kHex[] = "0123456789ABCDEF";
    return {kHex[sum >> 4], kHex[sum & 0xF]};
}

std::string astmFrame(int frameNumber, std::string_view text, char end) {
    std::string body;
    body += static_cast<char>('0' + (frameNumber % 8));
    body += text;
    body += end;
    return std::string(1, ctl::STX) + body + astmChecksum(body) + "\r\n";
}

LinkProtocol::LinkProtocol(LinkConfig config) : m_config(config) {}

LinkProtocol::LinkProtocol(LinkConfig config, LinkStorage storage) : m_config(config), m_storage(std::move(storage)) {}

bool LinkProtocol::ready() const {
    return !m_storage.ready || m_storage.ready();
}

bool LinkProtocol::hand(LinkPacket packet, LinkOutput& out, bool refusable) {
    if (m_storage.store && m_storage.store(packet))
        return true;
    if (!m_storage.store || !refusable)
        out.packets.push_back(std::move(packet));
    return false;
}

void LinkProtocol::reset() {
    m_state = State::Idle;
    m_data.clear();
    m_raw.clear();
    m_frame.clear();
    m_trailer.clear();
    m_record.clear();
    m_expectedFrame = 1;
    m_lastFrame = -1;
    m_refused = false;
    m_storedInTransfer = false;
}

bool LinkProtocol::busy() const {
    return m_state != State::Idle;
}

std::optional<std::int64_t> LinkProtocol::deadline() const {
    if (m_state == State::Idle)
        return std::nullopt;
    switch (m_config.kind) {
    case LinkKind::Astm:
        return m_lastMs + m_config.totalTimeoutMs;
    case LinkKind::StxEtx:
    case LinkKind::Hl7:
        if (m_state == State::Loose)
            return std::min(m_lastMs + m_config.charTimeMs, m_startMs + m_config.totalTimeoutMs);
        if (m_state == State::AfterEnd)
            return m_lastMs + m_config.charTimeMs;
        return m_startMs + m_config.totalTimeoutMs;
    case LinkKind::Raw:
        return std::min(m_lastMs + m_config.charTimeMs, m_startMs + m_config.totalTimeoutMs);
    }
    return std::nullopt;
}

void LinkProtocol::flush(LinkOutput& out) {
    if (m_state == State::Idle)
        return;
    if (m_config.kind == LinkKind::Raw || m_state == State::Loose) {
        finishRaw(out);
        return;
    }
    if (m_state == State::AfterEnd) {
        finishHl7(out);
        return;
    }
    if (m_config.kind == LinkKind::Astm && astmMessageComplete()) {
        out.log.push_back("ASTM: connection ended where EOT was due, message handed over");
        finishAstmMessage(out);
        return;
    }
    if (m_config.kind == LinkKind::Astm && m_storedInTransfer && m_data.empty() && m_record.empty()) {
        reset(); // the stored message lacked only its EOT
        return;
    }
    out.events.push_back(EventError);
    out.log.push_back("connection ended inside a message: " + std::to_string(m_raw.size()) + " bytes dropped");
    reset();
}

void LinkProtocol::noteIgnored(LinkOutput& out, const char* where) {
    if (m_ignored == 0)
        return;
    out.log.push_back(std::to_string(m_ignored) + " bytes " + where + " ignored");
    m_ignored = 0;
}

void LinkProtocol::receive(std::string_view bytes, std::int64_t nowMs, LinkOutput& out) {
    for (char c : bytes) {
        switch (m_config.kind) {
        case LinkKind::Astm:
            receiveAstm(c, nowMs, out);
            break;
        case LinkKind::StxEtx:
            receiveFramed(c, nowMs, out, ctl::STX, ctl::ETX);
            break;
        case LinkKind::Hl7:
            receiveFramed(c, nowMs, out, ctl::VT, ctl::FS);
            break;
        case LinkKind::Raw:
            receiveRaw(c, nowMs, out);
            break;
        }
    }
}

void LinkProtocol::tick(std::int64_t nowMs, LinkOutput& out) {
    if (m_state == State::Idle)
        return;
    switch (m_config.kind) {
    case LinkKind::Astm:
        if (nowMs - m_lastMs >= m_config.totalTimeoutMs) {
            if (m_storedInTransfer && m_data.empty() && m_record.empty()) {
                out.log.push_back("ASTM: no EOT after the stored message, transfer closed");
                reset();
                break;
            }
            out.events.push_back(EventTimeout);
            if (astmMessageComplete()) {
                out.log.push_back("ASTM: no EOT after the terminator record for " + std::to_string(nowMs - m_lastMs) +
                                  " ms, message handed over");
                finishAstmMessage(out);
            } else {
                out.log.push_back("ASTM: no frame for " + std::to_string(nowMs - m_lastMs) + " ms, message of " +
                                  std::to_string(m_raw.size()) + " bytes dropped");
                reset();
            }
        }
        break;
    case LinkKind::StxEtx:
    case LinkKind::Hl7:
        if (m_state == State::Loose) {
            tickRaw(nowMs, out);
        } else if (m_state == State::AfterEnd) {
            if (nowMs - m_lastMs >= m_config.charTimeMs)
                finishHl7(out);
        } else if (nowMs - m_startMs >= m_config.totalTimeoutMs) {
            out.events.push_back(EventTimeout);
            out.log.push_back("packet not ended within " + std::to_string(m_config.totalTimeoutMs) + " ms, " +
                              std::to_string(m_raw.size()) + " bytes dropped");
            reset();
        }
        break;
    case LinkKind::Raw:
        tickRaw(nowMs, out);
        break;
    }
}

void LinkProtocol::tickRaw(std::int64_t nowMs, LinkOutput& out) {
    if (nowMs - m_startMs >= m_config.totalTimeoutMs) {
        out.events.push_back(EventTimeout);
        out.log.push_back("no pause in the data for " + std::to_string(m_config.totalTimeoutMs) +
                          " ms: handed over as one packet");
        finishRaw(out);
    } else if (nowMs - m_lastMs >= m_config.charTimeMs) {
        finishRaw(out);
    }
}

// ---- ASTM E1381 ----

void LinkProtocol::receiveAstm(char c, std::int64_t nowMs, LinkOutput& out) {
    if (c == ctl::ENQ && m_state != State::Trailer) {
        // A request to send: opens a transfer, or starts it again when the analyser gave up on the open one.
        if (m_state == State::Idle && !ready()) {
            // Nothing could be stored now: the analyser tries again later.
            out.reply += ctl::NAK;
            out.log.push_back("ASTM: ENQ refused while packets cannot be stored");
            return;
        }
        // After a stored message only its EOT may have gone missing: nothing is lost then.
        const bool onlyEotMissing = m_storedInTransfer && m_data.empty() && m_record.empty();
        if (m_state != State::Idle && !onlyEotMissing) {
            out.events.push_back(EventRestarted);
            if (astmMessageComplete()) {
                out.log.push_back("ASTM: ENQ where EOT was due, the open message is handed over");
                finishAstmMessage(out);
            } else {
                out.log.push_back("ASTM: ENQ during a transfer, " + std::to_string(m_raw.size()) +
                                  " bytes of the open message dropped");
            }
        }
        noteIgnored(out, "outside a transfer");
        reset();
        m_state = State::Message;
        m_raw.assign(1, c);
        m_startMs = m_lastMs = nowMs;
        out.reply += ctl::ACK;
        out.events.push_back(EventPacket);
        return;
    }
    if (m_state == State::Idle) {
        if (!isLineSpace(c))
            ++m_ignored; // line noise outside a transfer
        return;
    }
    m_raw += c;
    switch (m_state) {
    case State::Idle:
    case State::Loose:
    case State::AfterEnd:
        break;
    case State::Message:
        if (c == ctl::STX) {
            m_frame.clear();
            m_state = State::Frame;
        } else if (c == ctl::EOT && m_refused && !astmMessageComplete()) {
            // The analyser gave up on the refused frame: what arrived is not the whole message.
            out.events.push_back(EventError);
            out.log.push_back("ASTM: EOT after a refused frame, message of " + std::to_string(m_raw.size()) +
                              " bytes dropped");
            reset();
        } else if (c == ctl::EOT) {
            finishAstmMessage(out);
        }
        // Anything else between frames is noise.
        break;
    case State::Frame:
        if (c == ctl::ETX || c == ctl::ETB) {
            m_frame += c;
            m_trailer.clear();
            m_state = State::Trailer;
        } else if (c == ctl::STX) {
            m_frame.clear(); // the frame broke off and a new one begins
        } else if (c == ctl::EOT) {
            out.log.push_back("ASTM: EOT inside a frame");
            finishAstmMessage(out);
        } else if (m_frame.size() >= kMaxFrame) {
            out.reply += ctl::NAK;
            m_refused = true;
            out.log.push_back("ASTM: frame without end character rejected");
            m_frame.clear();
            m_state = State::Message;
        } else {
            m_frame += c;
        }
        break;
    case State::Trailer:
        if (c == ctl::STX || c == ctl::EOT || c == ctl::ENQ) {
            // The trailer broke off; the analyser has gone on without waiting for an answer.
            out.log.push_back("ASTM: frame with an incomplete trailer ignored");
            m_raw.pop_back();
            m_state = State::Message;
            receiveAstm(c, nowMs, out);
            return;
        }
        m_trailer += c;
        if (m_trailer.size() == 4) {
            m_lastMs = nowMs;
            m_state = State::Message;
            checkAstmFrame(out);
        }
        break;
    }
}

void LinkProtocol::checkAstmFrame(LinkOutput& out) {
    // m_frame: FN, text, ETX or ETB; m_trailer: C1 C2 CR LF
    const bool shapeOk =
        m_frame.size() >= 2 && isFrameDigit(m_frame[0]) && m_trailer[2] == ctl::CR && m_trailer[3] == ctl::LF;
    if (!shapeOk || !text::iequals(m_trailer.substr(0, 2), astmChecksum(m_frame))) {
        out.reply += ctl::NAK;
        m_refused = true;
        out.log.push_back(shapeOk ? "ASTM: frame " + m_frame.substr(0, 1) + " with bad checksum " +
                                        m_trailer.substr(0, 2) + " (expected " + astmChecksum(m_frame) + "), NAK"
                                  : std::string("ASTM: malformed frame, NAK"));
        return;
    }
    const int fn = m_frame[0] - '0';
    if (fn == m_lastFrame) {
        // Our ACK was lost and the analyser repeats the frame: it is taken already.
        out.reply += ctl::ACK;
        out.log.push_back("ASTM: frame " + std::to_string(fn) + " repeated, dropped");
        m_refused = false;
        return;
    }
    if (fn != m_expectedFrame) {
        out.reply += ctl::NAK;
        m_refused = true;
        out.log.push_back("ASTM: frame number " + std::to_string(fn) + " where " + std::to_string(m_expectedFrame) +
                          " was due, NAK");
        return;
    }
    if (m_data.size() + m_record.size() + m_frame.size() > m_config.maxPacket) {
        out.reply += ctl::ACK;
        m_refused = false;
        m_lastFrame = fn;
        m_expectedFrame = (fn + 1) % 8;
        out.events.push_back(EventError);
        out.log.push_back("ASTM: message larger than " + std::to_string(m_config.maxPacket) + " bytes dropped");
        m_data.clear();
        m_record.clear();
        return;
    }
    const std::size_t recordBefore = m_record.size();
    if (m_record.empty())
        m_record += m_frame[0]; // the record keeps the number of its first frame in front of the record letter
    m_record.append(m_frame, 1, m_frame.size() - 2);
    if (m_frame.back() == ctl::ETX) {
        if (m_record.back() != ctl::CR)
            m_record += ctl::CR;
        // With storage the frame that ends the message (its terminator record) is acknowledged only once the message
        // is on disk: after that ACK the analyser counts it as delivered.
        if (m_storage.store && rec::recordType(m_record) == 'L') {
            const std::size_t dataBefore = m_data.size();
            m_data += m_record;
            if (!hand(LinkPacket{linesOf(m_data), m_raw, {}}, out, true)) {
                out.reply += ctl::NAK;
                m_refused = true;
                out.log.push_back("ASTM: message cannot be stored, its last frame refused (NAK)");
                m_data.resize(dataBefore);
                m_record.resize(recordBefore);
                return;
            }
            m_data.clear();
            m_record.clear();
            m_raw.clear();
            m_storedInTransfer = true;
        } else {
            m_data += m_record;
            m_record.clear();
        }
    }
    out.reply += ctl::ACK;
    m_refused = false;
    m_lastFrame = fn;
    m_expectedFrame = (fn + 1) % 8;
}

bool LinkProtocol::astmMessageComplete() const {
    // Every frame was acknowledged and the last record is the terminator: only the EOT went missing, and the
    // analyser counts the message as delivered.
    if (m_state != State::Message || !m_record.empty() || m_data.empty())
        return false;
    const auto lines = text::splitLines(m_data);
    return !lines.empty() && rec::recordType(lines.back()) == 'L';
}

void LinkProtocol::finishAstmMessage(LinkOutput& out) {
    if (!m_record.empty()) {
        // Intermediate frames whose record never got its last frame: a cut value must not pass as a result.
        out.log.push_back("ASTM: incomplete record of " + std::to_string(m_record.size()) + " bytes dropped at EOT");
    }
    std::string textLines = linesOf(m_data);
    if (!textLines.empty())
        hand(LinkPacket{std::move(textLines), m_raw, {}}, out, false);
    reset();
}

// ---- STX..ETX and VT..FS ----

void LinkProtocol::receiveFramed(char c, std::int64_t nowMs, LinkOutput& out, char start, char end) {
    if (m_state == State::AfterEnd) {
        if (c == ctl::CR) {
            m_raw += c;
            finishHl7(out);
            return;
        }
        finishHl7(out); // a sender without the closing CR
    }
    if (m_state == State::Loose) {
        // HL7 text without lower layer framing: ends by the character time, or where a frame begins.
        if (c == start) {
            finishRaw(out);
            receiveFramed(c, nowMs, out, start, end);
            return;
        }
        m_raw += c;
        m_data += c;
        m_lastMs = nowMs;
        if (m_data.size() >= m_config.maxPacket)
            finishRaw(out);
        return;
    }
    if (m_state == State::Idle) {
        if (c != start) {
            if (m_config.kind == LinkKind::Hl7 && !isLineSpace(c) && c != end) {
                reset();
                m_state = State::Loose;
                m_data.assign(1, c);
                m_raw.assign(1, c);
                m_startMs = m_lastMs = nowMs;
                out.events.push_back(EventReceiving);
            } else if (!isLineSpace(c)) {
                ++m_ignored;
            }
            return;
        }
        noteIgnored(out, end == ctl::ETX ? "outside STX..ETX" : "outside VT..FS");
        m_state = State::Message;
        m_data.clear();
        m_raw.assign(1, c);
        m_startMs = m_lastMs = nowMs;
        out.events.push_back(EventPacket);
        return;
    }
    m_raw += c;
    m_lastMs = nowMs;
    if (c == start) {
        out.events.push_back(EventRestarted);
        out.log.push_back(controlName(start) + " inside a packet: " + std::to_string(m_data.size()) +
                          " bytes dropped, packet started again");
        m_data.clear();
        m_raw.assign(1, c);
        m_startMs = nowMs;
        return;
    }
    if (c == end) {
        if (m_config.kind == LinkKind::Hl7) {
            m_state = State::AfterEnd;
            return;
        }
        std::string textLines = linesOf(m_data);
        const std::string ack(1, ctl::ACK);
        // Acknowledged once stored; one that waits for storage gets its ACK when it is stored.
        if (textLines.empty() || hand(LinkPacket{std::move(textLines), m_raw, ack}, out, false) || !m_storage.store)
            out.reply += ack;
        reset();
        return;
    }
    if (m_data.size() >= m_config.maxPacket) {
        out.events.push_back(EventError);
        out.log.push_back("packet larger than " + std::to_string(m_config.maxPacket) + " bytes dropped");
        reset();
        return;
    }
    m_data += c;
}

void LinkProtocol::finishHl7(LinkOutput& out) {
    auto lines = text::splitLines(m_data);
    lines.push_back("<FS>");
    hand(LinkPacket{text::joinLines(lines), m_raw, {}}, out, false);
    reset();
}

// ---- raw ----

void LinkProtocol::receiveRaw(char c, std::int64_t nowMs, LinkOutput& out) {
    if (m_state == State::Idle) {
        reset();
        m_state = State::Message;
        m_startMs = nowMs;
        out.events.push_back(EventReceiving);
    }
    m_lastMs = nowMs;
    m_raw += c;
    if (m_config.answerEnq && c == ctl::ENQ) {
        out.reply += ready() ? ctl::ACK : ctl::NAK;
        return;
    }
    if (m_config.endAtEot && c == ctl::EOT) {
        if (m_config.namedSohEot)
            m_data += "<EOT>";
        finishRaw(out);
        return;
    }
    if (m_config.namedSohEot && c == ctl::SOH)
        m_data += "<SOH>";
    else
        m_data += c;
    if (m_data.size() >= m_config.maxPacket) {
        out.log.push_back("packet reached " + std::to_string(m_config.maxPacket) + " bytes, handed over");
        finishRaw(out);
    }
}

void LinkProtocol::finishRaw(LinkOutput& out) {
    std::string textLines = onlyControlCharacters(m_data) ? std::string() : linesOf(m_data);
    if (!textLines.empty())
        hand(LinkPacket{std::move(textLines), m_raw, {}}, out, false);
    reset();
}

} // namespace ql::receiver
