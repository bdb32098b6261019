/*
 * Checks how a received packet with several patients is cut into one packet pair per patient.
 * splitParts works on a plain record list, while splitPacketWith takes a packet's CycleState after
 * firstPass has run on it and asks an injected name source for each part's name. The parts are
 * listed in Split.lst, which isSplitSubPacket reads and forgetSplitSubPacket shrinks. The failure
 * tests expect two outcomes: a missing name pauses the packet, and a part that cannot be written
 * ends it through the error exit. In both, no part files are left and the original pair stays in
 * place.
 */
#include "base/text.h"
#include "evaluation/first_pass.h"
#include "evaluation/split.h"
#include "support/stage_env.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;
using ql::test::StageEnv;
using V = std::vector<std::string>;

namespace {

// Header record every part begins with; the expected files below compare against it verbatim.
const std::string kHeader = "H|\\^&|||X|||||||P|1|20240513101112";

// Hands out X0100001, X0100002, ... and counts the calls.
struct Names {
    int next = 1;
    int failAt = 0; // call number that gets no name
    // Formats the count as five upper-case hex digits behind X01: next 1 gives X0100001, next 10
    // gives X010000A. A refused call leaves next unchanged, so every later call is refused too.
    // failAt 0 never matches, because next starts at 1 and only grows.
    std::optional<std::string> operator()() {
        if (next == failAt)
            return std::nullopt;
        char buf[16];
        std::snprintf(buf, sizeof buf, "X01%05X", next++);
        return std::string(buf);
    }
};

// Keeps the state next to firstPass's outcome, since the later split works on the state that
// firstPass changed.
struct Passed {
    CycleState state;
    StageOutcome firstPass;
};

// A received packet of three patients after its first pass.
Passed threePatients(StageEnv& s) {
    // The original pair under its own name, so the tests can see whether the split removes it or
    // leaves it.
    s.dir.write("X0100A2F.rd1", "original");
    s.dir.write("X0100A2F.tx1", "original");
    CycleState state =
        s.packet({kHeader, "P|1||11", "O|1||Sample #^auto", "R|1|^^^NA|1", "C|1||note", "P|2||22", "O|1||Sample #^auto",
                  "R|1|^^^NA|2", "P|3||33", "O|1||0012345678901", "R|1|^^^NA|3", "L|1|N"});
    StageOutcome passed = firstPass(state, s.env);
    return {std::move(state), std::move(passed)};
}

} // namespace

TEST(Split, PartsHoldHeaderOnePatientAndTerminator) {
    const V list{kHeader, "P|1", "O|1||Sample #^auto", "R|1|^^^A|1", "P|2", "O|1||Sample #^auto", "R|1|^^^B|2",
                 "L|1|N", "P|3", "R|1|^^^C|3",         "L|1|Q"};
    // A P record opens a part, and each part gets the header, its patient's records and the list's
    // last record. The inner L|1|N is dropped, so all three parts end with L|1|Q.
    auto parts = splitParts(list);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (V{kHeader, "P|1", "O|1||Sample #^auto", "R|1|^^^A|1", "L|1|Q"}));
    EXPECT_EQ(parts[1], (V{kHeader, "P|2", "O|1||Sample #^auto", "R|1|^^^B|2", "L|1|Q"}));
    EXPECT_EQ(parts[2], (V{kHeader, "P|3", "R|1|^^^C|3", "L|1|Q"}));
}

