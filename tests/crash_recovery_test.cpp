// Packets cut off at every single file operation: the headless run is stopped (in a forked child, as a kill would stop
// it) just before its Nth visible file operation, for every N up to the last, and then started again normally. Every
// patient's results must reach the practice software exactly once, nothing may be left in the data directory (no
// packet, journal, part list or temporary file), and the restart must not pause.

#include "base/ini.h"
#include "base/text.h"
#include "platform/fs.h"
#include "program/headless.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStopped = 86;   // the child stopped at its Nth file operation
constexpr int kCompleted = 87; // the child ran to its end before that

long g_stopAt = 0;
std::atomic<long> g_operations{0};

void stopAtNthOperation(std::string_view, const fs::path&) {
    if (++g_operations == g_stopAt)
        ::_exit(kStopped);
}

const char* const kHeader = "H|\\^&|||DCA2000^1|||||||P|1|20240513101112";

// One packet of the patients `names`, numbered from `first` on (patient number 47<n>, sample 1234<n>).
std::string patientRecords(const std::vector<std::string>& names, int first = 1) {
    std::string packet = std::string(kHeader) + "\r\n";
    int n = first - 1;
    for (const auto& name : names) {
        ++n;
        packet += "P|" + std::to_string(n) + "||47" + std::to_string(n) + "||" + name + "^Max||19700101|M\r\n";
        packet += "O|1||1234" + std::to_string(n) + "|^^^HBA1C\r\n";
        packet += "R|1|^^^HBA1C|6." + std::to_string(n) + "|%|4.0;6.0|H||F||Anna|20240513101000\r\n";
    }
    return packet + "L|1|N\r\n";
}

// The values of `field` in the record lines of the files of `dir`, counted.
std::map<std::string, int> valuesIn(const fs::path& dir, std::string_view field) {
    std::map<std::string, int> names;
    for (const auto& file : platform::regularFiles(dir))
        for (const auto& line : text::splitLines(platform::readFile(file).value_or("")))
            if (line.size() > 7 && line.substr(3, 4) == field)
                ++names[line.substr(7)];
    return names;
}

// The sample identifiers of the XML files of `dir`, counted.
std::map<std::string, int> xmlSamplesIn(const fs::path& dir) {
    std::map<std::string, int> samples;
    constexpr std::string_view open = "<SampleID>";
    for (const auto& file : platform::regularFiles(dir))
        for (const auto& line : text::splitLines(platform::readFile(file).value_or("")))
            if (line.starts_with(open) && line.find('<', open.size()) != std::string::npos)
                ++samples[line.substr(open.size(), line.find('<', open.size()) - open.size())];
    return samples;
}

struct Variant {
    const char* name;
    std::vector<std::string> patients;
    bool bdt;                   // a BDT send-only job beside the LDT job
    bool onePacketEach = false; // a packet per patient (a backlog the service delivers as one group)
    bool xml = false;           // an XML job beside the LDT job
    std::size_t group = 64;     // packets delivered together
};

