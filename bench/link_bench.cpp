// The receiver's link level: how many bytes per second an ASTM message of 30 results, in frames of at most 240
// characters with checksums, or a raw packet goes through the state machine, fed as a serial line delivers it (small
// chunks). At 115200 baud a line carries about 11.5 KB/s; the state machine must stay far above that.

#include "receiver/link_protocol.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace ql::receiver;

// One E1381 transfer: ENQ, the records in frames (ETB frames for long records), EOT.
std::string astmTransfer() {
    std::vector<std::string> records = {"H|\\^&|||AU480^1234|||||||P|1|20240513101112",
                                        "P|1||4711||Muster^Max||19800101|M", "O|1||12345||||||||||||serum"};
    for (int i = 1; i <= 30; ++i)
        records.push_back("R|" + std::to_string(i) + "|^^^TEST" + std::to_string(i) + "|" + std::to_string(i * 1.5) +
                          "|mmol/l|3.5 to 5.0|N||F||||20240513101500|" + std::string(180, 'x'));
    records.push_back("L|1|N");
    std::string out(1, ctl::ENQ);
    int frame = 1;
    for (const auto& record : records) {
        const std::string text = record + "\r";
        for (std::size_t at = 0; at < text.size(); at += 240) {
            const bool last = at + 240 >= text.size();
            out += astmFrame(frame, text.substr(at, 240), last ? ctl::ETX : ctl::ETB);
            frame = (frame + 1) % 8;
        }
    }
    out += ctl::EOT;
    return out;
}

void feed(benchmark::State& st, std::string_view protocol, const std::string& transfer, bool endByTime) {
    constexpr std::size_t kChunk = 32;
    std::size_t packets = 0;
    for (auto _ : st) {
        LinkProtocol link(linkConfigFor(protocol, 30000, 100));
        std::int64_t now = 0;
        LinkOutput out;
        for (std::size_t at = 0; at < transfer.size(); at += kChunk)
            link.receive(std::string_view(transfer).substr(at, kChunk), ++now, out);
        if (endByTime)
            link.tick(now + 1000, out);
        packets += out.packets.size();
        benchmark::DoNotOptimize(out);
    }
    if (packets != static_cast<std::size_t>(st.iterations()))
        st.SkipWithError("the transfer did not end as one packet");
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * transfer.size()));
}

void BM_LinkAstmMessage(benchmark::State& st) {
    feed(st, "ASTM", astmTransfer(), false);
}
BENCHMARK(BM_LinkAstmMessage)->Unit(benchmark::kMicrosecond);

void BM_LinkRawPacket(benchmark::State& st) {
    std::string raw;
    for (int i = 1; i <= 30; ++i)
        raw += "TEST" + std::to_string(i) + "   " + std::to_string(i * 1.5) + " mmol/l\r\n";
    feed(st, "SPEZIAL", raw, true);
}
BENCHMARK(BM_LinkRawPacket)->Unit(benchmark::kMicrosecond);

} // namespace
