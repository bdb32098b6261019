// Label printing for the pseudo device "Barcode-Druck": the patient number of a print job, the label tool's
// arguments, the options dialog's choice, and whole print jobs through the headless service with a stand-in tool
// that records its arguments and leaves the log the result check reads.

#include "base/ini.h"
#include "base/text.h"
#include "converters/label_print.h"
#include "evaluation/label_job.h"
#include "platform/process.h"
#include "program/headless.h"
#include "support/headless_run.h"
#include "support/stage_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ql::test {
namespace {

namespace cl = conv::label;
namespace fs = std::filesystem;

// One patient number case: the job lines, the number taken from them, and the padded content of
// the number file.
struct NumberCase {
    std::vector<std::string> lines;
    std::string number;
    std::string fileContent;
};

TEST(LabelPrintJob, PatientNumberFromTheJobLines) {
    // Only lines led by 0143000 or 0143600 carry a number; what follows the seven-character lead
    // is trimmed, cut at a hyphen and padded with zeros to eight characters, and longer numbers
    // are kept whole.
    const NumberCase cases[] = {
        {{"01380006310", "0143000123456-789"}, "123456", "00123456"},
        {{"0143600AB12"}, "AB12", "0000AB12"},
        {{"01380006310", "0143000  77  "}, "77", "00000077"},
        // The last patient number line wins.
        {{"0143000111", "0143600222"}, "222", "00000222"},
        {{"01380006310", "0133101Muster"}, "", "00000000"},
        {{"0143000123456789"}, "123456789", "123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        EXPECT_EQ(cl::patientNumber(c.lines), c.number);
        EXPECT_EQ(cl::paddedPatientNumber(c.number), c.fileContent);
    }
}

TEST(LabelPrintJob, CountOutsideOneToNinetyNineCountsAsOne) {
    // The stored text is trimmed first, so " 99 " gives 99; zero, 100, non-numeric and empty
    // values all give one label.
    for (auto [stored, count] : {std::pair{"1", 1}, {"2", 2}, {" 99 ", 99}, {"0", 1}, {"100", 1}, {"zwei", 1}, {"", 1}})
        EXPECT_EQ(cl::labelCount(stored), count) << stored;
}

// The converter appends header, patient, order, result and terminator records after the received
// lines. The result value is the label count, and both timestamps are the packet time rewritten as
// 14 digits.
TEST(LabelPrintJob, RecordSetDocumentsTheJob) {
    conv::ConvertInput input;
    input.packetTime = "13.05.2024 10:11:12";
    input.labelCount = "3";
    const conv::Lines received{"01380006310", "0143000123456-789"};
    auto result = cl::convertLabelPrint(received, input);
    EXPECT_EQ(result.lines,
              (conv::Lines{"01380006310", "0143000123456-789", "H|\\^&|||Barcode-Druck^^|||||||||20240513101112",
                           "P|1||123456", "O|1||sample #^auto",
                           "R|1|^^^Barcode-Druck|3|Etiketten||||F|||20240513101112", "L|1|N"}));
    // A job evaluated again already begins with its header and stays as it is.
    const conv::Lines documented(result.lines.begin() + 2, result.lines.end());
    // Conversion leaves a job alone when it already starts with its header, so evaluating it again
    // adds no second record set.
    EXPECT_EQ(cl::convertLabelPrint(documented, input).lines, documented);
}

TEST(LabelPrintJob, ToolArguments) {
    struct Case {
        cl::ToolOptions options;
        std::vector<std::string> args;
    };
    // -p, -c, -t and -d appear only when their option is set; -t is left out for both 0 and empty.
    // The roll chooses the size letter after -s.
    const Case cases[] = {
        {{"P-ID.txt", 1, "", false, "QL-800", "DK-11221", "0", ""},
         {"-f", "P-ID.txt", "-a", "1", "-m", "QL-800", "-s", "S"}},
        {{"P-ID.txt", 2, "c0de", true, "QL-560", "DK-11204", "7", "QL_560"},
         {"-f", "P-ID.txt", "-a", "2", "-p", "c0de", "-c", "-m", "QL-560", "-s", "M", "-t", "7", "-d", "QL_560"}},
        {{"n.txt", 5, "", false, "QL-820NWB", "DK-11209", "", ""},
         {"-f", "n.txt", "-a", "5", "-m", "QL-820NWB", "-s", "L"}},
        // An unknown roll has no size letter.
        {{"n.txt", 1, "", false, "QL-800", "DK-99999", "0", ""}, {"-f", "n.txt", "-a", "1", "-m", "QL-800"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cl::toolArguments(c.options), c.args);
}

// A scripted UI that also answers the label print options dialog.
class LabelUi : public ScriptedUi {
public:
    // Counts how often the dialog appeared, keeps the choice it was shown, and hands back the
    // scripted answer.
    int dialogs = 0;
    LabelPrintChoice shown;
    LabelPrintChoice answer{4, true, true};
    bool labelPrintOptions(LabelPrintChoice& choice) override {
        ++dialogs;
        shown = choice;
        choice = answer;
        // Accepting the dialog is what lets the answer be stored and used.
        return true;
    }
};

struct DialogEnv {
    TempDir dir;
    Settings settings{dir / "Quenlark.ini", dir.path()};
    LabelUi ui;
    FakeClock clock;
    RunningState run;
    eval::Env env{settings, ui, clock, run};
    DialogEnv() {
        run.paths.dataDir = dir.path();
        // With no tool in the program directory, every job in this environment fails to start the
        // tool.
        run.paths.programDir = dir / "prog"; // no tool there
    }
};

TEST(LabelPrintJob, OptionsDialogChoiceIsStoredAndUsed) {
    DialogEnv e;
    e.settings.set(Key::BcAnzahl, "2");
    // A stale log must be removed before the run, or the result check could read it as this job's
    // outcome.
    e.dir.write("LOG", "success!\r\n"); // left over from an earlier job
    eval::CycleState state;
    state.lines = {"0143000123456-789"};
    conv::ConvertInput input;
    // The dialog is shown because the fixed-settings flag is not yet set; it offers the stored
    // count of 2 and the answer of 4 is written back to settings and input.
    eval::label::startPrintJob(state, e.env, input);
    EXPECT_EQ(e.ui.dialogs, 1);
    EXPECT_EQ(e.ui.shown.count, 2);
    EXPECT_FALSE(e.ui.shown.cutEach);
    EXPECT_EQ(e.settings.text(Key::BcAnzahl), "4");
    EXPECT_EQ(e.settings.text(Key::BcEinzelSchneiden), "1");
    EXPECT_EQ(e.settings.text(Key::BcEinstellungFest), "1");
    EXPECT_EQ(input.labelCount, "4");
    EXPECT_FALSE(e.dir.exists("LOG"));
    // The number file is written before the tool is looked for, padded to eight digits and ending
    // in CR LF.
    EXPECT_EQ(e.dir.read("P-ID.txt"), "00123456\r\n");
    // The tool is missing: said, and remembered as the job's failure.
    const std::string missing = (e.dir / "prog" / "quenlark-label").string() + " fehlt !";
    EXPECT_EQ(state.labelToolFailure, missing);
    ASSERT_EQ(e.ui.messages.size(), 1u);
    EXPECT_EQ(e.ui.messages[0].text, missing + "\r\nPr\xFC"
                                               "fen Sie die Installation !");

    // Now fixed: no dialog.
    eval::label::startPrintJob(state, e.env, input);
    // The first call stored the fixed-settings flag, so the dialog count stays at one.
    EXPECT_EQ(e.ui.dialogs, 1);
}

TEST(LabelPrintJob, NumberFileStaysWhileTheToolRuns) {
    DialogEnv e;
    e.settings.set(Key::BcDateiname, "../nummer.txt"); // only the file name counts
    // Only the file name of the setting is used, so the relative directory part is dropped.
    EXPECT_EQ(eval::label::numberFileName(e.settings), "nummer.txt");
    auto pid = platform::startProcess("/bin/sleep", {"30"}, e.dir.path());
    ASSERT_TRUE(pid);
    e.run.labelToolPid = *pid;
    // The name is compared without regard to case while the recorded tool process is running.
    EXPECT_TRUE(eval::label::inUseByLabelTool("NUMMER.TXT", e.env));
    EXPECT_FALSE(eval::label::inUseByLabelTool("other.txt", e.env));
    platform::requestTermination(*pid);
    // Polls for up to five seconds; inUseByLabelTool itself clears labelToolPid once the process
    // has ended, which is what ends the loop.
    for (int i = 0; i < 500 && e.run.labelToolPid != 0; ++i) {
        eval::label::inUseByLabelTool("nummer.txt", e.env);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(eval::label::inUseByLabelTool("nummer.txt", e.env));
    EXPECT_EQ(e.run.labelToolPid, 0);
}

// Whole print jobs: `quenlark --headless --once` on a data directory with a job packet; the stand-in tool beside the
// program records its arguments and the patient number file, and writes the log it is told to.
class PrintJobRun : public HeadlessDataDir {
protected:
    void SetUp() override {
        prepare("");
        // Sets up the label print pseudo device with BDT sending only, into numbered export files.
        tmp.write("data/Quenlark.ini", "[geraet]\ncount=89\ncom1=Barcode-Druck\n[settings]\nBDT1=1\n[bdt]\n"
                                       "BDTnurSenden=1\n[dir]\nBDTSenden=" +
                                           (data() / "export/PVS.*").string() + "\n");
        tmp.write("data/X0100001.rd1", "01380006310\r\n0143000123456-789\r\n");
        tmp.write("data/X0100001.tx1", "x");
        // The text file is stamped with the current time just before the run starts.
        fs::last_write_time(data() / "X0100001.tx1", fs::file_time_type::clock::now());
    }
    void setting(std::string_view key, std::string_view value) {
        IniFile ini(data() / "Quenlark.ini");
        ASSERT_TRUE(ini.write("barcode", key, value));
    }
    // The stand-in label tool; `log` is written as "LOG" unless it is nullptr.
    void tool(const char* log, std::string_view name = "prog/quenlark-label") {
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.out\ncp \"$2\" number.out\n";
        if (log)
            script += "printf '" + std::string(log) + "' > LOG\n";
        tmp.write(name, script);
        fs::permissions(tmp / name, fs::perms::owner_all);
    }
    // The five characters from index 11 of now(), matching the time shown in list lines.
    std::string hhmm() const { return now().substr(11, 5); }
    std::string monthlyLog() const { return read("LL202405.log"); }
    std::vector<std::string> args() const { return text::splitLines(read("args.out")); }
};

TEST_F(PrintJobRun, PrintedLabelsAreListedAndLogged) {
    // Spaces around the success text and the CR LF after it still count as success.
    tool("  success!  \\r\\n");
    setting("Anzahl", "2");
    setting("EinzelSchneiden", "1");
    setting("BCTyp", "3");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ(read("number.out"), "00123456\r\n");
    EXPECT_EQ(args(),
              (std::vector<std::string>{"-f", "P-ID.txt", "-a", "2", "-c", "-m", "QL-800", "-s", "S", "-t", "3"}));
    const std::string stage = read("ablage/X0100001.dat");
    EXPECT_NE(stage.find("P|1||123456\r\nO|1||sample #^auto\r\nR|1|^^^Barcode-Druck|2|Etiketten||||F|||"),
              std::string::npos)
        << stage;
    // The list line names the patient number and the count, with the plural for two labels.
    EXPECT_TRUE(saidLine("[list] " + hhmm() + " - 123456 - Barcode-Druck 2 Etiketten")) << stderrText;
    EXPECT_NE(monthlyLog().find(now() + "  Barcode-Druck |" + now() + "|123456|, |" +
                                (data() / "export/PVS.001").string() + " - 2 Etiketten gedruckt\r\n"),
              std::string::npos)
        << monthlyLog();
    EXPECT_TRUE(exists("export/PVS.001"));
    EXPECT_FALSE(exists("LOG"));
    // After a successful print the BDT export exists, the tool's log is gone and the job file has
    // been consumed.
    EXPECT_FALSE(exists("X0100001.rd1"));
}

TEST_F(PrintJobRun, ToolFromTheSettingWithItsAccessCode) {
    tool("success!", "tools/ql");
    // The Programm setting replaces the tool beside the program; the access code goes in after -p
    // and the roll changes the size letter.
    setting("Programm", (tmp / "tools/ql").string());
    setting("Zugangscode", "geheim42");
    setting("Rolle", "DK-11209");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ(args(),
              (std::vector<std::string>{"-f", "P-ID.txt", "-a", "1", "-p", "geheim42", "-m", "QL-800", "-s", "L"}));
    // One label uses the singular in both the list line and the log.
    EXPECT_TRUE(saidLine("[list] " + hhmm() + " - 123456 - Barcode-Druck 1 Etikett"));
    EXPECT_NE(monthlyLog().find(" - 1 Etikett gedruckt\r\n"), std::string::npos);
}

TEST_F(PrintJobRun, FailuresAreListedAndLoggedNotPrinted) {
    struct Case {
        const char* log;
        std::string list;
        std::string logLine;
    };
    // A log with text lists its first line, an empty log and a missing log each have their own
    // message, and a missing log logs a timeout text.
    const Case cases[] = {
        {"Papierende\\r\\nDrucker offline\\r\\n", "Papierende", "Papierende"},
        {"", "QL-LOG ist leer!", "QL-LOG ist leer!"},
        {nullptr, "QL-LOG fehlt", "QL-LOG wurde nicht innerhalb der Sollzeit gefunden! "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // SetUp again because each run consumes the job file; the monthly log is removed so the
        // searches below see only this run.
        SetUp();
        fs::remove(data() / "LL202405.log");
        tool(c.log);
        ASSERT_EQ(run(), app::kExitOk) << stderrText;
        EXPECT_EQ(read("number.out"), "00123456\r\n");
        EXPECT_TRUE(saidLine("[list] " + hhmm() + " - " + c.list)) << stderrText;
        EXPECT_NE(monthlyLog().find(now() + "  " + c.logLine + "\r\n"), std::string::npos) << monthlyLog();
        EXPECT_EQ(monthlyLog().find("gedruckt"), std::string::npos);
        EXPECT_FALSE(exists("LOG"));
        // The stage file is written even when printing failed.
        EXPECT_TRUE(exists("ablage/X0100001.dat"));
    }
}

TEST_F(PrintJobRun, MissingToolIsReported) {
    // No tool is written for this test, so the default path is missing.
    const std::string missing = (tmp / "prog/quenlark-label").string() + " fehlt !";
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(said(missing + " / Pr\xC3\xBC"
                               "fen Sie die Installation !"))
        << stderrText;
    EXPECT_TRUE(saidLine("[list] " + hhmm() + " - " + missing));
    EXPECT_NE(monthlyLog().find(now() + "  " + missing + "\r\n"), std::string::npos) << monthlyLog();
    EXPECT_EQ(monthlyLog().find("gedruckt"), std::string::npos);
    // The job is still staged although the tool never ran.
    EXPECT_TRUE(exists("ablage/X0100001.dat"));
}

TEST_F(PrintJobRun, OwnLabelToolPrintsToPdfWithoutAPrinter) {
    app::Options o = options();
    o.programDir = fs::path(QL_BIN_DIR);
    // The real tool from the build directory is used, and the test is skipped when it has not been
    // built.
    if (!fs::exists(*o.programDir / "quenlark-label"))
        GTEST_SKIP() << "quenlark-label is not built";
    ASSERT_EQ(runWith(o), app::kExitOk) << stderrText;
    EXPECT_TRUE(saidLine("[list] " + hhmm() + " - 123456 - Barcode-Druck 1 Etikett")) << stderrText;
    // With no printer, the tool writes its labels to a PDF named after the number file.
    EXPECT_EQ(read("P-ID.pdf").substr(0, 5), "%PDF-");
    EXPECT_FALSE(exists("LOG"));
}

} // namespace
} // namespace ql::test
