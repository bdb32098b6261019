// The receiver's packet store: names from the shared counter, checked against the files a name could collide with,
// and the pair put in place without leaving temporary files behind.

#include "platform/fs.h"
#include "receiver/packet_store.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;

TEST(PacketStore, NameComesFromTheCounterAndSkipsNamesInUse) {
    test::TempDir dir;
    test::FakeClock clock;
    test::ScriptedUi ui;
    dir.write("Quenlark.last", "4\r\n");
    dir.write("X0100005.rd1", "waiting\r\n"); // a packet not yet processed
    std::filesystem::create_directories(dir / "ablage");
    dir.write("ablage/X0100006.dat", "stage\r\n"); // a packet processed earlier
    receiver::PacketStore store(dir.path(), 1, ui, clock);

    EXPECT_EQ(store.store("H|1\r\n", "\x02H|1\r\x03"), "X0100007");
    EXPECT_EQ(dir.read("X0100007.rd1"), "H|1\r\n");
    EXPECT_EQ(dir.read("X0100007.tx1"), "\x02H|1\r\x03");
    EXPECT_EQ(dir.read("Quenlark.last"), "7\r\n");
    EXPECT_EQ(store.store("H|2\r\n"), "X0100008");
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(f.path().filename().string().ends_with(".part")) << f.path();
    EXPECT_TRUE(ui.messages.empty());
}

// A counter that cannot be stored fails the packet and leaves nothing behind; the store works again once it can.
TEST(PacketStore, FailedStoreLeavesNothingAndRecovers) {
    test::TempDir dir;
    test::FakeClock clock;
    test::ScriptedUi ui;
    std::filesystem::create_directory(dir / "Quenlark.last");
    receiver::PacketStore store(dir.path(), 1, ui, clock);
    EXPECT_FALSE(store.store("H|1\r\n"));
    EXPECT_FALSE(store.writable());
    std::filesystem::remove(dir / "Quenlark.last");
    EXPECT_TRUE(store.writable());
    EXPECT_EQ(store.store("H|1\r\n"), "X0100002");
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(f.path().filename().string().ends_with(".part")) << f.path();
}
