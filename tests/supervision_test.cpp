/*
 * Drives the port supervisor tick by tick against a fake clock, a scripted user interface and an
 * in-memory receiver process. It checks launches, alarms, lamps, event counters and kill jobs.
 * SetUp writes a settings file with a TCP parameter line for com1, port number 2 and a 30000 ms
 * wait, then starts the supervisor. Each test then ticks the supervisor and feeds it receiver
 * events through handleEvent. Every tick is preceded by one supervision interval on the clock, so
 * tick counts translate directly into elapsed time against the wait. setupSaved clears a latched
 * alarm and restarts the wait.
 */
#include "base/codepage.h"
#include "base/settings.h"
#include "evaluation/running_state.h"
#include "receiver/receiver_contract.h"
#include "receiver/supervisor.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::literals;
using namespace std::chrono_literals;
using ql::receiver::Supervisor;

namespace {

// A receiver that exists only in memory: launches are recorded, presence is set by the test.
class FakeProcesses : public receiver::ProcessControl {
public:
    // One recorded launch call, kept even when the launch fails.
    struct Launch {
        std::filesystem::path program;
        std::vector<std::string> args;
        std::filesystem::path workingDir;
    };
    // Whether the receiver counts as running; only the test and a successful launch with
    // appearsWhenLaunched change it.
    bool present = false;
    bool programThere = true;
    bool launchSucceeds = true;
    bool appearsWhenLaunched = false;
    std::vector<Launch> launches;
    int stops = 0;

    bool receiverPresent() override { return present; }
    bool programExists(const std::filesystem::path&) override { return programThere; }
    bool launch(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& workingDir) override {
        launches.push_back({program, args, workingDir});
        if (launchSucceeds && appearsWhenLaunched)
            present = true;
        return launchSucceeds;
    }
    // Counts the request and reports the current presence without clearing it, so a receiver stays
    // present after a stop.
    bool stopReceiver() override {
        ++stops;
        return present;
    }
};

class SupervisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // port1=2 is where the launch argument 2 comes from, while the parameter line itself comes
        // from com1 in [mode].
        dir.write("Quenlark.ini", "[mode]\r\ncom1=Port:22001 10 TCPIP 30000 100\r\n"
                                  "[settings]\r\nport1=2\r\nwait=30000\r\n[geraet]\r\ncom1=K-1000\r\n");
        // The data directory must exist before any tick, since kill1.job is written there.
        run.paths.dataDir = dir.path() / "data";
        run.paths.programDir = dir.path() / "bin";
        std::filesystem::create_directories(run.paths.dataDir);
        run.portSwitchedOn = true;
        supervisor.start();
    }

    // Advances before ticking, so tick n sees n intervals elapsed; with the 30000 ms wait, tick 20
    // is the first past it.
    void tickTimes(int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(std::chrono::milliseconds(receiver::kSupervisionIntervalMs));
            supervisor.tick();
        }
    }
    bool killJobThere() const { return std::filesystem::exists(run.paths.dataDir / "kill1.job"); }

    test::TempDir dir;
    test::FakeClock clock;
    test::ScriptedUi ui;
    RunningState run;
    // Members initialise in declaration order. dir exists before settings reads the file in it,
    // and supervisor, declared last, gets references to members already built.
    Settings settings{dir / "Quenlark.ini", dir.path()};
    FakeProcesses processes;
    Supervisor supervisor{settings, ui, clock, run, processes, "/run/data/quenlark.evt"};
};

} // namespace