class CrashRecovery : public HeadlessDataDir, public ::testing::WithParamInterface<Variant> {
public:
    // Hundreds of short runs: on a memory file system when there is one (the test stops processes, never the
    // machine, so a disk would add nothing but time).
    static void SetUpTestSuite() {
        const char* old = std::getenv("TMPDIR");
        s_oldTmpDir = old ? std::optional<std::string>(old) : std::nullopt;
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    static void TearDownTestSuite() {
        if (s_oldTmpDir)
            ::setenv("TMPDIR", s_oldTmpDir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

protected:
    static inline std::optional<std::string> s_oldTmpDir;

    fs::path ldtDir() const { return data() / "export/ldt"; }
    fs::path bdtDir() const { return data() / "bdt"; }
    fs::path xmlDir() const { return data() / "export/XML"; }

    void prepareVariant(const Variant& v) {
        fs::remove_all(data());
        prepare("ldt2_packet");
        if (v.onePacketEach) {
            for (int n = 1; n <= static_cast<int>(v.patients.size()); ++n) {
                const std::string base = "data/X010000" + std::to_string(n);
                tmp.write(base + ".rd1", patientRecords({v.patients[static_cast<std::size_t>(n - 1)]}, n));
                tmp.write(base + ".tx1", "\x02raw\x03\r\n");
            }
        } else {
            tmp.write("data/X0100001.rd1", patientRecords(v.patients));
        }
        if (v.xml) {
            IniFile ini(data() / "Quenlark.ini");
            ASSERT_TRUE(ini.write("settings", "Orvel", "1"));
        }
        if (v.bdt) {
            IniFile ini(data() / "Quenlark.ini");
            ASSERT_TRUE(ini.write("settings", "BDT1", "1"));
            ASSERT_TRUE(ini.write("bdt", "BDTnurSenden", "1"));
            ASSERT_TRUE(ini.write("dir", "BDTSenden", (bdtDir() / "IN.*").string()));
        }
    }

    // Runs the program in a child that stops before its `n`th file operation; true when it stopped there.
    app::Options variantOptions(const Variant& v) const {
        app::Options o = options();
        o.deliveryGroup = v.group;
        return o;
    }

    bool runStoppingAt(const Variant& v, long n) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            g_stopAt = n;
            g_operations = 0;
            platform::setFileOperationHook(&stopAtNthOperation);
            runWith(variantOptions(v));
            ::_exit(kCompleted);
        }
        int status = 0;
        EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status));
        return WIFEXITED(status) && WEXITSTATUS(status) == kStopped;
    }

    // What a finished run leaves: each patient exported once per job (the sample identifier in the LDT files, the
    // patient number in the BDT files), nothing of the packet in the data directory.
    void expectDeliveredOnce(const Variant& v) {
        std::map<std::string, int> samples;
        std::map<std::string, int> patients;
        for (std::size_t n = 1; n <= v.patients.size(); ++n) {
            samples["1234" + std::to_string(n)] = 1;
            patients["47" + std::to_string(n)] = 1;
        }
        EXPECT_EQ(samples, valuesIn(ldtDir(), "8311"));
        if (v.bdt) {
            EXPECT_EQ(patients, valuesIn(bdtDir(), "3600"));
        }
        if (v.xml) {
            EXPECT_EQ(samples, xmlSamplesIn(xmlDir()));
        }
        for (const auto& dir : {data(), ldtDir(), bdtDir(), xmlDir()})
            for (const auto& file : platform::regularFiles(dir)) {
                const std::string name = file.filename().string();
                EXPECT_FALSE(text::iendsWith(name, ".part")) << name;
                if (dir == data()) {
                    EXPECT_FALSE(text::istartsWith(name, "X01") || name == "Split.lst") << name;
                }
            }
        for (const char* dir : {"error", "notest"})
            EXPECT_TRUE(platform::regularFiles(data() / dir).empty()) << dir;
        // The monthly log tells of each patient's LDT export once: its line is recorded with the export, so that a
        // run cut off between the export's name and the line still writes it at the next start.
        EXPECT_EQ(patients, ldtLogLinesPerPatient());
    }

    // The patient numbers of the monthly logs' lines of LDT exports, counted.
    std::map<std::string, int> ldtLogLinesPerPatient() const {
        std::map<std::string, int> counted;
        for (const auto& file : platform::regularFiles(data()))
            if (text::istartsWith(file.filename().string(), "LL") && text::iendsWith(file.filename().string(), ".log"))
                for (const auto& line : text::splitLines(platform::readFile(file).value_or("")))
                    if (text::iendsWith(line, " LDT bereitgestellt")) {
                        // "<time>  <device>|<packet time>|<patient number>|<name>|<file> - n Tests > ..."
                        const std::size_t a = line.find('|');
                        const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
                        const std::size_t c = b == std::string::npos ? b : line.find('|', b + 1);
                        if (c != std::string::npos)
                            ++counted[line.substr(b + 1, c - b - 1)];
                    }
        return counted;
    }
};

