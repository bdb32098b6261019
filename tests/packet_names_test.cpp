/*
 * Tests how packets are named. packetBaseName writes a number as "X01" and five upper-case hex
 * digits. PacketNamer starts from the greater of the stored counter and the highest LDT export
 * number. It skips numbers whose RD or DAT files exist in the data directory or ablage, wraps
 * after 0xFFFFF to 1, and stores the number it hands out. The counter lives in Quenlark.last, or
 * in the ini file when nextFnameI is set. The namer holds the Quenlark.flag lock while it lives,
 * and it waits and then reports a message when another holder has the lock.
 */
#include "base/ini.h"
#include "evaluation/packet_names.h"
#include "platform/name_lock.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using namespace ql::literals;

class PacketNames : public ::testing::Test {
protected:
    // nextFnameI is empty here, so the counter goes to Quenlark.last. The subclass sets it in its
    // constructor, which runs before SetUp.
    void SetUp() override {
        f.write("Quenlark.ini", readyIni(nextFnameI));
        ASSERT_EQ(f.start(), app::StartStatus::Running);
    }
    // Each call builds a fresh namer. When the function returns, the namer is destroyed and
    // releases the lock, as the flag file reading "nil" shows at the end of the last test.
    std::optional<std::string> next() {
        eval::Env env = f.app().env();
        eval::PacketNamer namer(env);
        return namer.next();
    }
    std::string nextFnameI;
    AppFixture f;
};

TEST_F(PacketNames, BaseNamesAreFiveUpperCaseHexDigits) {
    // Numbers are zero-padded to five digits, so 0xA2F becomes "00A2F".
    EXPECT_EQ(eval::packetBaseName(1), "X0100001");
    EXPECT_EQ(eval::packetBaseName(0xA2F), "X0100A2F");
    EXPECT_EQ(eval::packetBaseName(0xFFFFF), "X01FFFFF");
}

TEST_F(PacketNames, AMissingCounterCountsAsOneAndTheNumberIsStoredBack) {
    // With no stored counter the start is 1, so the first name is 2. The counter is written as
    // decimal text ending in CRLF.
    EXPECT_EQ(next(), "X0100002");
    EXPECT_EQ(eval::readNameCounter(f.dataDir()), 2);
    EXPECT_EQ(next(), "X0100003");
    EXPECT_EQ(f.read("Quenlark.last"), "3\r\n");
}

TEST_F(PacketNames, NamesInUseAreSkipped) {
    // From counter 0x10: 0x11 is blocked by the RD1 file, 0x12 by the DAT in ablage despite its
    // lower case, and 0x13 is free because a TX1 file does not count.
    eval::writeNameCounter(f.dataDir(), 0x10);
    f.write("X0100011.RD1", "x");
    f.write("ablage/x0100012.dat", "x");
    f.write("X0100013.tx1", "a reference alone does not block the name");
    EXPECT_EQ(next(), "X0100013");
    EXPECT_EQ(eval::readNameCounter(f.dataDir()), 0x13);
}

TEST_F(PacketNames, TheCounterWrapsAfterFFFFF) {
    // After 0xFFFFF the next number is 1, not 0. It is also 1 when the wrap happens because
    // 0xFFFFF is taken.
    eval::writeNameCounter(f.dataDir(), 0xFFFFF);
    EXPECT_EQ(next(), "X0100001");
    eval::writeNameCounter(f.dataDir(), 0xFFFFE);
    f.write("X01FFFFF.rd1", "x");
    EXPECT_EQ(next(), "X0100001");
}

TEST_F(PacketNames, NumbersStartAboveTheHighestLdtExport) {
    eval::writeNameCounter(f.dataDir(), 5);
    // The start is the higher of counter 5 and export 0x2A, so the name is 0x2B. With the counter
    // at 0x40 it becomes 0x41.
    f.app().running().highestLdtNumber = 0x2A;
    EXPECT_EQ(next(), "X010002B");
    // A higher stored number wins.
    eval::writeNameCounter(f.dataDir(), 0x40);
    EXPECT_EQ(next(), "X0100041");
}

TEST(HighestLdtNumber, TakenFromTheLastExportName) {
    TempDir dir;
    // With no exports the result is 0. Only names starting with X01 and ending in .LDT count, in
    // either case, so 0xA0 beats 7 and 5.
    EXPECT_EQ(eval::highestLdtNumber(dir.path()), 0);
    dir.write("X0100005.LDT", "");
    dir.write("x01000a0.ldt", "");
    dir.write("X0100007.ldt", "");
    dir.write("Y01FFFFF.LDT", "");
    dir.write("X01FFFFF.xml", "");
    EXPECT_EQ(eval::highestLdtNumber(dir.path()), 0xA0);
}

