// File operations of the platform that the receiver's outbox relies on: rename in one step, replacing a file of the
// target name; a missing source changes nothing.

#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::platform {
namespace {

TEST(RenameFile, MovesAndReplacesTheTarget) {
    test::TempDir dir;
    dir.write("a.ack", "new");
    dir.write("a.ack.sending", "old");
    EXPECT_TRUE(renameFile(dir / "a.ack", dir / "a.ack.sending"));
    EXPECT_FALSE(dir.exists("a.ack"));
    EXPECT_EQ(dir.read("a.ack.sending"), "new");
}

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
    ASSERT_TRUE(writeFileAtomic(dir / "f", std::string("a\0b\r\n", 5)));
    EXPECT_EQ(readFile(dir / "f"), std::string("a\0b\r\n", 5));
    ASSERT_TRUE(appendFile(dir / "f", "c"));
    EXPECT_EQ(readFile(dir / "f"), std::string("a\0b\r\nc", 6));
    EXPECT_EQ(regularFiles(dir.path()).size(), 1u) << "no temporary file is left";
    EXPECT_FALSE(writeFileAtomic(dir / "missing" / "f", "x"));
}

} // namespace
} // namespace ql::platform
