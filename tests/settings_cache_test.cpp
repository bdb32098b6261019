// Profile files are kept parsed between accesses; every way the file can change must still count from the next
// access: an edit in place by another program (also one of the same size in the same second), a write of this
// process, a file replaced by a rename, a file that appears or goes away. Before each change the test waits until
// the file is settled, so that the kept copy is the one in use and only the stamp can tell the change.

#include "base/ini.h"
#include "base/settings.h"
#include "export/export_input.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Waits until the file's last change lies before the current tick of the file-system clock (a few milliseconds; two
// seconds on a file system with whole-second times). The kept copy is trusted only from then on.
void settle(const fs::path& path) {
    for (int i = 0; i < 5000; ++i) {
        auto file = platform::readFileStamped(path);
        ASSERT_TRUE(file.has_value()) << path;
        if (file->settled)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "never settled: " << path;
}

// Rewrites the file in place, as an editor that truncates and writes does: same inode.
void editInPlace(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(SettingsCache, OutsideEditOfTheSameSizeIsSeen) {
    TempDir dir;
    const fs::path path = dir / "Quenlark.ini";
    dir.write("Quenlark.ini", "[settings]\r\nLDT1=1\r\n");
    const auto before = fs::last_write_time(path);
    IniFile ini(path);
    settle(path);
    EXPECT_EQ(ini.read("settings", "LDT1"), "1");
    EXPECT_EQ(ini.read("settings", "LDT1"), "1");

    editInPlace(path, "[settings]\r\nLDT1=0\r\n");
    // Within the same second and a nanosecond apart, as a fast editor could leave it.
    fs::last_write_time(path, before + std::chrono::nanoseconds(1));
    EXPECT_EQ(ini.read("settings", "LDT1"), "0");
}

TEST(SettingsCache, OutsideEditIsSeenBySettings) {
    TempDir dir;
    const fs::path path = dir / "Quenlark.ini";
    dir.write("Quenlark.ini", "[settings]\r\nF1=1\r\n");
    Settings settings(path, dir.path());
    settle(path);
    EXPECT_TRUE(settings.on(Key::F1));

    editInPlace(path, "[settings]\r\nF1=0\r\nLDT1=1\r\n");
    EXPECT_FALSE(settings.on(Key::F1));
    EXPECT_TRUE(settings.on(Key::LDT1));
    settle(path);
    editInPlace(path, "[settings]\r\n");
    EXPECT_FALSE(settings.on(Key::LDT1));
}

TEST(SettingsCache, SwitchWrittenThroughAnotherObjectIsSeenInsideAScope) {
    TempDir dir;
    const fs::path path = dir / "Quenlark.ini";
    dir.write("Quenlark.ini", "[settings]\r\nF1=1\r\n");
    Settings reader(path, dir.path());
    Settings writer(path, dir.path());
    settle(path);
    IniFile::CheckOnce scope;
    EXPECT_TRUE(reader.on(Key::F1));
    EXPECT_FALSE(reader.on(Key::LDT1));
    ASSERT_TRUE(writer.setSwitch(Key::F1, false));
    ASSERT_TRUE(writer.setSwitch(Key::LDT1, true));
    EXPECT_FALSE(reader.on(Key::F1));
    EXPECT_TRUE(reader.on(Key::LDT1));
}

TEST(SettingsCache, WriteOfThisProcessIsSeen) {
    TempDir dir;
    const fs::path path = dir / "Quenlark.ini";
    dir.write("Quenlark.ini", "[geraet]\r\ncom1=DCA2000\r\n");
    Settings settings(path, dir.path());
    IniFile other(path);
    settle(path);
    EXPECT_EQ(settings.text(Key::GeraetCom1), "DCA2000");
    EXPECT_EQ(other.read("geraet", "com1"), "DCA2000");

    // Same size, written through the object that reads it and seen by another object on the same file.
    ASSERT_TRUE(settings.set(Key::GeraetCom1, "DCA3000"));
    EXPECT_EQ(settings.text(Key::GeraetCom1), "DCA3000");
    EXPECT_EQ(other.read("geraet", "com1"), "DCA3000");

    settle(path);
    ASSERT_TRUE(other.write("geraet", "com1", "K-1000"));
    EXPECT_EQ(settings.text(Key::GeraetCom1), "K-1000");
    EXPECT_EQ(other.section("geraet"), (std::vector<std::pair<std::string, std::string>>{{"com1", "K-1000"}}));
    ASSERT_TRUE(other.replaceSection("neu", {{"a", "1"}}));
    EXPECT_EQ(other.sections(), (std::vector<std::string>{"geraet", "neu"}));
}

TEST(SettingsCache, FileReplacedByARenameIsSeen) {
    TempDir dir;
    const fs::path path = dir / "quencom1.ini";
    dir.write("quencom1.ini", "[items]\r\ncount=2\r\n");
    dir.write("new.ini", "[items]\r\ncount=3\r\n");
    // Same size and the same modification time: only the identity tells the files apart.
    fs::last_write_time(dir / "new.ini", fs::last_write_time(path));
    IniFile ini(path);
    settle(path);
    settle(dir / "new.ini");
    EXPECT_EQ(ini.read("items", "count"), "2");

    fs::rename(dir / "new.ini", path);
    EXPECT_EQ(ini.read("items", "count"), "3");
}

TEST(SettingsCache, FileThatAppearsOrGoesAwayIsSeen) {
    TempDir dir;
    const fs::path path = dir / "Quenlark.ini";
    IniFile ini(path);
    EXPECT_EQ(ini.read("settings", "F1"), std::nullopt);
    EXPECT_TRUE(ini.sections().empty());

    dir.write("Quenlark.ini", "[settings]\r\nF1=1\r\n");
    EXPECT_EQ(ini.read("settings", "F1"), "1");
    settle(path);
    EXPECT_EQ(ini.read("settings", "F1"), "1");

    fs::remove(path);
    EXPECT_EQ(ini.read("settings", "F1"), std::nullopt);
    EXPECT_EQ(ini.read("settings", "F1", "0"), "0");
}

TEST(FileStamp, TellsVersionsApart) {
    TempDir dir;
    const fs::path path = dir / "a.txt";
    EXPECT_FALSE(platform::fileStamp(path));
    EXPECT_FALSE(platform::readFileStamped(path));
    dir.write("a.txt", "one");
    auto first = platform::readFileStamped(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, "one");
    EXPECT_EQ(platform::fileStamp(path), first->stamp);
    EXPECT_EQ(first->stamp.size, 3);

    ASSERT_TRUE(platform::writeFileAtomic(path, "two"));
    auto second = platform::fileStamp(path);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first->stamp);
    // A directory is no file to read.
    EXPECT_FALSE(platform::readFileStamped(dir.path()));
}

TEST(FileStamp, UnsyncedAtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path path = dir / "X0100001.dat";
    ASSERT_TRUE(platform::writeFileAtomicUnsynced(path, "first\r\n"));
    ASSERT_TRUE(platform::writeFileAtomicUnsynced(path, "second\r\n"));
    EXPECT_EQ(dir.read("X0100001.dat"), "second\r\n");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "X0100001.dat");
    }
    EXPECT_EQ(files, 1u);
    // A directory that does not exist: nothing written, nothing left.
    EXPECT_FALSE(platform::writeFileAtomicUnsynced(dir / "missing/x.dat", "x"));
}

} // namespace

