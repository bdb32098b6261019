// The link level of the serial exchange protocols: answers to the analyser, packets and events, byte for byte,
// with the clock given by the test.

#include "base/text.h"
#include "receiver/link_protocol.h"
#include "receiver/receiver_contract.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace ql::receiver;

namespace {

// Each control byte as a one-byte string, so inputs and expected replies can be built by
// concatenation.
const std::string ENQ(1, ctl::ENQ);
const std::string EOT(1, ctl::EOT);
const std::string ACK(1, ctl::ACK);
const std::string NAK(1, ctl::NAK);
const std::string STX(1, ctl::STX);
const std::string ETX(1, ctl::ETX);
const std::string SOH(1, ctl::SOH);
const std::string VT(1, ctl::VT);
const std::string FS(1, ctl::FS);

// One input to the link: bytes at a time, or (bytes empty) only the clock at that time.
struct Step {
    // Milliseconds on the test's clock, used both for the tick and for the bytes of this step.
    std::int64_t ms;
    std::string bytes;
};

// Everything the link produced over the steps, answers and events in order.
struct LinkRun {
    // Every byte the link sent back to the analyser, in order.
    std::string reply;
    std::vector<LinkPacket> packets;
    // Event codes such as EventPacket, EventTimeout and EventRestarted, in the order they were
    // raised.
    std::vector<int> events;
    // Lines the link logged, such as counts of ignored bytes.
    std::vector<std::string> log;
};

// Builds a link for the protocol with the given total time-out and character time, and feeds it
// all steps into one LinkOutput. The defaults, 30000 ms total and 100 ms per character, are the
// ones most tests expect.
LinkRun run(std::string_view protocol, const std::vector<Step>& steps, std::int64_t total = 30000,
            std::int64_t charTime = 100, bool bytewise = false) {
    LinkProtocol link(linkConfigFor(protocol, total, charTime));
    LinkOutput out;
    for (const auto& step : steps) {
        // The tick comes before the bytes, so a time-out due at this moment fires first. The bytes
        // then meet an idle link, as in the lost-frame case.
        link.tick(step.ms, out);
        // Feeding one byte at a time must give the same result as one chunk, so the link may not
        // depend on where chunks break.
        if (bytewise) {
            for (char c : step.bytes)
                link.receive(std::string_view(&c, 1), step.ms, out);
        } else {
            link.receive(step.bytes, step.ms, out);
        }
    }
    return LinkRun{out.reply, out.packets, out.events, out.log};
}

// Frames end in ETX by default; ETB marks a frame whose record continues in the next frame.
std::string frame(int n, std::string_view text, char end = ctl::ETX) {
    return astmFrame(n, text, end);
}

} // namespace

TEST(LinkProtocol, ProtocolsMapToTheirLinkKinds) {
    struct Case {
        const char* protocol;
        LinkKind kind;
        bool answerEnq;
        bool endAtEot;
        bool named;
    };
    // "astm2" shows that the names are matched without regard to case. Only ENQEOT answers ENQ,
    // ENQEOT and SOHEOT end at EOT, and only SOHEOT writes SOH and EOT as names. The other raw
    // names carry none of the three flags.
    const Case cases[] = {
        {"ASTM", LinkKind::Astm, false, false, false},     {"astm2", LinkKind::Astm, false, false, false},
        {"STXETX", LinkKind::StxEtx, false, false, false}, {"HL7", LinkKind::Hl7, false, false, false},
        {"ENQEOT", LinkKind::Raw, true, true, false},      {"SOHEOT", LinkKind::Raw, false, true, true},
        {"SPEZIAL", LinkKind::Raw, false, false, false},   {"NYCOCARD", LinkKind::Raw, false, false, false},
        {"SPMMOR", LinkKind::Raw, false, false, false},    {"TEST", LinkKind::Raw, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        const auto config = linkConfigFor(c.protocol, 30000, 100);
        EXPECT_EQ(config.kind, c.kind);
        EXPECT_EQ(config.answerEnq, c.answerEnq);
        EXPECT_EQ(config.endAtEot, c.endAtEot);
        EXPECT_EQ(config.namedSohEot, c.named);
        // Both times are passed through into the config unchanged.
        EXPECT_EQ(config.totalTimeoutMs, 30000);
        EXPECT_EQ(config.charTimeMs, 100);
    }
}

TEST(LinkProtocol, AstmChecksumIsTheByteSumModulo256InUpperCaseHex) {
    EXPECT_EQ(astmChecksum("1" + ETX), "34");                      // 0x31 + 0x03
    EXPECT_EQ(astmChecksum(std::string("7\xFF\xFF") + ETX), "38"); // 0x37 + 0x1FE + 0x03 = 0x238
    // Only the low byte of the sum is kept, as two upper-case hex digits. A frame is STX, frame
    // number, text, ETX, checksum and CR LF.
    EXPECT_BYTES_EQ(STX + "1L|1|N\r" + ETX + "04\r\n", astmFrame(1, "L|1|N\r"));
}

TEST(LinkProtocol, AstmMessageWithAnEtbSplitRecordBecomesOnePacket) {
    const std::string message = ENQ + frame(1, "H|\\^&|||K-1000\r") + frame(2, "R|1|^^^WBC|7.5", ctl::ETB) +
                                frame(3, "|10*3/uL||N||F\r") + frame(4, "L|1|N\r") + EOT;
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "byte by byte" : "one chunk");
        const LinkRun r = run("ASTM", {{0, message}}, 30000, 100, bytewise);
        // One ACK for the ENQ and one per frame; the EOT gets no answer.
        EXPECT_BYTES_EQ(ACK + ACK + ACK + ACK + ACK, r.reply);
        ASSERT_EQ(r.packets.size(), 1u);
        // Each record becomes one line headed by the number of the frame it began in. So the ETB
        // frame 2 and its continuation in frame 3 give the single line "2R|...", and the 3 does
        // not appear.
        EXPECT_BYTES_EQ("1H|\\^&|||K-1000\r\n2R|1|^^^WBC|7.5|10*3/uL||N||F\r\n4L|1|N\r\n", r.packets[0].text);
        // raw keeps the transfer byte for byte, ENQ and EOT included.
        EXPECT_BYTES_EQ(message, r.packets[0].raw);
        EXPECT_EQ(r.events, std::vector<int>{EventPacket});
    }
}

