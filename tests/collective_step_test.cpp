/*
 * Drives writeCollective on a temporary export tree with a scripted UI that supplies canned
 * answers and records messages, list entries and labels. The step gathers the LDT files of ldtDir,
 * merges them into targetPath, moves the sources and a timestamped copy of the result into
 * archiveDir, and reports through the UI and a log callback. Cumulative mode continues an existing
 * target after keeping it as an OLD-prefixed copy. A claim record (Sammel.jobs) with .sammel files
 * lets an interrupted run be finished by the next one.
 */
#include "evaluation/collective_step.h"

#include "base/codepage.h"
#include "base/text.h"
#include "export/collective.h"
#include "export/ldt2.h"
#include "support/bytes.h"
#include "support/export_packet.h"
#include "support/ldt_check.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;
using namespace ql::writer;
using namespace ql::literals;

namespace {

std::string ldtFile(const std::string& patientId, int tests) {
    auto m = test::samplePacketModel();
    m.sampleId = patientId;
    std::vector<std::string> results;
    for (int i = 1; i <= tests; ++i)
        results.push_back("R|" + std::to_string(i) + "|T" + std::to_string(i) + "|" + std::to_string(i) + "|mg|");
    return writeLdt2(m, results, test::sampleOptions(), test::sampleContext()).bytes;
}

struct Fixture {
    test::TempDir dir;
    test::ScriptedUi ui;
    // Each entry is the log text and whether the step wants it stamped with date and time; the
    // continuation line is not.
    std::vector<std::pair<std::string, bool>> log; // text, after the date and time
    CollectiveSetup setup;
    Fixture() {
        setup.ldtDir = dir / "export/ldt";
        setup.targetPath = dir / "export/SD/Sammeldat.LDT";
        setup.archiveDir = dir / "ablage";
        setup.enabled = true;
        std::filesystem::create_directories(setup.ldtDir);
    }
    // The fixed time makes the archive name 20240513101530_Sammeldat.LDT and the list entry
    // "10:15" predictable.
    CollectiveOutcome run() {
        return writeCollective(setup, ui, DateTime{2024, 5, 13, 10, 15, 30},
                               [&](const std::string& text, bool stamped) { log.emplace_back(text, stamped); });
    }
};

} // namespace

TEST(Collective, TwoFilesMergeIntoOneConsistentFile) {
    Fixture f;
    const std::string a = ldtFile("111", 1), b = ldtFile("222", 3);
    f.dir.write("export/ldt/X0100001.LDT", a);
    // The lower-case .ldt extension is collected as well, so the extension is matched regardless
    // of case.
    f.dir.write("export/ldt/X0100002.ldt", b);
    // kAnswerLeft confirms the question about reading the earlier data in; without it the step
    // would stop, as AnsweredNoLeavesEverything shows.
    f.ui.answers = {kAnswerLeft};
    auto outcome = f.run();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(2, outcome.files);
    const std::string merged = f.dir.read("export/SD/Sammeldat.LDT");
    EXPECT_TRUE(test::ldt2Consistent(merged, 4));
    // Header of the first file, both result records, one new trailer whose total is the file size.
    EXPECT_EQ((std::vector<std::string>{"8220", "8204", "8204", "8221"}), test::fieldValues(merged, "8000"));
    EXPECT_EQ(merged.size(), std::stoul(test::fieldValues(merged, "9202").at(0)));
    // 9202 = first file's total + the second file's result record length.
    const auto bRecord = std::stoul(test::fieldValues(b, "8100").at(1));
    // The merged size is the first file whole plus only the result record of the second; the
    // second file's header and trailer are dropped.
    EXPECT_EQ(a.size() + bRecord, merged.size());
    EXPECT_FALSE(f.dir.exists("export/ldt/X0100001.LDT"));
    EXPECT_FALSE(f.dir.exists("export/ldt/X0100002.ldt"));
    // The sources are moved into the archive directory under their own names and unchanged.
    EXPECT_EQ(a, f.dir.read("ablage/X0100001.LDT"));
    EXPECT_EQ(b, f.dir.read("ablage/X0100002.ldt"));
    EXPECT_EQ(merged, f.dir.read("ablage/20240513101530_Sammeldat.LDT"));
    EXPECT_EQ((std::vector<std::string>{"Haben Sie die zuletzt bereitgestellten Daten in Ihre "
                                        "Praxisverwaltungssoftware eingelesen?"}),
              f.ui.texts());
    EXPECT_EQ((std::vector<std::string>{"10:15 - Sammeldat.LDT erzeugt - 2 x LDT"}), f.ui.list);
    using Log = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(
        (Log{{"Sammeldatei bereitgestellt (" + f.setup.targetPath.string() + " mit 2 LDT-Dateien)", true},
             {std::string(21, ' ') + "und gesichert (" + (f.dir / "ablage/20240513101530_Sammeldat.LDT").string() + ")",
              false}}),
        f.log);
    EXPECT_EQ("Sammeldatei LDT erzeugen", f.ui.labels[kCollectiveLabel]);
}