TEST(Split, ThreePatientsBecomeThreePacketPairsAndTheOriginalGoes) {
    StageEnv s;
    auto [state, passed] = threePatients(s);
    ASSERT_FALSE(passed.end.has_value());
    ASSERT_EQ(state.counters.patients, 3);
    Names names;
    // std::ref makes the calls advance this Names object rather than a copy, so its count carries
    // over to the later split of a part.
    const StageOutcome outcome = splitPacketWith(state, s.env, std::ref(names));
    // The original does not go on: its work is handed to the parts, and its rd1 and tx1 are gone.
    ASSERT_FALSE(outcome.goesOn());
    EXPECT_FALSE(outcome.end.has_value());
    EXPECT_FALSE(outcome.paused());
    EXPECT_FALSE(s.dir.exists("X0100A2F.rd1"));
    EXPECT_FALSE(s.dir.exists("X0100A2F.tx1"));

    // The first patient's C record does not survive as a record; its text sits in a later field of
    // the result before it.
    const std::string first =
        text::joinLines({kHeader, "P|1||11", "O|1||Sample #^auto", "R|1|^^^NA|1||||||||||||||||note|", "L|1|N"});
    EXPECT_EQ(s.dir.read("X0100001.rd1"), first);
    EXPECT_EQ(s.dir.read("X0100001.tx1"), first);
    EXPECT_EQ(s.dir.read("X0100002.rd1"),
              text::joinLines({kHeader, "P|2||22", "O|1||Sample #^auto", "R|1|^^^NA|2", "L|1|N"}));
    EXPECT_EQ(s.dir.read("X0100003.tx1"),
              text::joinLines({kHeader, "P|3||33", "O|1||345678901|", "R|1|^^^NA|3", "L|1|N"}));
    EXPECT_EQ(s.dir.read("Split.lst"), "X0100001\r\nX0100002\r\nX0100003\r\n");
    for (const char* base : {"X0100001", "X0100002", "X0100003"})
        EXPECT_TRUE(isSplitSubPacket(s.dir.path(), base));
    EXPECT_FALSE(isSplitSubPacket(s.dir.path(), "X0100A2F"));

    // A part goes through the first pass again without being rewritten, and leaves the list when it ends.
    CycleState part = s.packet(text::splitLines(s.dir.read("X0100001.rd1")), "X0100001");
    // The sub-packet flag is taken from the list on disk, as the receiving side would find it.
    part.isSubPacket = isSplitSubPacket(s.dir.path(), "X0100001");
    StageOutcome partOutcome = firstPass(part, s.env);
    EXPECT_FALSE(partOutcome.end.has_value());
    EXPECT_EQ(part.counters.patients, 1);
    // With one patient the split goes on and asks for no name.
    EXPECT_TRUE(splitPacketWith(part, s.env, std::ref(names)).goesOn());
    ASSERT_TRUE(forgetSplitSubPacket(s.dir.path(), "X0100001"));
    EXPECT_EQ(s.dir.read("Split.lst"), "X0100002\r\nX0100003\r\n");
    // A lower-case name still removes the entry, so the lookup ignores case.
    ASSERT_TRUE(forgetSplitSubPacket(s.dir.path(), "x0100002"));
    ASSERT_TRUE(forgetSplitSubPacket(s.dir.path(), "X0100003"));
    // Removing the last entry deletes Split.lst itself.
    EXPECT_FALSE(s.dir.exists("Split.lst"));
}

TEST(Split, OnePatientIsNotSplit) {
    StageEnv s;
    CycleState state = s.packet({kHeader, "P|1", "O|1||1", "R|1|^^^NA|1", "L|1|N"});
    firstPass(state, s.env);
    Names names;
    EXPECT_TRUE(splitPacketWith(state, s.env, std::ref(names)).goesOn());
    // next is still 1, so no name was asked for.
    EXPECT_EQ(names.next, 1);
}

TEST(Split, NoNameMeansPauseAndNothingLeftBehind) {
    StageEnv s;
    auto [state, passed] = threePatients(s);
    Names names;
    // Names 1 and 2 are handed out; the third call fails.
    names.failAt = 3;
    const StageOutcome outcome = splitPacketWith(state, s.env, std::ref(names));
    ASSERT_FALSE(outcome.goesOn());
    EXPECT_TRUE(outcome.paused());
    EXPECT_FALSE(outcome.end.has_value());
    EXPECT_FALSE(s.dir.exists("X0100001.rd1"));
    EXPECT_FALSE(s.dir.exists("X0100001.tx1"));
    EXPECT_FALSE(s.dir.exists("X0100002.tx1"));
    EXPECT_FALSE(s.dir.exists("Split.lst"));
    EXPECT_EQ(s.dir.read("X0100A2F.rd1"), "original");
    EXPECT_EQ(s.dir.read("X0100A2F.tx1"), "original");
}

TEST(Split, UnwritablePartEndsTheOriginalThroughTheErrorExit) {
    StageEnv s;
    auto [state, passed] = threePatients(s);
    int calls = 0;
    // Call 1 gives X0100001 and call 3 gives X0100003; only call 2 breaks.
    NameSource names = [&]() -> std::optional<std::string> {
        ++calls;
        // The second name points into a directory that does not exist: its files cannot be written.
        return calls == 2 ? std::string("missing/X0100002") : "X010000" + std::to_string(calls);
    };
    const StageOutcome outcome = splitPacketWith(state, s.env, names);
    ASSERT_FALSE(outcome.goesOn());
    ASSERT_TRUE(outcome.end.has_value());
    EXPECT_EQ(outcome.end->kind, conv::PacketExit::Error);
    EXPECT_EQ(outcome.end->reason, "Datenpaket konnte nicht aufgeteilt werden !");
    // Part 1 was already written and is removed again.
    EXPECT_FALSE(s.dir.exists("X0100001.rd1"));
    EXPECT_FALSE(s.dir.exists("X0100001.tx1"));
    EXPECT_FALSE(s.dir.exists("Split.lst"));
    // The original stays for the error exit to move.
    EXPECT_TRUE(s.dir.exists("X0100A2F.rd1"));
    EXPECT_TRUE(s.dir.exists("X0100A2F.tx1"));
}
