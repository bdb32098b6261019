// File operations of the platform that the receiver's outbox relies on: rename in one step, replacing a file of the
// target name; a missing source changes nothing.

#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace ql::platform {
namespace {

// The target already exists with other content, so the success, the missing source name and the
// new content together show that the rename replaces an existing target rather than refusing it.
TEST(RenameFile, MovesAndReplacesTheTarget) {
    test::TempDir dir;
    dir.write("a.ack", "new");
    dir.write("a.ack.sending", "old");
    EXPECT_TRUE(renameFile(dir / "a.ack", dir / "a.ack.sending"));
    EXPECT_FALSE(dir.exists("a.ack"));
    EXPECT_EQ(dir.read("a.ack.sending"), "new");
}

// Two failures are checked: a source that does not exist, and a target inside a directory that
// does not exist. In both cases the existing file "b" keeps its content.
TEST(RenameFile, AMissingSourceFailsAndLeavesTheTarget) {
    test::TempDir dir;
    dir.write("b", "kept");
    EXPECT_FALSE(renameFile(dir / "a", dir / "b"));
    EXPECT_EQ(dir.read("b"), "kept");
    EXPECT_FALSE(renameFile(dir / "b", dir / "missing" / "b"));
    EXPECT_EQ(dir.read("b"), "kept");
}

TEST(ReadAndWrite, WholeFilesAndAppends) {
    test::TempDir dir;
    EXPECT_FALSE(readFile(dir / "none"));
    // The content holds a NUL byte and a CR LF pair, so the length constructor with 5 is needed;
    // built from a C string, it would end at the NUL. The read must give back all five bytes
    // unchanged.
    ASSERT_TRUE(writeFileAtomic(dir / "f", std::string("a\0b\r\n", 5)));
    EXPECT_EQ(readFile(dir / "f"), std::string("a\0b\r\n", 5));
    ASSERT_TRUE(appendFile(dir / "f", "c"));
    EXPECT_EQ(readFile(dir / "f"), std::string("a\0b\r\nc", 6));
    // After one atomic write and one append, the directory must hold only "f", so whatever
    // intermediate file the atomic write used is gone.
    EXPECT_EQ(regularFiles(dir.path()).size(), 1u) << "no temporary file is left";
    EXPECT_FALSE(writeFileAtomic(dir / "missing" / "f", "x"));
    // A file longer than one read, every byte value included; a directory is no file to read.
    std::string big;
    // i * 7 % 256 passes every byte value in each run of 256 steps because 7 and 256 share no
    // factor. For example, i = 1 gives 7 and i = 37 gives 259 % 256 = 3.
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>(i * 7 % 256);
    ASSERT_TRUE(writeFileAtomic(dir / "big", big));
    // Comparing with == inside EXPECT_TRUE means a failure does not print both 300000-byte
    // strings, which EXPECT_EQ would do.
    EXPECT_TRUE(readFile(dir / "big") == big);
    EXPECT_FALSE(readFile(dir.path()));
}

// lstat reports on the path itself, so for a link this gives the link's own mode. The mask 07777
// keeps the permission, setuid, setgid and sticky bits. A failed lstat is recorded as a test
// failure and leaves st zeroed, giving 0.
unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(FileModes, FilesArePrivateUnlessAskedAndExactWhateverTheUmask) {
    test::TempDir dir;
    // With umask 0, a function that relied on the umask to narrow its mode would leave bits such
    // as group write set. The umask is process-wide, so it is restored before any check can fail
    // and return early.
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(writeFileAtomic(dir / "a", "x"));
    ASSERT_TRUE(writeFileAtomic(dir / "b", "x", 0640));
    ASSERT_TRUE(appendFile(dir / "c", "x"));
    ASSERT_TRUE(writeFileInPlace(dir / "g", "x"));
    // The path ends in a slash and has two levels, so both "d" and "d/e" must be created, and both
    // must get the default mode.
    ASSERT_TRUE(makeDirs(dir / "d/e/"));
    ASSERT_TRUE(makeDirs(dir / "f", 0750));
    ::umask(previous);
    // Files get 0600 from writeFileAtomic, appendFile and writeFileInPlace unless a mode is
    // passed, as with 0640 for "b". Directories get 0700 unless given one, as with 0750 for "f".
    EXPECT_EQ(modeOf(dir / "a"), 0600u);
    EXPECT_EQ(modeOf(dir / "b"), 0640u);
    EXPECT_EQ(modeOf(dir / "c"), 0600u);
    EXPECT_EQ(modeOf(dir / "g"), 0600u);
    EXPECT_EQ(modeOf(dir / "d"), 0700u);
    EXPECT_EQ(modeOf(dir / "d/e"), 0700u);
    EXPECT_EQ(modeOf(dir / "f"), 0750u);
}

// "log" is a symbolic link to an existing file. Both appending and writing in place through it
// must fail, and the file it points to keeps its content.
TEST(FileModes, NoFileIsWrittenThroughALink) {
    test::TempDir dir;
    dir.write("elsewhere", "kept");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "log");
    EXPECT_FALSE(appendFile(dir / "log", "x"));
    EXPECT_FALSE(writeFileInPlace(dir / "log", "x"));
    EXPECT_EQ(dir.read("elsewhere"), "kept");
}