TEST(Collective, SingleFileTakenOverUnchanged) {
    Fixture f;
    const std::string a = ldtFile("111", 2);
    f.dir.write("export/ldt/X0100001.LDT", a);
    // In cumulative mode no question is asked, which is why messages stays empty here.
    f.setup.cumulative = true;
    EXPECT_EQ(1, f.run().files);
    EXPECT_BYTES_EQ(a, f.dir.read("export/SD/Sammeldat.LDT"));
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(Collective, CumulativeContinuesAndKeepsOldCopy) {
    Fixture f;
    const std::string old = ldtFile("111", 1), c = ldtFile("333", 2);
    f.dir.write("export/SD/Sammeldat.LDT", old);
    f.dir.write("export/ldt/X0100003.LDT", c);
    f.setup.cumulative = true;
    EXPECT_EQ(1, f.run().files);
    // The previous collective file is kept under an OLD prefix before it is continued.
    EXPECT_EQ(old, f.dir.read("export/SD/OLDSammeldat.LDT"));
    const std::string merged = f.dir.read("export/SD/Sammeldat.LDT");
    EXPECT_TRUE(test::ldt2Consistent(merged, 4));
    EXPECT_EQ((std::vector<std::string>{"8220", "8204", "8204", "8221"}), test::fieldValues(merged, "8000"));
    EXPECT_EQ(merged.size(), std::stoul(test::fieldValues(merged, "9202").at(0)));
    EXPECT_EQ((std::vector<std::string>{"111", "333"}), test::fieldValues(merged, "8405"));
}

// A run killed between claiming the files and cleaning up leaves its record; the next run finishes from it, so that
// every file reaches the collective file exactly once.
TEST(Collective, InterruptedRunIsFinishedFromItsRecord) {
    struct Case {
        const char* record;
        bool alreadyMerged;
    };
    // The record lists the claimed files, and "written" marks a merge that already reached the
    // target. Without it, the claimed file is merged again.
    for (const Case& c : {Case{"claim\tX0100001.LDT\n", false}, Case{"claim\tX0100001.LDT\nwritten\n", true}}) {
        SCOPED_TRACE(c.record);
        Fixture f;
        const std::string a = ldtFile("111", 1), b = ldtFile("222", 2);
        // With "written" the target already contains the claimed file, so only X0100002 is counted
        // and patient 111 still appears once.
        if (c.alreadyMerged)
            f.dir.write("export/SD/Sammeldat.LDT", a);
        // The .sammel suffix marks a file that the interrupted run had already claimed.
        f.dir.write("export/ldt/X0100001.LDT.sammel", a);
        f.dir.write("export/ldt/Sammel.jobs", c.record);
        f.dir.write("export/ldt/X0100002.LDT", b);
        f.setup.cumulative = true;
        const auto outcome = f.run();
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(c.alreadyMerged ? 1 : 2, outcome.files);
        const std::string merged = f.dir.read("export/SD/Sammeldat.LDT");
        EXPECT_EQ((std::vector<std::string>{"111", "222"}), test::fieldValues(merged, "8405"));
        EXPECT_TRUE(test::ldt2Consistent(merged, 4));
        EXPECT_EQ(a, f.dir.read("ablage/X0100001.LDT"));
        // The next run archives the claimed file and removes both it and the record.
        EXPECT_FALSE(f.dir.exists("export/ldt/X0100001.LDT.sammel"));
        EXPECT_FALSE(f.dir.exists("export/ldt/X0100001.LDT"));
        EXPECT_FALSE(f.dir.exists("export/ldt/Sammel.jobs"));
    }
}

TEST(Collective, Ldt3FilesStayInPlace) {
    Fixture f;
    // This file's content marks it as not LDT2, so the step neither merges it nor moves it.
    f.dir.write("export/ldt/Z01X0100009.LDT", "01380008220\r\n01380008205\r\n");
    auto outcome = f.run();
    EXPECT_EQ(0, outcome.files);
    EXPECT_TRUE(f.dir.exists("export/ldt/Z01X0100009.LDT"));
    EXPECT_FALSE(f.dir.exists("export/SD/Sammeldat.LDT"));
}

TEST(Collective, NoFilesMessageAndLog) {
    Fixture f;
    f.run();
    EXPECT_EQ((std::vector<std::string>{"Es existieren keine LDT-Dateien im Pfad: \"" + f.setup.ldtDir.string() +
                                        "/\", welche zusammengefasst werden k\xF6nnten!"}),
              f.ui.texts());
    // With nothing to merge, the log line is not stamped and no target is created.
    EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{"  Start Sammeldatei ohne LDT-Datei!", false}}), f.log);
    EXPECT_FALSE(f.dir.exists("export/SD/Sammeldat.LDT"));
}

TEST(Collective, SwitchedOffShowsExplanation) {
    Fixture f;
    // When the step is switched off, it only shows its explanation and leaves the files in place.
    f.setup.enabled = false;
    f.dir.write("export/ldt/X0100001.LDT", ldtFile("1", 1));
    f.run();
    ASSERT_EQ(1u, f.ui.messages.size());
    EXPECT_EQ(0u, f.ui.messages[0].text.rfind("Diese Funktion fasst die bisher erstellten LDTs", 0));
    EXPECT_TRUE(f.dir.exists("export/ldt/X0100001.LDT"));
}

TEST(Collective, AnsweredNoLeavesEverything) {
    Fixture f;
    f.dir.write("export/ldt/X0100001.LDT", ldtFile("1", 1));
    // kAnswerRight declines the question, so nothing is merged or moved.
    f.ui.answers = {kAnswerRight};
    f.run();
    EXPECT_TRUE(f.dir.exists("export/ldt/X0100001.LDT"));
    EXPECT_FALSE(f.dir.exists("export/SD/Sammeldat.LDT"));
}

TEST(Collective, UnwritableTargetKeepsTheFiles) {
    Fixture f;
    f.dir.write("export/ldt/X0100001.LDT", ldtFile("1", 1));
    // A directory in the place of the target file makes writing fail. outcome.ok is then false and
    // the sources stay where they were.
    f.dir.write("export/SD/Sammeldat.LDT/blocker", "a directory where the file should be");
    f.setup.cumulative = true;
    auto outcome = f.run();
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(f.dir.exists("export/ldt/X0100001.LDT"));
}
