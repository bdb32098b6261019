// Feeds arbitrary bytes, in arbitrary chunks and with arbitrary pauses, to the link level of the receiver's exchange
// protocols. Nothing may crash or hang, the answers to the analyser are only ACK and NAK, every packet handed over
// came with bytes on the line and holds whole lines (each ended by CR LF), and once the time-outs have passed without
// a byte nothing is left under way.
//
// Input layout: byte 0 picks the exchange protocol and the time-outs; then, repeatedly, one control byte and the
// chunk it announces: bits 0..3 the chunk length - 1, bit 7 set: a pause of (bits 4..6 + 1) * character time first.

#include "receiver/link_protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace ql::receiver;

constexpr std::array<std::string_view, 8> kProtocols = {"ASTM",   "ASTM2",  "STXETX",  "HL7",
                                                        "ENQEOT", "SOHEOT", "SPEZIAL", "TEST"};

void check(bool condition) {
    if (!condition)
        std::abort();
}

void checkOutput(const LinkOutput& out) {
    for (char c : out.reply)
        check(c == ctl::ACK || c == ctl::NAK);
    for (const auto& packet : out.packets) {
        check(!packet.raw.empty());
        check(packet.text.empty() || packet.text.ends_with("\r\n"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t pick = data[0];
    const std::int64_t charTime = 10 + (pick >> 3 & 0x3) * 40;    // 10 .. 130 ms
    const std::int64_t totalTime = 500 + (pick >> 5 & 0x7) * 500; // 0.5 .. 4 s
    LinkProtocol link(linkConfigFor(kProtocols[pick & 0x7], totalTime, charTime));

    std::int64_t now = 1000;
    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t control = data[at++];
        if (control & 0x80) {
            now += ((control >> 4 & 0x7) + 1) * charTime;
            LinkOutput out;
            link.tick(now, out);
            checkOutput(out);
        }
        const std::size_t length = std::min<std::size_t>((control & 0xF) + 1, size - at);
        LinkOutput out;
        link.receive(std::string_view(reinterpret_cast<const char*>(data + at), length), now, out);
        checkOutput(out);
        at += length;
    }
    // Whatever waits for the clock comes to an end once enough time has passed.
    LinkOutput out;
    link.tick(now + totalTime + charTime + 1, out);
    checkOutput(out);
    check(!link.busy());
    LinkOutput last;
    link.flush(last);
    checkOutput(last);
    return 0;
}
