#pragma once

// Independent reading of an LDT 2 file for the tests: every line's length prefix, every record's FK 8100 value and
// the FK 9202 total, checked against the bytes themselves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql::test {

struct LdtLineView {
    std::string fk;
    std::string content;
};

// Splits at CR LF (every line must end with it) and checks each length prefix.
inline ::testing::AssertionResult parseLdt(const std::string& bytes, std::vector<LdtLineView>& out) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos)
            return ::testing::AssertionFailure() << "line without CR LF at offset " << pos;
        std::string line = bytes.substr(pos, end - pos);
        if (line.size() < 7)
            return ::testing::AssertionFailure() << "short line at offset " << pos;
        int len = std::stoi(line.substr(0, 3));
        if (static_cast<std::size_t>(len) != line.size() + 2)
            return ::testing::AssertionFailure() << "length " << len << " but " << line.size() + 2 << ": " << line;
        out.push_back({line.substr(3, 4), line.substr(7)});
        pos = end + 2;
    }
    return ::testing::AssertionSuccess();
}

// Every line length, every record's 8100 value (bytes from its 8000 line to the next 8000 line) and the 9202 total.
inline ::testing::AssertionResult ldt2Consistent(const std::string& bytes, int expectedRecords = 3) {
    std::vector<LdtLineView> lines;
    auto parsed = parseLdt(bytes, lines);
    if (!parsed)
        return parsed;
    long long recordBytes = -1, declared = -1, total = -1;
    int records = 0;
    auto closeRecord = [&]() -> ::testing::AssertionResult {
        if (recordBytes >= 0 && recordBytes != declared)
            return ::testing::AssertionFailure()
                   << "record " << records << ": 8100 says " << declared << ", has " << recordBytes;
        return ::testing::AssertionSuccess();
    };
    for (const auto& l : lines) {
        if (l.fk == "8000") {
            auto r = closeRecord();
            if (!r)
                return r;
            ++records;
            recordBytes = 0;
        }
        if (l.fk == "8100")
            declared = std::stoll(l.content);
        if (l.fk == "9202")
            total = std::stoll(l.content);
        recordBytes += static_cast<long long>(l.content.size() + 9);
    }
    auto r = closeRecord();
    if (!r)
        return r;
    if (records != expectedRecords)
        return ::testing::AssertionFailure() << records << " records";
    if (total != static_cast<long long>(bytes.size()))
        return ::testing::AssertionFailure() << "9202 says " << total << ", file has " << bytes.size();
    return ::testing::AssertionSuccess();
}

// Contents of every line with the given FK, in order.
inline std::vector<std::string> fieldValues(const std::string& bytes, const std::string& fk) {
    std::vector<LdtLineView> lines;
    std::vector<std::string> out;
    if (!parseLdt(bytes, lines))
        return out;
    for (const auto& l : lines)
        if (l.fk == fk)
            out.push_back(l.content);
    return out;
}

} // namespace ql::test