TEST_P(CrashRecovery, EveryResultIsExportedOnceWhereverTheRunIsCut) {
    const Variant& v = GetParam();
    // The uncut run, for its count of disk syncs.
    prepareVariant(v);
    const auto syncsBefore = platform::syncCount();
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    const auto syncs = platform::syncCount() - syncsBefore;
    expectDeliveredOnce(v);
    std::cout << v.name << ": " << syncs << " disk syncs for the run\n";
    if (v.onePacketEach) {
        // The backlog's exports go out as one group: fewer syncs than the three each export alone would take.
        EXPECT_LT(syncs, 3 * v.patients.size() * (v.xml ? 2 : 1));
    }

    // A stopped process loses nothing that was written: the syncs are only counted from here on.
    platform::setSyncsSkipped(true);
    long n = 1;
    for (; n < 1000; ++n) {
        SCOPED_TRACE("stopped before file operation " + std::to_string(n));
        prepareVariant(v);
        if (!runStoppingAt(v, n))
            break;
        // The restart finishes the packet without a pause.
        ASSERT_EQ(run(), app::kExitOk) << stderrText;
        expectDeliveredOnce(v);
        if (HasFailure())
            break;
    }
    platform::setSyncsSkipped(false);
    EXPECT_GT(n, 10);
    std::cout << v.name << ": cut at each of " << n - 1 << " file operations\n";
}