TEST(HighestLdtNumber, StartUpReadsItFromTheExportDirectory) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni());
    f.write("export/ldt/X0100123.LDT", "");
    ASSERT_EQ(f.start(), app::StartStatus::Running);
    EXPECT_EQ(f.app().running().highestLdtNumber, 0x123);
}

class PacketNamesInIni : public PacketNames {
protected:
    // The constructor runs before SetUp, so the ini file written there already carries
    // nextFnameI=1.
    PacketNamesInIni() { nextFnameI = "nextFnameI=1\r\n"; }
};

TEST_F(PacketNamesInIni, TheCounterLivesInVerwaltungLastFname) {
    EXPECT_EQ(next(), "X0100002");
    IniFile ini(f.dataDir() / "Quenlark.ini");
    EXPECT_EQ(ini.read("verwaltung", "lastFname"), "2");
    EXPECT_FALSE(f.exists("Quenlark.last"));
    // An emptied lastFname counts as missing, so naming restarts at 2.
    ini.write("verwaltung", "lastFname", "");
    EXPECT_EQ(next(), "X0100002");
}

TEST(FreeNumber, ExhaustionAfterFFFFFNumbers) {
    // The predicate answers "in use". If every number is taken, each of the kMaxPacketNumber
    // numbers is asked once and the result is nullopt. Candidates follow the start and wrap past
    // 0xFFFFF to 1, so 1 and 2 are skipped and 3 is returned.
    long long asked = 0;
    EXPECT_EQ(eval::findFreeNumber(0x800,
                                   [&](long long) {
                                       ++asked;
                                       return true;
                                   }),
              std::nullopt);
    EXPECT_EQ(asked, eval::kMaxPacketNumber);
    EXPECT_EQ(eval::findFreeNumber(0xFFFFF, [](long long n) { return n != 3; }), 3);
    EXPECT_EQ(eval::findFreeNumber(0x100000, [](long long) { return false; }), 1);
}

TEST_F(PacketNames, ALockHeldElsewherePausesWithAMessage) {
    // A lock held by another open file description, as the receiver would hold it.
    platform::NameLock other(f.dataDir());
    ASSERT_TRUE(other.acquire(f.clock, "receiver"));
    std::int64_t before = f.clock.waitedMs();
    eval::Env env = f.app().env();
    eval::PacketNamer namer(env);
    EXPECT_FALSE(namer.locked());
    EXPECT_EQ(namer.next(), std::nullopt);
    // The namer waits 50 × 20 = 1000 ms on the fake clock before giving up.
    EXPECT_EQ(f.clock.waitedMs() - before, 50 * 20);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, eval::nameLockFailedMessage());
}

TEST(PacketNamesWithoutTheProgram, TheNamingContextAloneNamesAsTheMainProgram) {
    TempDir dir;
    FakeClock clock;
    ScriptedUi ui;
    Settings settings(dir / "Quenlark.ini", dir.path());
    eval::writeNameCounter(dir.path(), 0x10);
    dir.write("X0100011.rd2", "x");
    dir.write("ablage/X0100012.DAT", "x");
    // The context carries the data directory, ablage, highest LDT number 5, settings, UI and
    // clock, so naming works without the application.
    const eval::NamingContext naming{dir.path(), dir / "ablage", 0x5, settings, ui, clock};
    {
        eval::PacketNamer namer(naming);
        ASSERT_TRUE(namer.locked());
        EXPECT_EQ(dir.read("Quenlark.flag"), "1") << "the lock names its owner";
        EXPECT_EQ(namer.next(), "X0100013");
        EXPECT_EQ(namer.next(), "X0100014");
        EXPECT_FALSE(namer.exhausted());
    }
    EXPECT_EQ(dir.read("Quenlark.flag"), "nil");
    // The last name handed out was 0x14, which is stored as decimal "20".
    EXPECT_EQ(dir.read("Quenlark.last"), "20\r\n");
    // The highest LDT export number wins over a lower counter.
    const eval::NamingContext aboveExports{dir.path(), dir / "ablage", 0x2A, settings, ui, clock};
    // Export 0x2A is above counter 0x14, so the next name is 0x2B.
    EXPECT_EQ(eval::PacketNamer(aboveExports).next(), "X010002B");
    EXPECT_TRUE(ui.messages.empty());
    // A free lock means no waiting and no message.
    EXPECT_EQ(clock.waitedMs(), 0);
}

} // namespace
} // namespace ql::test
