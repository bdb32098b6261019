#include "support/bytes.h"

#include <cstdio>
#include <sstream>

namespace ql::test {

namespace {

std::string window(std::string_view s, std::size_t at) {
    std::size_t from = at > 16 ? at - 16 : 0;
    std::size_t to = std::min(s.size(), at + 16);
    std::ostringstream hex;
    std::string printable;
    for (std::size_t i = from; i < to; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(s[i]));
        hex << (i == at ? "[" : "") << buf << (i == at ? "]" : " ");
        unsigned char c = static_cast<unsigned char>(s[i]);
        printable += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    }
    return hex.str() + " |" + printable + "|";
}

} // namespace

::testing::AssertionResult bytesEqual(std::string_view expected, std::string_view actual) {
    if (expected == actual)
        return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    return ::testing::AssertionFailure() << "bytes differ at offset " << i << " (expected " << expected.size()
                                         << " bytes, got " << actual.size() << ")\n  expected: " << window(expected, i)
                                         << "\n  actual:   " << window(actual, i);
}

} // namespace ql::test