TEST_F(SupervisionTest, FirstTickLaunchesWithTheReceiverCommandLine) {
    processes.appearsWhenLaunched = true;
    tickTimes(1);
    ASSERT_EQ(processes.launches.size(), 1u);
    const auto& launch = processes.launches[0];
    EXPECT_EQ(launch.program, run.paths.programDir / "quencom1");
    EXPECT_EQ(launch.workingDir, run.paths.dataDir);
    // The expected arguments are the parameter line's first four words, then 0, the event socket
    // path, port1's 2, the device name with -N, and the line's last word, 100.
    const std::vector<std::string> expected = {"Port:22001", "10", "TCPIP", "30000", "0", "/run/data/quenlark.evt", "2",
                                               "K-1000-N",   "100"};
    EXPECT_EQ(launch.args, expected);
    EXPECT_EQ(ui.labels["LabelMode"], "Server läuft an Port: 22001"_cp);
    EXPECT_EQ(supervisor.startCountdown(), 3);
    EXPECT_FALSE(run.supervisionRunning);

    // The receiver runs and reports: no further launch, the running indicator is lime.
    supervisor.handleEvent(2, receiver::EventReady);
    tickTimes(30);
    EXPECT_EQ(processes.launches.size(), 1u);
    EXPECT_EQ(ui.labels["LabelAction"], " aktiviert ");
    EXPECT_EQ(ui.labelBackgrounds["LabelAction"], Colour::Lime);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SupervisionTest, ReceiverThatNeverAppearsGivesOneFatalMessageAndNoMoreLaunches) {
    // Launches on the first tick after the receiver went missing, then on every third tick.
    tickTimes(4);
    // Ticks 1 and 4 launched; appearsWhenLaunched is false, so the receiver stays missing.
    EXPECT_EQ(processes.launches.size(), 2u);
    EXPECT_EQ(ui.labels["LabelAction"], " passiv ");
    EXPECT_EQ(ui.lamps["Shape1"], Colour::ButtonFace);

    // 30000 ms wait, 1555 ms ticks: tick 20 is the first beyond the wait; launches on ticks 1, 4, ..., 19.
    tickTimes(15);
    EXPECT_EQ(processes.launches.size(), 7u);
    EXPECT_TRUE(ui.messages.empty());
    // Tick 20 raises the alarm once: a message, a beep and a bring to front, with the com1
    // checkbox left enabled.
    tickTimes(1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Achtung !!!\r\nFehler in Port-Initialisierung:\r\ncom2 nicht aktivierbar innerhalb "
                                   "Soll-Zeit !\r\n\r\nBenutzereingriff erforderlich !");
    EXPECT_EQ(ui.messages[0].leftCaption, "ok");
    EXPECT_EQ(ui.messages[0].kind, MessageKind::Form);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(ui.fronts, 1);
    EXPECT_TRUE(ui.enabled["iscom1"]);
    EXPECT_TRUE(supervisor.alarmLatched());

    // While latched, a hundred more ticks bring neither a launch nor a message.
    tickTimes(100);
    EXPECT_EQ(processes.launches.size(), 7u);
    EXPECT_EQ(ui.messages.size(), 1u);

    // Saving the setup clears the latch and restarts the wait; the countdown goes on where it stopped (2).
    supervisor.setupSaved();
    // From 2 the countdown needs two ticks: none on the first, a launch on the second.
    tickTimes(1);
    EXPECT_EQ(processes.launches.size(), 7u);
    tickTimes(1);
    EXPECT_EQ(processes.launches.size(), 8u);
    EXPECT_FALSE(supervisor.alarmLatched());
}

