// quenlark-label itself: the label it writes as PDF carries the patient number as a barcode that a reader we did not
// write (zbarimg, on a raster of the page made by pdftoppm) decodes, on a page of the roll's size; failures go into
// its log.

#include "base/text.h"
#include "platform/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace ql::test {
namespace {

namespace fs = std::filesystem;

class LabelTool : public ::testing::Test {
protected:
    // Runs `program` with `args` in the temporary directory; its standard output goes to "stdout.out".
    platform::ProcessResult runIn(const fs::path& program, std::vector<std::string> args) {
        // Each run gets its own runner and a wall clock, with a 30000 ms limit on the run. The
        // working directory is the temporary directory, so relative names such as the PDF, LOG,
        // page.png and codes.out all resolve there.
        platform::PosixProcessRunner runner;
        SystemClock clock;
        return runner.run({program, std::move(args), tmp.path(), std::chrono::milliseconds(30000)}, clock);
    }
    platform::ProcessResult label(std::vector<std::string> args) {
        // The tool comes from the build's binary directory QL_BIN_DIR; each test below skips when
        // it is not there.
        return runIn(fs::path(QL_BIN_DIR) / "quenlark-label", std::move(args));
    }
    // The barcode contents zbarimg finds on page 1 of `pdf`.
    std::string decoded(const std::string& pdf) {
        // When either tool is missing, the hint returned here is compared against the patient
        // number, so the test fails with the install hint shown instead of skipping.
        if (!platform::isExecutableFile("/usr/bin/pdftoppm") || !platform::isExecutableFile("/usr/bin/zbarimg"))
            return "(pdftoppm or zbarimg missing: scripts/setup.sh installs poppler-utils and zbar-tools)";
        // Renders only page 1, at 600 dpi. With -singlefile, pdftoppm writes page.png without a
        // page-number suffix, which is the name zbarimg reads next.
        EXPECT_EQ(runIn("/usr/bin/pdftoppm", {"-r", "600", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, "page"})
                      .exitCode,
                  0);
        // Run through the shell only for the redirect. --raw prints just the decoded data, without
        // the symbology name, and the exit code is ignored. A page with no barcode leaves
        // codes.out empty, and the comparison then fails on the trimmed empty result.
        runIn("/bin/sh", {"-c", "/usr/bin/zbarimg --raw -q page.png > codes.out 2>/dev/null"});
        return text::trim(tmp.read("codes.out"));
    }
    // Width and height of every page of `pdf` in points.
    std::vector<std::pair<double, double>> mediaBoxes(const std::string& pdf) {
        const std::string bytes = tmp.read(pdf);
        std::vector<std::pair<double, double>> boxes;
        // Only MediaBox arrays that start at 0 0 match. Each match counts as one page, so the
        // number of matches is compared with the number of labels asked for.
        const std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])");
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box); it != std::sregex_iterator(); ++it)
            boxes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
        return boxes;
    }
    TempDir tmp;
};

// 72 points per inch over 25.4 mm per inch. The L label's 62 mm gives 62 * 72 / 25.4 = 175.75 pt,
// which the test checks within 1 pt.
constexpr double mmToPt(double mm) {
    return mm * 72.0 / 25.4;
}

TEST_F(LabelTool, PdfLabelCarriesTheNumberAsCode128OnTheRollSize) {
    if (!platform::isExecutableFile(fs::path(QL_BIN_DIR) / "quenlark-label"))
        GTEST_SKIP() << "quenlark-label is not built (needs Qt PrintSupport and libzint)";
    struct Case {
        std::string size;
        double widthMm, heightMm;
    };
    for (const Case& c : {Case{"S", 23, 23}, Case{"M", 54, 17}, Case{"L", 62, 29}}) {
        SCOPED_TRACE(c.size);
        // The number file ends in CR LF, yet the decoded barcode must be the eight characters
        // alone, so the tool has to drop the line ending.
        tmp.write("P-ID.txt", "00123456\r\n");
        // LOG is removed before each case so that the check below reads what this run wrote, not
        // the log of the previous size.
        fs::remove(tmp / "LOG");
        const std::string pdf = "label-" + c.size + ".pdf";
        // -a 3 asks for three labels, which the three MediaBoxes confirm. The size letter must
        // give a page of the Case's width and height.
        auto r = label({"-f", "P-ID.txt", "-a", "3", "-p", "code", "-m", "QL-800", "-s", c.size, "-o", pdf});
        ASSERT_EQ(r.outcome, platform::ProcessOutcome::Exited);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(tmp.read("LOG"), "success!\r\n");
        const auto boxes = mediaBoxes(pdf);
        ASSERT_EQ(boxes.size(), 3u); // one page per label
        for (auto [w, h] : boxes) {
            EXPECT_NEAR(w, mmToPt(c.widthMm), 1.0);
            EXPECT_NEAR(h, mmToPt(c.heightMm), 1.0);
        }
        EXPECT_EQ(decoded(pdf), "00123456");
    }
}

TEST_F(LabelTool, WithoutAPrinterThePdfGoesBesideTheNumberFile) {
    if (!platform::isExecutableFile(fs::path(QL_BIN_DIR) / "quenlark-label"))
        GTEST_SKIP() << "quenlark-label is not built";
    tmp.write("nummer.txt", "0000AB12\r\n");
    // No -o is given, so the PDF is expected beside the number file under the same stem:
    // nummer.txt gives nummer.pdf. This number mixes digits and letters.
    auto r = label({"-f", "nummer.txt", "-a", "1", "-m", "QL-560", "-s", "M", "-t", "20"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(tmp.read("LOG"), "success!\r\n");
    EXPECT_EQ(decoded("nummer.pdf"), "0000AB12");
}

TEST_F(LabelTool, FailuresAreWrittenToTheLog) {
    if (!platform::isExecutableFile(fs::path(QL_BIN_DIR) / "quenlark-label"))
        GTEST_SKIP() << "quenlark-label is not built";
    tmp.write("leer.txt", "\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string log;
    };
    // Each failure exits with code 1 and leaves exactly one CR LF-terminated line in LOG, although
    // LOG is not removed between runs. The -s X and -x cases use the empty number file yet report
    // the size or the option, so those arguments are checked before the number is read.
    const Case cases[] = {
        {{"-f", "fehlt.txt", "-a", "1"}, "Datei fehlt.txt fehlt\r\n"},
        {{"-f", "leer.txt"}, "Keine Patientennummer in leer.txt\r\n"},
        {{"-f", "leer.txt", "-s", "X"}, "Unbekannte Etikettengroesse X\r\n"},
        {{"-f", "leer.txt", "-x"}, "Unbekannte Option -x\r\n"},
        {{"-a", "1"}, "Keine Datei mit der Patientennummer angegeben (-f)\r\n"},
    };
    tmp.write("P-ID.txt", "00123456\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto r = label(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(tmp.read("LOG"), c.log);
    }
    // A print queue that does not exist is reported by its name, again with exit code 1.
    auto r = label({"-f", "P-ID.txt", "-d", "quenlark-no-such-queue"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(tmp.read("LOG"), "Drucker quenlark-no-such-queue nicht gefunden\r\n");
}

} // namespace
} // namespace ql::test
