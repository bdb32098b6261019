// Acknowledgement files on their way to the analyser: sent while a connection can take them, deleted once sent,
// kept otherwise.

#include "receiver/ack_outbox.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ql;
using namespace ql::receiver;

TEST(AckOutbox, WireBytesLeaveOffTheLineEndAfterAnHl7Frame) {
    struct Case {
        const char* name;
        std::string file;
        std::string wire;
    };
    const Case cases[] = {
        {"HL7 frame", "\x0bMSH|^~\\&|||A|B|1||ACK|9|P|2.3\rMSA|AA|9\x1c\r\r\n",
         "\x0bMSH|^~\\&|||A|B|1||ACK|9|P|2.3\rMSA|AA|9\x1c\r"},
        {"plain text keeps its line end", "MSH|^~\\&|POCcelerator|xxx SN: 4711\rMSA|AA|42|Nachricht OK|||\r\n",
         "MSH|^~\\&|POCcelerator|xxx SN: 4711\rMSA|AA|42|Nachricht OK|||\r\n"},
        {"frame without line end", "\x0bMSA|AA|9\x1c\r", "\x0bMSA|AA|9\x1c\r"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BYTES_EQ(c.wire, ackWireBytes(c.file));
    }
}

TEST(AckOutbox, SentWhenTheConnectionCanTakeItThenDeleted) {
    test::TempDir dir;
    AckOutbox outbox(dir.path(), "Hemolyzer-3NG");
    std::vector<std::string> sent;
    const auto send = [&](std::string_view bytes) {
        sent.emplace_back(bytes);
        return true;
    };
    EXPECT_FALSE(outbox.deliver([] { return true; }, send)); // nothing waits

    dir.write("hemolyzer-3ng.ack", "\x0bMSA|AA|1\x1c\r\r\n"); // the name is found without regard to case
    EXPECT_FALSE(outbox.deliver([] { return false; }, send)); // no connection: it stays
    EXPECT_TRUE(dir.exists("hemolyzer-3ng.ack"));
    EXPECT_TRUE(sent.empty());

    EXPECT_EQ(outbox.deliver([] { return true; }, send), 11u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_BYTES_EQ("\x0bMSA|AA|1\x1c\r", sent[0]);
    EXPECT_FALSE(dir.exists("hemolyzer-3ng.ack"));
    EXPECT_FALSE(dir.exists("hemolyzer-3ng.ack.sending"));
    EXPECT_FALSE(outbox.deliver([] { return true; }, send));
    EXPECT_EQ(sent.size(), 1u);
}

TEST(AckOutbox, FailedSendKeepsTheFileAndANewerOneIsNeverDeletedUnsent) {
    test::TempDir dir;
    AckOutbox outbox(dir.path(), "Swelab-Alfa");
    dir.write("Swelab-Alfa.ack", "first\r\n");
    EXPECT_FALSE(outbox.deliver([] { return true; }, [](std::string_view) { return false; }));
    EXPECT_EQ(dir.read("Swelab-Alfa.ack"), "first\r\n");

    // The converter writes the next acknowledgement while the first is being sent.
    std::vector<std::string> sent;
    EXPECT_TRUE(outbox.deliver([] { return true; },
                               [&](std::string_view bytes) {
                                   sent.emplace_back(bytes);
                                   dir.write("Swelab-Alfa.ack", "second\r\n");
                                   return true;
                               }));
    EXPECT_EQ(dir.read("Swelab-Alfa.ack"), "second\r\n");
    EXPECT_TRUE(outbox.deliver([] { return true; },
                               [&](std::string_view bytes) {
                                   sent.emplace_back(bytes);
                                   return true;
                               }));
    EXPECT_EQ(sent, (std::vector<std::string>{"first\r\n", "second\r\n"}));
    EXPECT_FALSE(dir.exists("Swelab-Alfa.ack"));
}

TEST(AckOutbox, ClaimLeftByAnEarlierRunIsSentAgain) {
    test::TempDir dir;
    dir.write("Omega-100.ack.sending", "left\r\n");
    AckOutbox outbox(dir.path(), "Omega-100");
    EXPECT_FALSE(dir.exists("Omega-100.ack.sending"));
    EXPECT_EQ(dir.read("Omega-100.ack"), "left\r\n");

    // With a newer acknowledgement waiting, the old claim gives way.
    dir.write("Omega-100.ack.sending", "old\r\n");
    AckOutbox again(dir.path(), "Omega-100");
    EXPECT_FALSE(dir.exists("Omega-100.ack.sending"));
    EXPECT_EQ(dir.read("Omega-100.ack"), "left\r\n");
}

TEST(AckOutbox, NoDeviceClassNoFile) {
    test::TempDir dir;
    dir.write(".ack", "x");
    AckOutbox outbox(dir.path(), "");
    EXPECT_FALSE(outbox.waiting());
    EXPECT_FALSE(outbox.deliver([] { return true; }, [](std::string_view) { return true; }));
    EXPECT_TRUE(dir.exists(".ack"));
}