TEST_F(SupervisionTest, InvalidParameterLineLatchesWithoutLaunch) {
    // Replaced before the first tick, so the supervisor reads this line rather than the one from
    // SetUp.
    settings.set(Key::ModeCom1, "9600,n,8,1,x 10 STXETX 9000 100");
    tickTimes(1);
    EXPECT_TRUE(processes.launches.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    // The rejected line is quoted in brackets; the alarm latches, so ten more ticks add no launch
    // and no message.
    EXPECT_EQ(ui.messages[0].text, "Achtung !!!\r\nFehler in Port-Steuerung:\r\n[9600,n,8,1,x 10 STXETX 9000 100]"
                                   "\r\n\r\nBenutzereingriff erforderlich !");
    EXPECT_EQ(ui.beeps, 1);
    tickTimes(10);
    EXPECT_TRUE(processes.launches.empty());
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(SupervisionTest, MissingReceiverProgramSwitchesThePortOff) {
    // Checked before launching: no launch is recorded, and the port stays off, so no later tick
    // retries.
    processes.programThere = false;
    tickTimes(1);
    EXPECT_TRUE(processes.launches.empty());
    EXPECT_FALSE(run.portSwitchedOn);
    EXPECT_FALSE(ui.checks["iscom1"]);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              (run.paths.programDir / "quencom1").string() + " fehlt !\r\n" + "Prüfen Sie die Installation !"_cp);
    EXPECT_EQ(ui.messages[0].kind, MessageKind::PlainBox);
    tickTimes(30);
    EXPECT_TRUE(processes.launches.empty());
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(SupervisionTest, FailedStartSwitchesThePortOffAndClearsTheModeLabel) {
    // The attempt is recorded though it fails; the port is switched off and the mode label
    // emptied.
    processes.launchSucceeds = false;
    tickTimes(1);
    EXPECT_EQ(processes.launches.size(), 1u);
    EXPECT_FALSE(run.portSwitchedOn);
    EXPECT_FALSE(ui.checks["iscom1"]);
    EXPECT_EQ(ui.labels["LabelMode"], "");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Kann Empfänger nicht aktivieren !\r\nPrüfen Sie die Funktion von COM2 !"_cp);
    EXPECT_EQ(ui.messages[0].kind, MessageKind::PlainBox);
}

TEST_F(SupervisionTest, PortOffWritesTheKillJobOnEveryTickWhileTheReceiverRuns) {
    processes.present = true;
    // Switching off clears the mode label at once, before any tick.
    supervisor.setPortSwitchedOn(false);
    EXPECT_EQ(ui.labels["LabelMode"], "");
    for (int i = 0; i < 3; ++i) {
        tickTimes(1);
        // Each tick rewrites kill1.job with the clock's local date and time; removing it after
        // checking proves that the next tick writes it again.
        ASSERT_TRUE(killJobThere());
        EXPECT_EQ(dir.read("data/kill1.job"), formatDateTime(toLocal(clock.now())) + "\r\n");
        std::filesystem::remove(run.paths.dataDir / "kill1.job");
    }
    processes.present = false;
    // With the receiver gone no job is written, and with the port off no launch follows.
    tickTimes(3);
    EXPECT_FALSE(killJobThere());
    EXPECT_TRUE(processes.launches.empty());
}

TEST_F(SupervisionTest, ReceiverThatReportsNothingIsStillActiveAfterTheWait) {
    processes.present = true;
    // Present but silent: no launch, and no alarm through tick 19.
    tickTimes(19);
    EXPECT_TRUE(ui.messages.empty());
    tickTimes(1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Achtung !!!\r\nFehler in Port-Initialisierung:\r\ncom2 nach Empfang noch aktiv !"
                                   "\r\n\r\nBenutzereingriff erforderlich !");
    EXPECT_TRUE(supervisor.alarmLatched());
}

TEST_F(SupervisionTest, ReportingReceiverStaysQuiet) {
    processes.present = true;
    supervisor.handleEvent(2, receiver::EventReady);
    // Sixty ticks, twice the wait, stay quiet once the receiver has reported ready.
    tickTimes(60);
    EXPECT_TRUE(ui.messages.empty());
    // A stop event shows the button face again and restarts the wait; a receiver still there afterwards alarms.
    supervisor.handleEvent(2, receiver::EventStop);
    // The stop restarts the wait: quiet for 19 ticks, then an alarm on the 20th.
    tickTimes(19);
    EXPECT_TRUE(ui.messages.empty());
    tickTimes(1);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(SupervisionTest, CheckingThePortRestartsTheWait) {
    supervisor.setPortSwitchedOn(false);
    // With the port off, forty ticks bring no launch.
    tickTimes(40);
    EXPECT_TRUE(processes.launches.empty());
    // Switching on restarts the wait and the launch rhythm: ticks 1, 4, ..., 19 give seven
    // launches and no alarm.
    supervisor.setPortSwitchedOn(true);
    tickTimes(19);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(processes.launches.size(), 7u);
}

TEST_F(SupervisionTest, EventsDriveLampCountersAndList) {
    struct Case {
        int event;
        Colour lamp;
    };
    // Maps each event number to a lamp colour; each event also adds one to eventCounters at index
    // event minus one.
    const Case cases[] = {{1, Colour::Yellow}, {2, Colour::Green},      {3, Colour::Lime},    {4, Colour::Red},
                          {5, Colour::Maroon}, {6, Colour::ButtonFace}, {9, Colour::Fuchsia}, {12, Colour::Blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        ui.lamps["Shape1"] = Colour::Black;
        supervisor.handleEvent(1, c.event);
        EXPECT_EQ(ui.lamps["Shape1"], c.lamp);
        EXPECT_EQ(supervisor.lamp(), c.lamp);
        EXPECT_EQ(run.eventCounters[static_cast<std::size_t>(c.event - 1)], 1);
    }
    // Events 7 and 8 leave the lamp as the last event, 12, set it.
    for (int event : {7, 8}) {
        SCOPED_TRACE(event);
        supervisor.handleEvent(1, event);
        EXPECT_EQ(supervisor.lamp(), Colour::Blue);
    }
    const std::vector<std::string> lines = {"Init-Fehler bei Port1", "Wiederholung in ca. 2 sec ...",
                                            "TimeOut von Port1"};
    EXPECT_EQ(ui.list, lines);

    // Counters reach the gitter labels only on a tick, not when the event arrives.
    tickTimes(1);
    EXPECT_EQ(ui.labels["gitter1"], "1");
    EXPECT_EQ(ui.labels["gitter7"], "1");
    EXPECT_EQ(ui.labels["gitter8"], "1");
    // Two more event 3s on top of the one above make the count 3.
    supervisor.handleEvent(1, 3);
    supervisor.handleEvent(1, 3);
    tickTimes(1);
    EXPECT_EQ(ui.labels["gitter3"], "3");
}

TEST_F(SupervisionTest, EventNumbersOutsideTheTableChangeNothing) {
    // 0, 13 and -1 lie outside the table and are ignored: no count, no lamp, no list line.
    for (int event : {0, 13, -1}) {
        supervisor.handleEvent(1, event);
    }
    for (auto count : run.eventCounters)
        EXPECT_EQ(count, 0);
    EXPECT_TRUE(ui.lamps.empty());
    EXPECT_TRUE(ui.list.empty());
}

TEST_F(SupervisionTest, TimeoutEventOnlyCountsWithProtocolSpezial) {
    settings.set(Key::ModeCom1, "9600,n,8,1,x 10 SPEZIAL 30000 100");
    // With SPEZIAL the timeout is counted in slot 7 but adds no list line.
    supervisor.handleEvent(1, receiver::EventTimeout);
    EXPECT_EQ(run.eventCounters[7], 1);
    EXPECT_TRUE(ui.list.empty());
}

TEST_F(SupervisionTest, CannotSendUnchecksThePortAndTheReceiverIsToldToQuit) {
    processes.present = true;
    // The port is switched off and unchecked at once; the kill job follows on the next tick
    // because the receiver is still present.
    supervisor.handleEvent(1, receiver::EventCannotSend);
    EXPECT_FALSE(run.portSwitchedOn);
    EXPECT_FALSE(ui.checks["iscom1"]);
    EXPECT_EQ(ui.list, std::vector<std::string>{"fatal: Port1 kann nicht senden !(?)"});
    tickTimes(1);
    EXPECT_TRUE(killJobThere());
}

TEST_F(SupervisionTest, StopReceiverEventStopsAndRestartsTheWait) {
    processes.present = true;
    tickTimes(10);
    const auto before = supervisor.referenceTick();
    // Stopping calls stopReceiver once and moves the reference tick to the clock's current tick.
    supervisor.handleEvent(1, receiver::EventStopReceiver);
    EXPECT_EQ(processes.stops, 1);
    EXPECT_GT(supervisor.referenceTick(), before);
    EXPECT_EQ(supervisor.referenceTick(), clock.tickMs());
    // Events 5 and 6 also move the reference tick to now, 100 ms later each time.
    for (int event : {5, 6}) {
        clock.advance(100ms);
        supervisor.handleEvent(1, event);
        EXPECT_EQ(supervisor.referenceTick(), clock.tickMs());
    }
}

TEST_F(SupervisionTest, ShutdownJobSaysWmQuit) {
    // The shutdown job uses the same kill1.job file, holding wm_quit instead of a timestamp.
    EXPECT_TRUE(supervisor.writeShutdownJob());
    EXPECT_EQ(dir.read("data/kill1.job"), "wm_quit\r\n");
}
