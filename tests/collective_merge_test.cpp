/*
 * Checks mergeLdt2 purely on byte strings that writeLdt2 produced, with no files or UI involved.
 * The first argument is a previous collective file, or empty for none, and the second is the list
 * of new files. The checks use the ldt_check helpers for field values and consistency.
 */
#include "export/collective.h"

#include "export/ldt2.h"
#include "support/bytes.h"
#include "support/export_packet.h"
#include "support/ldt_check.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::writer;

namespace {

// Builds one LDT file for the patient, with `tests` result lines numbered 1..tests.
std::string ldtFile(const std::string& patientId, int tests) {
    auto m = test::samplePacketModel();
    m.sampleId = patientId;
    std::vector<std::string> results;
    for (int i = 1; i <= tests; ++i)
        results.push_back("R|" + std::to_string(i) + "|T" + std::to_string(i) + "|" + std::to_string(i) + "|mg|");
    return writeLdt2(m, results, test::sampleOptions(), test::sampleContext()).bytes;
}

} // namespace

// The merge alone, without files: bytes in, bytes out.
TEST(CollectiveMerge, TwoFilesGiveHeaderOfTheFirstBothRecordsAndOneTrailer) {
    const std::string a = ldtFile("111", 1), b = ldtFile("222", 3);
    ASSERT_TRUE(isLdt2File(a));
    // With no previous file, the first file supplies the header and one trailer closes the merged
    // records.
    const std::string merged = mergeLdt2("", {a, b});
    EXPECT_TRUE(test::ldt2Consistent(merged, 4));
    EXPECT_EQ((std::vector<std::string>{"8220", "8204", "8204", "8221"}), test::fieldValues(merged, "8000"));
    // The 9202 field must equal the byte size of the merged result.
    EXPECT_EQ(merged.size(), std::stoul(test::fieldValues(merged, "9202").at(0)));
    EXPECT_EQ((std::vector<std::string>{"111", "222"}), test::fieldValues(merged, "8405"));
}

TEST(CollectiveMerge, SingleFileStaysAsItIsAndAPreviousFileIsContinued) {
    const std::string a = ldtFile("111", 2), c = ldtFile("333", 1);
    // A single file with no previous file comes back byte for byte.
    EXPECT_BYTES_EQ(a, mergeLdt2("", {a}));
    // A non-empty first argument is continued: its patient comes before the new file's patient.
    const std::string merged = mergeLdt2(a, {c});
    EXPECT_TRUE(test::ldt2Consistent(merged, 4));
    EXPECT_EQ((std::vector<std::string>{"111", "333"}), test::fieldValues(merged, "8405"));
}
