// Whole packets through the headless service: a normalized packet in the data directory becomes an LDT file in the
// export directory, with its list and log lines, and the packet files are gone.

#include "base/codepage.h"
#include "base/ini.h"
#include "base/text.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "program/headless.h"
#include "support/app_fixture.h"
#include "support/headless_run.h"
#include "support/ldt_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

namespace ql::test {
namespace {

using namespace ql::literals;

class ExportRun : public HeadlessDataDir {
protected:
    void setting(std::string_view section, std::string_view key, std::string_view value) {
        IniFile ini(data() / "Quenlark.ini");
        ASSERT_TRUE(ini.write(section, key, value));
    }
    // The checksum tool is looked for beside the program.
    int run() {
        app::Options o = options();
        o.programDir = std::filesystem::path(QL_BIN_DIR);
        return runWith(o);
    }
    std::string hhmm() const { return now().substr(11, 5); }
};

TEST_F(ExportRun, PacketBecomesLdt2File) {
    prepare("ldt2_packet");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    const std::string ldt = read("export/ldt/X0100001.LDT");
    EXPECT_TRUE(ldt2Consistent(ldt));
    EXPECT_EQ((std::vector<std::string>{"HBA1C", "GLU"}), fieldValues(ldt, "8410"));
    // "0095" loses one leading zero.
    EXPECT_EQ((std::vector<std::string>{"6.1", "095"}), fieldValues(ldt, "8420"));
    EXPECT_EQ((std::vector<std::string>{"%", "mg/dl"}), fieldValues(ldt, "8421"));
    EXPECT_EQ((std::vector<std::string>{"Z\x84hlfehler"}), fieldValues(ldt, "8480"));
    EXPECT_EQ((std::vector<std::string>{"12345"}), fieldValues(ldt, "8405"));
    EXPECT_EQ((std::vector<std::string>{"Praxis Dr. Muster"}), fieldValues(ldt, "0203"));
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_TRUE(saidLine("[list] " + hhmm() + " - M\xC3\xBCller, Max - 2 Tests > LDT bereitgestellt"));
    const std::string log = read("LL202405.log");
    EXPECT_NE(std::string::npos,
              log.find(now() + "  DCA2000 1|13.05.2024 10:11:12|4711|M\xFCller, Max|" +
                       (data() / "export/ldt/X0100001.LDT").string() + " - 2 Tests > LDT bereitgestellt\r\n"))
        << log;
}

TEST_F(ExportRun, Ldt3FileCarriesTheChecksumOfTheRealTool) {
    prepare("ldt2_packet");
    setting("settings", "LDT3_0", "1");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    const std::string ldt = read("export/ldt/Z01X0100001.LDT");
    auto lines = text::splitLines(ldt);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("01380018221", lines.back());
    const std::string checksumLine = lines[lines.size() - 2];
    ASSERT_EQ(0u, checksumLine.find("0499300"));
    // The checksum covers every line before it: run the tool again on exactly those bytes.
    const std::string before = ldt.substr(0, ldt.find("\r\n" + checksumLine) + 2);
    tmp.write("check/x.ldt", before);
    platform::PosixProcessRunner runner;
    SystemClock realClock;
    auto r = runner.run({std::filesystem::path(QL_BIN_DIR) / "Quenlark_SHAGenerator", {"x.ldt"}, tmp.path() / "check"},
                        realClock);
    ASSERT_EQ(platform::ProcessOutcome::Exited, r.outcome);
    EXPECT_EQ(tmp.read("check/hash.txt"), checksumLine.substr(7));
    EXPECT_FALSE(exists("hash.txt"));
    EXPECT_FALSE(exists("testfile.ldt"));
    EXPECT_FALSE(exists("X0100001.rd1"));
}

TEST_F(ExportRun, PatientDataIsPrivateAndExportsReadableByTheGroup) {
    prepare("ldt2_packet");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    auto mode = [&](std::string_view rel) { return std::filesystem::status(data() / rel).permissions(); };
    using P = std::filesystem::perms;
    const P privateFile = P::owner_read | P::owner_write;
    const P privateDir = P::owner_all;
    EXPECT_EQ(mode("export/ldt/X0100001.LDT"), privateFile | P::group_read);
    EXPECT_EQ(mode("export/ldt"), privateDir | P::group_read | P::group_exec);
    EXPECT_EQ(mode("LL202405.log"), privateFile);
    EXPECT_EQ(mode("data/RB202405.buf"), privateFile);
    for (const char* dir : {"error", "ablage", "notest", "data"})
        EXPECT_EQ(mode(dir), privateDir) << dir;
}

TEST_F(ExportRun, ExportModeComesFromTheSettings) {
    prepare("ldt2_packet");
    setting("settings", "exportmode", "0600");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ(std::filesystem::status(data() / "export/ldt/X0100001.LDT").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ExportRun, UnwritableExportDirectoryPausesAndKeepsThePacket) {
    prepare("ldt2_packet");
    // A directory where the file should go: the rename fails whatever the process's rights.
    std::filesystem::create_directories(data() / "export/ldt/X0100001.LDT");
    EXPECT_EQ(run(), app::kExitPaused) << stderrText;
    EXPECT_TRUE(exists("X0100001.rd1"));
    EXPECT_TRUE(exists("X0100001.tx1"));
}

// The service (no --once) on a fake clock whose every wait (100 ms) calls `onWait` with the number of waits so far.
class ServiceRun : public ExportRun {
protected:
    int runService(std::function<void(int)> onWait) {
        class HookedClock : public FakeClock {
        public:
            explicit HookedClock(std::function<void(int)> hook) : m_hook(std::move(hook)) {}
            void wait(std::chrono::milliseconds d) override {
                FakeClock::wait(d);
                m_hook(++m_waits);
            }

        private:
            std::function<void(int)> m_hook;
            int m_waits = 0;
        } hooked(std::move(onWait));
        app::Options o = options();
        o.once = false;
        std::ostringstream err;
        const int status = app::runHeadless(o, err, hooked);
        stderrText = err.str();
        return status;
    }
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (auto at = stderrText.find(text); at != std::string::npos; at = stderrText.find(text, at + 1))
            ++n;
        return n;
    }
    // A directory where the export file goes: the rename fails whatever the process's rights.
    std::filesystem::path blockExport() {
        auto blocker = data() / "export/ldt/X0100001.LDT";
        std::filesystem::create_directories(blocker);
        return blocker;
    }
};

TEST_F(ServiceRun, PauseRetriesEvery30SecondsQuietlyAndExportsOnceTheCauseIsGone) {
    prepare("ldt2_packet");
    const auto blocker = blockExport();
    bool exportedAt60s = true;
    // The cycle at 2 s pauses; the blocker goes at 40 s, so the retry at 32 s fails and the one at 62 s exports.
    EXPECT_EQ(runService([&](int waits) {
                  if (waits == 400)
                      std::filesystem::remove_all(blocker);
                  if (waits == 600)
                      exportedAt60s = exists("export/ldt/X0100001.LDT");
                  if (waits == 700)
                      app::requestHeadlessStop();
              }),
              app::kExitOk);
    EXPECT_FALSE(exportedAt60s);
    EXPECT_TRUE(ldt2Consistent(read("export/ldt/X0100001.LDT")));
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_EQ(1u, count("quenlark: Verarbeitung unterbrochen: ")) << stderrText;
    EXPECT_EQ(1u, count("; neuer Versuch alle 30 s oder bei SIGHUP\n")) << stderrText;
    EXPECT_EQ(1u, count("quenlark: Verarbeitung wieder aufgenommen\n")) << stderrText;
    EXPECT_EQ(1u, count(" > LDT bereitgestellt")) << stderrText;
}

TEST_F(ServiceRun, HangUpSignalRetriesAtOnce) {
    prepare("ldt2_packet");
    const auto blocker = blockExport();
    bool exported = false;
    EXPECT_EQ(runService([&](int waits) {
                  if (waits == 100) {
                      std::filesystem::remove_all(blocker);
                      std::raise(SIGHUP);
                  }
                  if (waits == 102)
                      exported = exists("export/ldt/X0100001.LDT");
                  if (waits == 110)
                      app::requestHeadlessStop();
              }),
              app::kExitOk);
    EXPECT_TRUE(exported);
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_EQ(1u, count("quenlark: Verarbeitung wieder aufgenommen\n")) << stderrText;
}

// The evaluation ticks come every 2 s of the service clock (20 waits). A packet whose files appear between two
// ticks is exported at the next wait already: the notification of its reference file started the cycle.
TEST_F(ServiceRun, PacketDroppedBetweenTicksIsExportedWithoutWaitingForTheTick) {
    prepare("ldt2_packet");
    const std::string rd = read("X0100001.rd1");
    const std::string tx = read("X0100001.tx1");
    std::filesystem::remove(data() / "X0100001.rd1");
    std::filesystem::remove(data() / "X0100001.tx1");
    bool exportedBefore = true;
    bool exportedAfter = false;
    EXPECT_EQ(runService([&](int waits) {
                  if (waits == 25) {
                      exportedBefore = exists("export/ldt/X0100001.LDT");
                      // As the receiver hands a packet over: the data file, then the reference file.
                      ASSERT_TRUE(platform::writeFileAtomic(data() / "X0100001.rd1", rd));
                      ASSERT_TRUE(platform::writeFileAtomic(data() / "X0100001.tx1", tx));
                  }
                  if (waits == 26)
                      exportedAfter = exists("export/ldt/X0100001.LDT");
                  if (waits == 30)
                      app::requestHeadlessStop();
              }),
              app::kExitOk);
    EXPECT_FALSE(exportedBefore);
    EXPECT_TRUE(exportedAfter) << stderrText;
    EXPECT_FALSE(exists("X0100001.tx1"));
}

// The settings are read once per packet, yet an edit of the file by another program counts from the next packet.
TEST_F(ServiceRun, OutsideEditOfTheSettingsTakesEffectAtTheNextPacket) {
    prepare("ldt2_packet");
    const std::string rd = read("X0100001.rd1");
    const std::string tx = read("X0100001.tx1");
    bool firstExported = false;
    EXPECT_EQ(runService([&](int waits) {
                  if (waits == 25) {
                      firstExported = exists("export/ldt/X0100001.LDT");
                      // An editor rewrites the file in place: LDT output off.
                      std::string ini = read("Quenlark.ini");
                      const auto at = ini.find("LDT1=1");
                      ASSERT_NE(std::string::npos, at) << ini;
                      ini.replace(at, 6, "LDT1=0");
                      std::ofstream(data() / "Quenlark.ini", std::ios::binary | std::ios::trunc) << ini;
                      ASSERT_TRUE(platform::writeFileAtomic(data() / "X0100002.rd1", rd));
                      ASSERT_TRUE(platform::writeFileAtomic(data() / "X0100002.tx1", tx));
                  }
                  if (waits == 30)
                      app::requestHeadlessStop();
              }),
              app::kExitOk);
    EXPECT_TRUE(firstExported) << stderrText;
    // The second packet found no output option: processing paused, the packet stays.
    EXPECT_NE(0u, count("Für Port1 wurden keine Ausgabeoptionen festgelegt")) << stderrText;
    EXPECT_FALSE(exists("export/ldt/X0100002.LDT"));
    EXPECT_TRUE(exists("X0100002.tx1"));
}

TEST_F(ExportRun, XmlFileBesideTheLdtFile) {
    prepare("ldt2_packet");
    setting("settings", "Orvel", "1");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    const std::string xml = read("export/XML/X0100001.XML");
    EXPECT_NE(std::string::npos, xml.find("<PatientName>Max M\xC3\xBCller</PatientName>\r\n")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<Description>GLU</Description>\r\n<Result>0095</Result>")) << xml;
    EXPECT_TRUE(exists("export/ldt/X0100001.LDT"));
    EXPECT_TRUE(saidLine("[list] " + hhmm() + " - M\xC3\xBCller, Max - 2 Tests > XML bereitgestellt"));
}

} // namespace
} // namespace ql::test