// The second text is shorter than the first, so the result "short" shows that the old tail is cut
// off rather than left behind the new bytes.
TEST(ReadAndWrite, InPlaceWriteReplacesTheWholeFile) {
    test::TempDir dir;
    ASSERT_TRUE(writeFileInPlace(dir / "f", "a longer first text"));
    ASSERT_TRUE(writeFileInPlace(dir / "f", "short"));
    EXPECT_EQ(dir.read("f"), "short");
    EXPECT_FALSE(writeFileInPlace(dir / "missing" / "f", "x"));
}

// Regular files count, and links by what they point to; directories, dangling links and a missing directory give
// nothing. The names are those regularFiles gives as paths.
TEST(Listing, RegularFileNames) {
    test::TempDir dir;
    dir.write("plain", "x");
    dir.write("sub/inner", "x");
    std::filesystem::create_symlink(dir / "plain", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "dirlink");
    std::vector<std::string> names = regularFileNames(dir.path());
    std::sort(names.begin(), names.end());
    // Only "link" and "plain" are listed. "sub" and "dirlink" are directories, "dangling" has no
    // target, and "sub/inner" lies one level down.
    EXPECT_EQ(names, (std::vector<std::string>{"link", "plain"}));
    std::vector<std::string> fromPaths;
    for (const auto& p : regularFiles(dir.path()))
        fromPaths.push_back(p.filename().string());
    std::sort(fromPaths.begin(), fromPaths.end());
    // Both lists are sorted before comparing because neither function is relied on for an order.
    EXPECT_EQ(fromPaths, names);
    EXPECT_TRUE(regularFileNames(dir / "missing").empty());
}

// From these cases, an accepted name ends in a dot, three groups of digits joined by underscores,
// and ".part". A missing group, a letter in a group, no groups at all or a longer suffix are all
// rejected.
TEST(TemporaryNames, OnlyTheNamesOfAtomicWrites) {
    EXPECT_TRUE(isTemporaryFileName("X0100001.LDT.123_456_0.part"));
    EXPECT_FALSE(isTemporaryFileName("X0100001.LDT.part"));
    EXPECT_FALSE(isTemporaryFileName("notes.part"));
    EXPECT_FALSE(isTemporaryFileName("a.12_x_3.part"));
    EXPECT_FALSE(isTemporaryFileName("a.12_3.part"));
    EXPECT_FALSE(isTemporaryFileName("a.12_3_4.parts"));
}

} // namespace
} // namespace ql::platform
