#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ql::test {

// Compares bytes; on a mismatch names the first differing offset and shows the bytes around it in hex and text.
::testing::AssertionResult bytesEqual(std::string_view expected, std::string_view actual);

} // namespace ql::test

#define EXPECT_BYTES_EQ(expected, actual) EXPECT_TRUE(::ql::test::bytesEqual((expected), (actual)))
#define ASSERT_BYTES_EQ(expected, actual) ASSERT_TRUE(::ql::test::bytesEqual((expected), (actual)))