INSTANTIATE_TEST_SUITE_P(
    Packets, CrashRecovery,
    ::testing::Values(
        Variant{"OnePatientLdtAndBdt", {"Eins"}, true}, Variant{"TwoPatientsLdtAndBdt", {"Eins", "Zwei"}, true},
        Variant{"ThreePacketsLdtAndXml", {"Eins", "Zwei", "Drei"}, false, true, true},
        // A group's files are removed while the next group is evaluated.
        Variant{"FivePacketsInGroupsOfTwo", {"Eins", "Zwei", "Drei", "Vier", "Fuenf"}, false, true, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// What the start finds of a run that was cut off, set up by hand.
class StartAfterCrash : public HeadlessDataDir {
protected:
    fs::path ldtDir() const { return data() / "export/ldt"; }
};

TEST_F(StartAfterCrash, StagedExportIsPublishedAndThePacketIsNotEvaluatedAgain) {
    prepare("ldt2_packet");
    // Cut off between recording the export and renaming it: the temporary file is there, the export is not.
    const fs::path target = ldtDir() / "X0100001.LDT";
    const fs::path staged = ldtDir() / "X0100001.LDT.99999999_1_2.part";
    tmp.write("data/export/ldt/X0100001.LDT.99999999_1_2.part", "the export\r\n");
    tmp.write("data/X0100001.jobs", "LDT\t" + staged.string() + "\t" + target.string() + "\r\ndone\r\n");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ("the export\r\n", read("export/ldt/X0100001.LDT"));
    EXPECT_EQ(1u, platform::regularFiles(ldtDir()).size());
    for (const char* name : {"X0100001.rd1", "X0100001.tx1", "X0100001.jobs"})
        EXPECT_FALSE(exists(name)) << name;
}

TEST_F(StartAfterCrash, PublishedExportIsNotWrittenAgainWhenThePracticeSoftwareTookIt) {
    prepare("ldt2_packet");
    // The export was renamed and already imported (gone); the packet files are still there.
    tmp.write("data/X0100001.jobs", "LDT\t" + (ldtDir() / "X0100001.LDT.99999999_1_2.part").string() + "\t" +
                                        (ldtDir() / "X0100001.LDT").string() + "\r\n");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(platform::regularFiles(ldtDir()).empty());
    for (const char* name : {"X0100001.rd1", "X0100001.tx1", "X0100001.jobs"})
        EXPECT_FALSE(exists(name)) << name;
}

TEST_F(StartAfterCrash, AGroupsEntryIsFinishedButThePacketsOwnNewerJournalOutranksIt) {
    prepare("ldt2_packet");
    // A group of two cut off after its journal got its name. X0100002's export is staged; X0100001's export could
    // not be renamed, so its own journal took the export back (not done) before the cut.
    tmp.write("data/X0100002.rd1", read("X0100001.rd1"));
    tmp.write("data/X0100002.tx1", read("X0100001.tx1"));
    const auto staged = [&](const std::string& base) { return ldtDir() / (base + ".LDT.99999999_1_2.part"); };
    tmp.write("data/export/ldt/X0100001.LDT.99999999_1_2.part", "never published\r\n");
    tmp.write("data/export/ldt/X0100002.LDT.99999999_1_2.part", "the second export\r\n");
    std::string group;
    for (const std::string base : {"X0100001", "X0100002"})
        group += "packet\t" + base + "\t2\r\nLDT\t" + staged(base).string() + "\t" +
                 (ldtDir() / (base + ".LDT")).string() + "\r\ndone\r\n";
    tmp.write("data/X0100001.group", group);
    tmp.write("data/X0100001.jobs", "");

    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ("the second export\r\n", read("export/ldt/X0100002.LDT"));
    // The first packet is evaluated again: its real export, not the abandoned temporary file.
    EXPECT_NE(read("export/ldt/X0100001.LDT").find("8311"), std::string::npos);
    EXPECT_EQ(2u, platform::regularFiles(ldtDir()).size());
    for (const char* name : {"X0100001.rd1", "X0100001.tx1", "X0100001.jobs", "X0100001.group", "X0100002.rd1",
                             "X0100002.tx1", "X0100002.jobs"})
        EXPECT_FALSE(exists(name)) << name;
}

// Makes the exclusive creation of the second packet's staged export fail: a file is put in its place just before.
std::atomic<int> g_blocked{0};
void blockSecondExport(std::string_view op, const fs::path& path) {
    const std::string name = path.filename().string();
    if (op == "create" && name.starts_with("X0100002.LDT.") && name.ends_with(".part")) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f != nullptr)
            std::fclose(f);
        ++g_blocked;
    }
}

// A group in which one packet's export cannot be written (its file is written while later packets are evaluated):
// the packets before it are delivered, it and every later one stay with nothing of theirs staged, and processing
// pauses with the file's name. The next run delivers the rest, each patient once.
TEST_F(StartAfterCrash, AnExportThatCannotBeWrittenKeepsItsPacketAndTheLaterOnesOfTheGroup) {
    prepare("ldt2_packet");
    const std::vector<std::string> names{"Eins", "Zwei", "Drei", "Vier"};
    for (int n = 1; n <= 4; ++n) {
        const std::string base = "data/X010000" + std::to_string(n);
        tmp.write(base + ".rd1", patientRecords({names[static_cast<std::size_t>(n - 1)]}, n));
        tmp.write(base + ".tx1", "\x02raw\x03\r\n");
    }
    g_blocked = 0;
    platform::setFileOperationHook(&blockSecondExport);
    const int status = run();
    platform::setFileOperationHook(nullptr);
    ASSERT_EQ(g_blocked.load(), 1);
    EXPECT_EQ(status, app::kExitPaused) << stderrText;
    EXPECT_TRUE(said((ldtDir() / "X0100002.LDT").string())) << stderrText;
    EXPECT_EQ((std::map<std::string, int>{{"12341", 1}}), valuesIn(ldtDir(), "8311"));
    EXPECT_FALSE(exists("X0100001.rd1"));
    for (int n = 2; n <= 4; ++n)
        for (const char* ext : {".rd1", ".tx1"}) {
            const std::string name = "X010000" + std::to_string(n) + ext;
            EXPECT_TRUE(exists(name)) << name;
        }
    // Nothing is left of the staged exports (the temporary name is this run's own), and no journal.
    for (const auto& dir : {data(), ldtDir()})
        for (const auto& file : platform::regularFiles(dir)) {
            const std::string name = file.filename().string();
            EXPECT_FALSE(text::iendsWith(name, ".part") || text::iendsWith(name, ".jobs") ||
                         text::iendsWith(name, ".group"))
                << name;
        }

    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ((std::map<std::string, int>{{"12341", 1}, {"12342", 1}, {"12343", 1}, {"12344", 1}}),
              valuesIn(ldtDir(), "8311"));
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(exists("X010000" + std::to_string(n) + ".rd1"));
}

TEST_F(StartAfterCrash, DataFileFollowsItsReferenceIntoTheErrorDirectory) {
    prepare("ldt2_packet");
    // Cut off in the error exit after the reference file moved.
    fs::create_directories(data() / "error");
    fs::rename(data() / "X0100001.tx1", data() / "error/X0100001.tx1");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_TRUE(platform::regularFiles(ldtDir()).empty());
}

} // namespace
} // namespace ql::test