// The LDT writers' options are kept per version of the settings file: a change, another file, each is seen.
TEST(SettingsCache, LdtOptionsFollowTheFile) {
    TempDir dir;
    dir.write("a.ini", "[8204]\r\n8411=1\r\n[8220]\r\n0203=Labor A\r\n");
    dir.write("b.ini", "[8204]\r\n8411=0\r\n[8220]\r\n0203=Labor B\r\n");
    Settings a(dir / "a.ini", dir.path());
    Settings b(dir / "b.ini", dir.path());
    IniFile::CheckOnce scope;
    const bool aFirst = writer::readLdtOptions(a).r8411;
    EXPECT_EQ(writer::readLdtOptions(a).bsnr, "Labor A");
    EXPECT_EQ(writer::readLdtOptions(b).bsnr, "Labor B");
    EXPECT_NE(writer::readLdtOptions(b).r8411, aFirst);
    ASSERT_TRUE(a.setSwitch(Key::R8411, !aFirst));
    ASSERT_TRUE(a.set(Key::P0203, "Labor C"));
    EXPECT_EQ(writer::readLdtOptions(a).r8411, !aFirst);
    EXPECT_EQ(writer::readLdtOptions(a).bsnr, "Labor C");
    EXPECT_EQ(writer::readLdtOptions(b).bsnr, "Labor B");
}

} // namespace ql::test