TEST(LinkProtocol, AstmFrameFaultsAndRepeats) {
    std::string badChecksum = frame(1, "H|\\^&\r");
    // Index size-3 is the first checksum digit, ahead of CR LF; switching it between '0' and '1'
    // always changes the sum.
    badChecksum[badChecksum.size() - 3] = badChecksum[badChecksum.size() - 3] == '0' ? '1' : '0';
    std::string noLf = frame(1, "H|\\^&\r");
    // Replaces the LF that ends the trailer.
    noLf.back() = 'X';
    // A checksum with hexadecimal letters, sent in lower case.
    const std::string lowerBody = "1P|1|||\xE4\r" + ETX;
    std::string lowerSum = astmChecksum(lowerBody);
    // The correct checksum, lower-cased, must still be accepted, so the hex digits are read
    // without regard to case.
    for (auto& ch : lowerSum)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string lowerCase = STX + lowerBody + lowerSum + "\r\n";
    struct Case {
        const char* name;
        std::string input;
        std::string reply;
        std::string text; // empty: no packet
    };
    // A frame with the same number as the one just taken gets ACK but is not added again. A wrong
    // number, or a first frame other than 1, gets NAK, and the right frame after it is taken. A
    // trailer cut off by the next STX gets no answer. After a refused frame, EOT hands the message
    // over only if the terminator record had already been taken.
    const Case cases[] = {
        {"bad checksum: NAK, the repeat is taken", ENQ + badChecksum + frame(1, "H|\\^&\r") + EOT, ACK + NAK + ACK,
         "1H|\\^&\r\n"},
        {"trailer without LF: NAK", ENQ + noLf + frame(1, "H|\\^&\r") + EOT, ACK + NAK + ACK, "1H|\\^&\r\n"},
        {"lower-case checksum digits are read", ENQ + lowerCase + EOT, ACK + ACK, "1P|1|||\xE4\r\n"},
        {"repeated frame after a lost ACK: ACK, dropped",
         ENQ + frame(1, "H|\\^&\r") + frame(2, "L|1|N\r") + frame(2, "L|1|N\r") + EOT, ACK + ACK + ACK + ACK,
         "1H|\\^&\r\n2L|1|N\r\n"},
        {"wrong frame number: NAK", ENQ + frame(1, "H|\\^&\r") + frame(3, "L|1|N\r") + frame(2, "L|1|N\r") + EOT,
         ACK + ACK + NAK + ACK, "1H|\\^&\r\n2L|1|N\r\n"},
        {"first frame must be 1", ENQ + frame(0, "H|\\^&\r") + frame(1, "H|\\^&\r") + EOT, ACK + NAK + ACK,
         "1H|\\^&\r\n"},
        {"EOT without frames: no packet", ENQ + EOT, ACK, ""},
        {"noise before ENQ and between frames is ignored",
         std::string("\r\n\x11zz") + ENQ + "\r\n" + frame(1, "H|\\^&\r") + "x" + EOT, ACK + ACK, "1H|\\^&\r\n"},
        {"frames without ENQ are not taken", frame(1, "H|\\^&\r") + EOT, "", ""},
        {"record without CR gets its line end", ENQ + frame(1, "H|\\^&") + EOT, ACK + ACK, "1H|\\^&\r\n"},
        {"ETB record cut off by EOT is dropped", ENQ + frame(1, "H|\\^&\r") + frame(2, "R|1|^^^GLU|12", ctl::ETB) + EOT,
         ACK + ACK + ACK, "1H|\\^&\r\n"},
        {"trailer broken off by the next frame", ENQ + STX + "1H|\\^&\r" + ETX + "1" + frame(1, "H|\\^&\r") + EOT,
         ACK + ACK, "1H|\\^&\r\n"},
        {"EOT after a refused frame: the sender gave up, nothing handed over",
         ENQ + frame(1, "H|\\^&\r") + frame(2, "P|1\r") + badChecksum + EOT, ACK + ACK + ACK + NAK, ""},
        {"EOT after a refused intermediate frame: nothing handed over",
         ENQ + frame(1, "H|\\^&\r") + frame(2, "R|1|^^^GLU|12", ctl::ETB) + noLf + EOT, ACK + ACK + ACK + NAK, ""},
        {"EOT after a refused frame past the terminator: the message was whole",
         ENQ + frame(1, "H|\\^&\r") + frame(2, "L|1|N\r") + badChecksum + EOT, ACK + ACK + ACK + NAK,
         "1H|\\^&\r\n2L|1|N\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "ASTM2" in capitals selects the same Astm link as "ASTM".
        const LinkRun r = run("ASTM2", {{0, c.input}});
        EXPECT_BYTES_EQ(c.reply, r.reply);
        if (c.text.empty()) {
            EXPECT_TRUE(r.packets.empty());
        } else {
            ASSERT_EQ(r.packets.size(), 1u);
            EXPECT_BYTES_EQ(c.text, r.packets[0].text);
        }
    }
}

TEST(LinkProtocol, AstmFrameNumbersCountModulo8) {
    std::string message = ENQ;
    std::string expected;
    // The ten frames are numbered 1 to 7, then 0, 1, 2. The eleven ACKs are one for the ENQ and
    // one per frame, and each line keeps the number sent on the wire.
    for (int i = 1; i <= 10; ++i) {
        const std::string record = "R|" + std::to_string(i) + "|^^^T" + std::to_string(i) + "|1";
        message += frame(i % 8, record + "\r");
        expected += std::to_string(i % 8) + record + "\r\n";
    }
    message += EOT;
    const LinkRun r = run("ASTM", {{0, message}});
    EXPECT_BYTES_EQ(std::string(11, ctl::ACK), r.reply);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_BYTES_EQ(expected, r.packets[0].text);
}

TEST(LinkProtocol, AstmTransferWithoutFramesTimesOutAndIsDropped) {
    // The time-out counts from the last frame: a message that keeps coming is not cut off.
    const LinkRun slow =
        run("ASTM", {{0, ENQ}, {29000, frame(1, "H|\\^&\r")}, {58000, frame(2, "L|1|N\r")}, {87000, EOT}});
    ASSERT_EQ(slow.packets.size(), 1u);
    EXPECT_BYTES_EQ("1H|\\^&\r\n2L|1|N\r\n", slow.packets[0].text);

    // Frame 1 at 1000 moves the deadline to 31000. The tick at 30999 does nothing, and the tick at
    // 31000 drops the transfer, which has no terminator record. The frame and EOT at 31001 then
    // arrive outside any transfer, and the new transfer at 32000 gives the only packet.
    const LinkRun lost = run("ASTM", {{0, ENQ},
                                      {1000, frame(1, "H|\\^&\r")},
                                      {30999, ""},
                                      {31000, ""},
                                      {31001, frame(2, "L|1|N\r") + EOT},
                                      {32000, ENQ + frame(1, "H|\\^&\r") + EOT}});
    EXPECT_BYTES_EQ(ACK + ACK + ACK + ACK, lost.reply); // the late frame and EOT get no answer
    ASSERT_EQ(lost.packets.size(), 1u);
    EXPECT_BYTES_EQ("1H|\\^&\r\n", lost.packets[0].text);
    EXPECT_BYTES_EQ(ENQ + frame(1, "H|\\^&\r") + EOT, lost.packets[0].raw);
    // The events show one EventPacket per started transfer, with the time-out between them.
    EXPECT_EQ(lost.events, (std::vector<int>{EventPacket, EventTimeout, EventPacket}));
}

TEST(LinkProtocol, AstmEnqDuringATransferStartsItAgain) {
    // The second ENQ discards the frame of the first transfer without handing it over; the four
    // ACKs answer both ENQs and both frames.
    const LinkRun r = run("ASTM", {{0, ENQ + frame(1, "H|\\^&|||old\r") + ENQ + frame(1, "H|\\^&|||new\r") + EOT}});
    EXPECT_BYTES_EQ(ACK + ACK + ACK + ACK, r.reply);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_BYTES_EQ("1H|\\^&|||new\r\n", r.packets[0].text);
    EXPECT_EQ(r.events, (std::vector<int>{EventPacket, EventRestarted, EventPacket}));
}

TEST(LinkProtocol, AstmMessageWithOnlyItsEotMissingIsHandedOver) {
    const std::string complete = ENQ + frame(1, "H|\\^&\r") + frame(2, "L|1|N\r");
    // The next ENQ comes where EOT was due.
    const LinkRun restarted = run("ASTM", {{0, complete + ENQ + frame(1, "H|\\^&|||next\r") + EOT}});
    ASSERT_EQ(restarted.packets.size(), 2u);
    EXPECT_BYTES_EQ("1H|\\^&\r\n2L|1|N\r\n", restarted.packets[0].text);
    EXPECT_BYTES_EQ(complete, restarted.packets[0].raw);
    EXPECT_BYTES_EQ("1H|\\^&|||next\r\n", restarted.packets[1].text);
    EXPECT_EQ(restarted.events, (std::vector<int>{EventPacket, EventRestarted, EventPacket}));

    // No EOT at all: the time-out hands it over.
    const LinkRun timedOut = run("ASTM", {{0, complete}, {30000, ""}});
    ASSERT_EQ(timedOut.packets.size(), 1u);
    EXPECT_BYTES_EQ("1H|\\^&\r\n2L|1|N\r\n", timedOut.packets[0].text);
    EXPECT_EQ(timedOut.events, (std::vector<int>{EventPacket, EventTimeout}));

    // Without the terminator record the message is incomplete and dropped.
    const LinkRun cut = run("ASTM", {{0, ENQ + frame(1, "H|\\^&\r") + frame(2, "R|1|^^^GLU|5\r")}, {30000, ""}});
    EXPECT_TRUE(cut.packets.empty());
}

TEST(LinkProtocol, LinkIsBusyOnlyWhileAMessageRuns) {
    // deadline is empty while idle and otherwise is the last activity plus the total time-out: ENQ
    // at 10 gives 30010, the frame at 500 gives 30500, and EOT clears it.
    LinkProtocol link(linkConfigFor("ASTM", 30000, 100));
    LinkOutput out;
    EXPECT_FALSE(link.busy());
    EXPECT_FALSE(link.deadline());
    link.receive(ENQ, 10, out);
    EXPECT_TRUE(link.busy());
    EXPECT_EQ(link.deadline(), 30010);
    link.receive(frame(1, "H|\\^&\r"), 500, out);
    EXPECT_EQ(link.deadline(), 30500);
    link.receive(EOT, 600, out);
    EXPECT_FALSE(link.busy());
    EXPECT_FALSE(link.deadline());
}

TEST(LinkProtocol, StxEtxPackets) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string reply;
        std::vector<std::string> texts;
        std::vector<int> events;
    };
    // Line ends inside a packet become CR LF, and the text always ends in CR LF ("end" gives
    // "end\r\n"). Each ETX gets one ACK. A restarted packet answers only once. An empty packet is
    // answered but not handed over. Bytes after a time-out drop get no answer.
    const Case cases[] = {
        {"one packet, noise around it ignored",
         {{0, "xx\r\n" + STX + "D1U0123\rline 2\n"}, {10, "end" + ETX + "\r\n"}},
         ACK,
         {"D1U0123\r\nline 2\r\nend\r\n"},
         {EventPacket}},
        {"two packets",
         {{0, STX + "a" + ETX + STX + "b" + ETX}},
         ACK + ACK,
         {"a\r\n", "b\r\n"},
         {EventPacket, EventPacket}},
        {"STX inside a packet starts it again",
         {{0, STX + "cut"}, {5, STX + "whole" + ETX}},
         ACK,
         {"whole\r\n"},
         {EventPacket, EventRestarted}},
        {"empty packet: answered, not handed over", {{0, STX + ETX}}, ACK, {}, {EventPacket}},
        {"not ended within the total time-out: dropped",
         {{0, STX + "part"}, {29999, ""}, {30000, ""}, {30001, "rest" + ETX}, {30002, STX + "next" + ETX}},
         ACK,
         {"next\r\n"},
         {EventPacket, EventTimeout, EventPacket}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkRun r = run("STXETX", c.steps);
        EXPECT_BYTES_EQ(c.reply, r.reply);
        ASSERT_EQ(r.packets.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_BYTES_EQ(c.texts[i], r.packets[i].text);
        EXPECT_EQ(r.events, c.events);
    }
    // The noise outside STX..ETX is not part of the raw bytes.
    const LinkRun one = run("STXETX", {{0, "x" + STX + "ab" + ETX + "y"}});
    ASSERT_EQ(one.packets.size(), 1u);
    EXPECT_BYTES_EQ(STX + "ab" + ETX, one.packets[0].raw);
}

TEST(LinkProtocol, RawPacketsEndAfterTheCharacterTime) {
    struct Case {
        const char* name;
        const char* protocol;
        std::vector<Step> steps;
        std::string reply;
        std::vector<std::string> texts;
        std::vector<int> events;
    };
    // With a total of 300 and a character time of 100: the last byte at 60 ends its packet at 160,
    // not at 159, and "next" at 500 ends at 600. NYCOCARD bytes come every 90 ms, so no gap ends
    // the packet, and the total time-out at 300 from the first byte hands over "abcd". "e" at 310
    // then ends at 410.
    const Case cases[] = {
        {"gap ends the packet",
         "SPEZIAL",
         {{0, "GLU  neg\r\n"}, {60, "PRO  30"}, {159, ""}, {160, ""}, {500, "next\r"}, {599, ""}, {600, ""}},
         "",
         {"GLU  neg\r\nPRO  30\r\n", "next\r\n"},
         {EventReceiving, EventReceiving}},
        {"control characters stay data",
         "TEST",
         {{0, STX + "a" + ETX + "\r\n"}, {100, ""}},
         "",
         {STX + "a" + ETX + "\r\n"},
         {EventReceiving}},
        {"no gap for the total time-out: handed over",
         "NYCOCARD",
         {{0, "a"}, {90, "b"}, {180, "c"}, {270, "d"}, {300, ""}, {310, "e"}, {410, ""}},
         "",
         {"abcd\r\n", "e\r\n"},
         {EventReceiving, EventTimeout, EventReceiving}},
        {"ENQEOT: ENQ answered, EOT ends the packet",
         "ENQEOT",
         {{0, ENQ}, {10, "R1 12.5\r\n"}, {20, "R2 3\r\n" + EOT}},
         ACK,
         {"R1 12.5\r\nR2 3\r\n"},
         {EventReceiving}},
        {"SOHEOT: SOH and EOT named in the text",
         "SOHEOT",
         {{0, SOH + "DRM\r\nIDARK\r\n"}, {20, "NO0001\r\n" + EOT}},
         "",
         {"<SOH>DRM\r\nIDARK\r\nNO0001\r\n<EOT>\r\n"},
         {EventReceiving}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkRun r = run(c.protocol, c.steps, 300, 100);
        EXPECT_BYTES_EQ(c.reply, r.reply);
        ASSERT_EQ(r.packets.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_BYTES_EQ(c.texts[i], r.packets[i].text);
        EXPECT_EQ(r.events, c.events);
    }
    // For ENQEOT the raw bytes keep the ENQ and EOT that frame the data.
    const LinkRun enq = run("ENQEOT", {{0, ENQ + "x" + EOT}});
    ASSERT_EQ(enq.packets.size(), 1u);
    EXPECT_BYTES_EQ(ENQ + "x" + EOT, enq.packets[0].raw);
}

TEST(LinkProtocol, RawDeadlineIsTheEarlierOfGapAndTotal) {
    LinkProtocol link(linkConfigFor("SPEZIAL", 300, 100));
    LinkOutput out;
    link.receive("a", 0, out);
    // The deadline is the earlier of last byte + character time and first byte + total time: "a"
    // at 0 gives min(100, 300) = 100, and "b" at 250 gives min(350, 300) = 300.
    EXPECT_EQ(link.deadline(), 100);
    link.receive("b", 250, out);
    EXPECT_EQ(link.deadline(), 300);
    link.tick(299, out);
    EXPECT_TRUE(out.packets.empty());
    link.tick(300, out);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_FALSE(link.deadline());
}

TEST(LinkProtocol, Hl7MessagesBetweenVtAndFs) {
    const std::string segments = "MSH|^~\\&|Omega|xxx SN: 4711|||20240513||ORU^R01|42|P|2.4\rOBR|1||0815\r"
                                 "OBX|1|NM|HGB||13.5|g/dl\r";
    const std::string lines = "MSH|^~\\&|Omega|xxx SN: 4711|||20240513||ORU^R01|42|P|2.4\r\nOBR|1||0815\r\n"
                              "OBX|1|NM|HGB||13.5|g/dl\r\n";
    const std::string message = VT + segments + FS + "\r";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> texts;
        std::vector<int> events;
    };
    // Segments end in CR, which becomes CR LF, and the FS is written as its own "<FS>" line. The
    // CR LF before the first frame is ignored. Text outside VT..FS falls back to the
    // character-time rule of raw data and raises EventReceiving, not EventPacket.
    const Case cases[] = {
        {"framed message, line ends between frames ignored",
         {{0, "\r\n" + message + message}},
         {lines + "<FS>\r\n", lines + "<FS>\r\n"},
         {EventPacket, EventPacket}},
        {"text without framing is collected like raw data",
         {{0, segments}, {99, ""}, {100, ""}},
         {lines},
         {EventReceiving}},
        {"unframed text before a frame becomes a packet of its own",
         {{0, "junk" + message}},
         {"junk\r\n", lines + "<FS>\r\n"},
         {EventReceiving, EventPacket}},
        {"frame not ended within the total time-out: dropped",
         {{0, VT + "MSH|"}, {30000, ""}},
         {},
         {EventPacket, EventTimeout}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkRun r = run("HL7", c.steps);
        EXPECT_BYTES_EQ("", r.reply); // the acknowledgement file is the answer
        ASSERT_EQ(r.packets.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_BYTES_EQ(c.texts[i], r.packets[i].text);
        EXPECT_EQ(r.events, c.events);
    }
    // The raw transmission keeps the CR that closes the frame, also when it arrives on its own.
    const LinkRun one = run("HL7", {{0, message}});
    ASSERT_EQ(one.packets.size(), 1u);
    EXPECT_BYTES_EQ(VT + segments + FS + "\r", one.packets[0].raw);
    // The CR comes 40 ms after the FS, within the 100 ms character time, so it still joins the raw
    // bytes.
    const LinkRun split = run("HL7", {{0, VT + segments + FS}, {40, "\r"}});
    ASSERT_EQ(split.packets.size(), 1u);
    EXPECT_BYTES_EQ(VT + segments + FS + "\r", split.packets[0].raw);
    // A sender without the CR: the packet goes after the character time, or when the next frame begins.
    const LinkRun noCr = run("HL7", {{0, VT + segments + FS}, {99, ""}, {100, ""}});
    ASSERT_EQ(noCr.packets.size(), 1u);
    EXPECT_BYTES_EQ(VT + segments + FS, noCr.packets[0].raw);
    // A VT right after the FS ends the first packet at once, without its CR.
    const LinkRun next = run("HL7", {{0, VT + segments + FS + message}});
    ASSERT_EQ(next.packets.size(), 2u);
    EXPECT_BYTES_EQ(VT + segments + FS, next.packets[0].raw);
    EXPECT_BYTES_EQ(lines + "<FS>\r\n", next.packets[1].text);
}

TEST(LinkProtocol, ControlCharactersAloneAreNoPacket) {
    EXPECT_TRUE(onlyControlCharacters(ENQ));
    // An empty string counts as only control characters, while a single byte above 127 does not.
    EXPECT_TRUE(onlyControlCharacters(EOT + "\r\n"));
    EXPECT_TRUE(onlyControlCharacters(""));
    EXPECT_FALSE(onlyControlCharacters(ENQ + "1H|" + EOT));
    EXPECT_FALSE(onlyControlCharacters("\xE4"));
    for (const std::string& bytes : {ENQ, EOT, ENQ + EOT + "\r\n"}) {
        const LinkRun r = run("SPEZIAL", {{0, bytes}, {100, ""}});
        EXPECT_TRUE(r.packets.empty());
    }
    // One data byte after the ENQ is enough for a packet.
    const LinkRun data = run("SPEZIAL", {{0, ENQ + "12.5"}, {100, ""}});
    ASSERT_EQ(data.packets.size(), 1u);
}

TEST(LinkProtocol, ConnectionEndFlushesOrDrops) {
    struct Case {
        const char* protocol;
        std::string bytes;
        std::vector<std::string> texts;
        std::vector<int> events;
    };
    // flush hands over unframed data as it stands, and an ASTM message whose terminator record was
    // taken. A frame still open is dropped with EventError. Empty input raises no event. After
    // each flush the link must be idle.
    const Case cases[] = {
        {"SPEZIAL", "a\rb", {"a\r\nb\r\n"}, {EventReceiving}},
        {"HL7", "MSH|1", {"MSH|1\r\n"}, {EventReceiving}},
        {"HL7", VT + "MSH|1", {}, {EventPacket, EventError}},
        {"ASTM", ENQ + astmFrame(1, "H|\\^&\r"), {}, {EventPacket, EventError}},
        {"ASTM", ENQ + astmFrame(1, "H|\\^&\r") + astmFrame(2, "L|1|N\r"), {"1H|\\^&\r\n2L|1|N\r\n"}, {EventPacket}},
        {"STXETX", STX + "x", {}, {EventPacket, EventError}},
        {"STXETX", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.bytes);
        LinkProtocol link(linkConfigFor(c.protocol, 30000, 100));
        LinkOutput out;
        link.receive(c.bytes, 0, out);
        link.flush(out);
        EXPECT_FALSE(link.busy());
        ASSERT_EQ(out.packets.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_BYTES_EQ(c.texts[i], out.packets[i].text);
        EXPECT_EQ(out.events, c.events);
    }
}

TEST(LinkProtocol, BytesOutsideFramesAreReported) {
    const LinkRun r = run("STXETX", {{0, "garbage\r\n" + STX + "a" + ETX}});
    ASSERT_EQ(r.packets.size(), 1u);
    // The CR LF before the STX is not counted, so "garbage\r\n" is logged as 7 bytes.
    EXPECT_EQ(r.log, std::vector<std::string>{"7 bytes outside STX..ETX ignored"});
    const LinkRun a = run("ASTM", {{0, "xyz" + ENQ + EOT}});
    EXPECT_EQ(a.log, std::vector<std::string>{"3 bytes outside a transfer ignored"});
}

TEST(LinkProtocol, SerialLineSettings) {
    struct Case {
        const char* word1;
        bool ok;
        int baud;
        char parity;
        int bits;
        int stop;
        char handshake;
    };
    // The word needs exactly five comma-separated fields: baud, parity, data bits, stop bits and
    // handshake. Blanks around fields are skipped, and parity and handshake are lower-cased. The
    // table accepts parity n, e and o, data bits 7 and 8, stop bits 1 and 2, and handshake x and
    // h. Any numeric baud passes, 800000 included.
    const Case cases[] = {
        {"9600,n,8,1,x", true, 9600, 'n', 8, 1, 'x'},
        {"2400,E,7,2,X", true, 2400, 'e', 7, 2, 'x'},
        {"800000,o,8,1,x", true, 800000, 'o', 8, 1, 'x'},
        {" 19200, n ,8,1,h", true, 19200, 'n', 8, 1, 'h'},
        {"9600,n,8,1", false, 0, 0, 0, 0, 0},
        {"9600,y,8,1,x", false, 0, 0, 0, 0, 0},
        {"9600,n,9,1,x", false, 0, 0, 0, 0, 0},
        {"9600,n,8,3,x", false, 0, 0, 0, 0, 0},
        {"fast,n,8,1,x", false, 0, 0, 0, 0, 0},
        {"9600,n,8,1,y", false, 0, 0, 0, 0, 0},
        {"9600,n,8,1,x,extra", false, 0, 0, 0, 0, 0},
        {"Port:22001", false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word1);
        const auto line = parseSerialLine(c.word1);
        ASSERT_EQ(line.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(line->baud, c.baud);
        EXPECT_EQ(line->parity, c.parity);
        EXPECT_EQ(line->dataBits, c.bits);
        EXPECT_EQ(line->stopBits, c.stop);
        EXPECT_EQ(line->handshake, c.handshake);
    }
}

// Line noise of every kind, cut into chunks at random: the link answers only with ACK or NAK, every packet is whole
// lines, and a flush leaves it idle.
TEST(LinkProtocol, ArbitraryBytesKeepTheInvariants) {
    const std::string alphabet =
        ENQ + EOT + STX + ETX + std::string(1, ctl::ETB) + VT + FS + SOH + "\r\n0123456789ABCDEF|^HLPRO";
    for (const char* protocol : {"ASTM", "STXETX", "HL7", "SPEZIAL", "ENQEOT", "SOHEOT"}) {
        SCOPED_TRACE(protocol);
        LinkProtocol link(linkConfigFor(protocol, 5000, 50));
        LinkOutput out;
        // A fixed seed makes every run feed the same bytes, so a failure can be reproduced.
        std::uint32_t seed = 12345;
        const auto next = [&] {
            // A linear congruential step; the shift drops the low bits, which repeat after short
            // cycles.
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        std::int64_t now = 0;
        for (int chunk = 0; chunk < 3000; ++chunk) {
            std::string bytes;
            const auto length = next() % 40;
            for (std::uint32_t i = 0; i < length; ++i)
                bytes += next() % 4 == 0 ? static_cast<char>(next() & 0xFF) : alphabet[next() % alphabet.size()];
            // Now and then a well-formed frame, so that the ASTM path gets past its checks.
            if (next() % 5 == 0)
                bytes += astmFrame(static_cast<int>(next() % 8), "R|1|^^^X|" + std::to_string(chunk) + "\r");
            now += next() % 120;
            link.tick(now, out);
            link.receive(bytes, now, out);
            // After a tick and a receive at the same time, anything due has already been handled,
            // so a pending deadline must lie strictly later.
            if (const auto due = link.deadline()) {
                EXPECT_GT(*due, now);
            }
        }
        link.flush(out);
        EXPECT_FALSE(link.busy());
        EXPECT_EQ(out.reply.find_first_not_of(ACK + NAK), std::string::npos);
        for (const auto& packet : out.packets) {
            ASSERT_GE(packet.text.size(), 2u);
            EXPECT_EQ(packet.text.substr(packet.text.size() - 2), "\r\n");
            EXPECT_EQ(ql::text::joinLines(ql::text::splitLines(packet.text)), packet.text);
            EXPECT_FALSE(packet.raw.empty());
        }
        // The added frames make sure each protocol hands over at least one packet.
        EXPECT_FALSE(out.packets.empty());
    }
}

// With storage the analyser hears "received" only once the packet is on disk: ASTM acknowledges the frame of the
// terminator record after the store, refuses it (NAK) when storing fails and takes its repeat; a new transfer is
// refused while storing fails. STXETX holds its ACK for a packet that waits to be stored.
TEST(LinkStorage, AstmLastFrameIsAcknowledgedOnlyOnceStored) {
    std::vector<std::string> stored;
    bool diskOk = false;
    std::string replyAtStore;
    LinkOutput out;
    // The first callback stores a packet and reports success, and records the reply sent up to
    // that moment. The second tells whether storing is possible at all.
    LinkProtocol link(linkConfigFor("ASTM", 30000, 100), LinkStorage{[&](const LinkPacket& p) {
                                                                         replyAtStore = out.reply;
                                                                         if (diskOk)
                                                                             stored.push_back(p.text);
                                                                         return diskOk;
                                                                     },
                                                                     [&] { return diskOk; }});
    link.receive(ENQ, 0, out);
    EXPECT_EQ(out.reply, NAK); // nothing can be stored: the transfer is refused
    diskOk = true;
    link.receive(ENQ + frame(1, "H|\\^&\r") + frame(2, "R|1|^^^WBC|7.5\r"), 10, out);
    diskOk = false;
    link.receive(frame(3, "L|1|N\r"), 20, out);
    // The first NAK refused the lone ENQ, and the ENQ, H and R frames got ACK. The terminator
    // frame got NAK because storing it failed, so nothing is kept.
    EXPECT_EQ(out.reply, NAK + ACK + ACK + ACK + NAK);
    EXPECT_TRUE(stored.empty());
    diskOk = true;
    link.receive(frame(3, "L|1|N\r"), 30, out);           // the analyser repeats the refused frame
    EXPECT_EQ(replyAtStore, NAK + ACK + ACK + ACK + NAK); // stored before its ACK went out
    link.receive(EOT, 40, out);
    // EOT gets no answer, so the last ACK is that of the repeated terminator frame.
    EXPECT_EQ(out.reply, NAK + ACK + ACK + ACK + NAK + ACK);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], "1H|\\^&\r\n2R|1|^^^WBC|7.5\r\n3L|1|N\r\n");
    // A stored packet is not also put into out.packets.
    EXPECT_TRUE(out.packets.empty());
    EXPECT_FALSE(link.busy());
    EXPECT_EQ(std::count(out.events.begin(), out.events.end(), EventError), 0);
}

TEST(LinkStorage, AstmGivenUpAfterARefusedLastFrameIsNotStored) {
    int stores = 0;
    LinkOutput out;
    LinkProtocol link(linkConfigFor("ASTM", 30000, 100),
                      LinkStorage{[&](const LinkPacket&) { return ++stores, false; }, [] { return true; }});
    link.receive(ENQ + frame(1, "H|\\^&\r") + frame(2, "L|1|N\r") + EOT, 0, out);
    // The terminator frame is refused because its store fails, and the EOT after it ends the
    // transfer without a packet. Only one store was tried.
    EXPECT_EQ(out.reply, ACK + ACK + NAK);
    EXPECT_EQ(stores, 1);
    EXPECT_TRUE(out.packets.empty());
    EXPECT_NE(std::find(out.events.begin(), out.events.end(), EventError), out.events.end());
}

TEST(LinkStorage, StxEtxPacketThatCannotBeStoredKeepsItsAck) {
    LinkOutput out;
    LinkProtocol link(linkConfigFor("STXETX", 30000, 100),
                      LinkStorage{[](const LinkPacket&) { return false; }, [] { return false; }});
    link.receive(STX + "A 1\r" + ETX, 0, out);
    // The ACK is not sent while the packet waits; it travels with the packet in answer, to be sent
    // once the packet is dealt with.
    EXPECT_EQ(out.reply, "");
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0].text, "A 1\r\n");
    EXPECT_EQ(out.packets[0].answer, ACK);
}
