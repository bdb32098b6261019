// Receiver events reach the main window through the supervision's event handling and the Qt UI port: lamp colours,
// counters in the grid, list lines, the port check box; events outside 1 to 12 change nothing.

#include "gui/lamp.h"
#include "gui/main_window.h"
#include "gui/qt_ui.h"

#include "receiver/supervisor.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

using namespace ql;

namespace {

// Stands in for process control so nothing outside the test is started: no receiver is ever
// present, no program exists, every launch fails, and each stop request only raises stops and
// reports success.
class NoProcesses : public receiver::ProcessControl {
public:
    bool receiverPresent() override { return false; }
    bool programExists(const std::filesystem::path&) override { return false; }
    bool launch(const std::filesystem::path&, const std::vector<std::string>&, const std::filesystem::path&) override {
        return false;
    }
    bool stopReceiver() override {
        ++stops;
        return true;
    }
    int stops = 0;
};

// Wires the chain the tests drive. The settings file in a temporary directory gets the given
// parameter line under Key::ModeCom1, a supervisor is built over it, and a main window's
// receiverEvent hook forwards to that supervisor. Members are built in declaration order, so clock
// exists before ui takes it. They are destroyed in reverse order, so the window goes before the
// supervisor its hook points at.
struct Rig {
    test::TempDir dir;
    test::FakeClock clock;
    RunningState run;
    std::unique_ptr<Settings> settings;
    gui::QtUi ui{clock};
    NoProcesses processes;
    std::unique_ptr<receiver::Supervisor> supervisor;
    std::unique_ptr<gui::TFQuenlarkMain> window;

    explicit Rig(const char* parameterLine) {
        run.paths.dataDir = dir.path();
        run.paths.iniPath = dir / "Quenlark.ini";
        settings = std::make_unique<Settings>(run.paths.iniPath, run.paths.dataDir);
        settings->set(Key::ModeCom1, parameterLine);
        // Every question put through the UI is answered with Escape, so no modal message can block
        // an event under test.
        ui.setAsker([](const Message&) { return kAnswerEscape; });
        supervisor = std::make_unique<receiver::Supervisor>(*settings, ui, clock, run, processes, dir / "events");
        gui::MainWindowHooks hooks;
        // The hook captures this and calls through supervisor, so it is only valid while this Rig
        // and its supervisor exist.
        hooks.receiverEvent = [this](int port, int event) { supervisor->handleEvent(port, event); };
        window = std::make_unique<gui::TFQuenlarkMain>(run, *settings, clock, ui, hooks);
        // Attached only after make_unique has returned, because attach needs the window pointer.
        ui.attach(window.get(), &run);
    }
    QColor lamp() const { return window->lamp("Shape1")->colour(); }
    // Row 1 of the grid, columns 0 to 7. The tests show event n counted in column n-1: event 4
    // lands in column 3 and event 8 in column 7.
    QStringList counts() const {
        QStringList out;
        for (int c = 0; c < 8; ++c)
            out << window->grid()->item(1, c)->text();
        return out;
    }
    // Every line of the window's list in display order, so tests can compare the whole content at
    // once.
    QStringList lines() const {
        QStringList out;
        for (int i = 0; i < window->list()->count(); ++i)
            out << window->list()->item(i)->text();
        return out;
    }
};

} // namespace

class ReceiverEventsTest : public QObject {
    Q_OBJECT

private slots:
    // Each event is sent and the lamp is checked right after it, so each colour belongs to the
    // event just before. Events 12 and 7 both give blue, and event 6 gives the light grey
    // 240,240,240.
    void lampColoursFollowTheEvents() {
        Rig rig("COM1 9600 TEST");
        const struct {
            int event;
            QColor lamp;
        } cases[] = {
            {1, QColor(255, 255, 0)}, {2, QColor(0, 128, 0)}, {3, QColor(0, 255, 0)},
            {4, QColor(255, 0, 0)},   {5, QColor(128, 0, 0)}, {9, QColor(255, 0, 255)},
            {12, QColor(0, 0, 255)},  {7, QColor(0, 0, 255)}, {6, QColor(240, 240, 240)},
        };
        for (const auto& c : cases) {
            rig.window->receiverEvent(1, c.event);
            QCOMPARE(rig.lamp(), c.lamp);
        }
        // The nine events fill columns 0 to 6 with 1. Column 7 stays 0 because event 8 was not
        // sent. Events 9 and 12 change the lamp but no grid column.
        QCOMPARE(rig.counts(),
                 (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                              QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")}));
        QCOMPARE(rig.lines(), (QStringList{QStringLiteral("Init-Fehler bei Port1"),
                                           QStringLiteral("Wiederholung in ca. 2 sec ...")}));
    }

    void eventsZeroAndThirteenChangeNothing() {
        Rig rig("COM1 9600 TEST");
        // Event 4 first sets a known state (red lamp, column 3 at 1). The out-of-range events that
        // follow must leave exactly that state.
        rig.window->receiverEvent(1, 4);
        rig.window->receiverEvent(1, 0);
        rig.window->receiverEvent(1, 13);
        QCOMPARE(rig.lamp(), QColor(255, 0, 0));
        QCOMPARE(rig.counts().join(QLatin1Char(' ')), QStringLiteral("0 0 0 1 0 0 0 0"));
        // Slot 11 of run.eventCounters stays 0 as well, so event 13 is not counted into the last
        // slot.
        QCOMPARE(rig.run.eventCounters[11], 0);
        QVERIFY(rig.lines().isEmpty());
    }

    // Event 8 is counted in column 7 either way. Only the list line depends on the protocol word
    // in the parameter line: with SPEZIAL no line is added.
    void timeoutListsALineUnlessTheProtocolIsSpezial() {
        Rig normal("COM1 9600 TEST");
        normal.window->receiverEvent(1, 8);
        QCOMPARE(normal.lines(), QStringList{QStringLiteral("TimeOut von Port1")});
        QCOMPARE(normal.counts().at(7), QStringLiteral("1"));

        Rig special("COM1 9600 SPEZIAL");
        special.window->receiverEvent(1, 8);
        QVERIFY(special.lines().isEmpty());
        QCOMPARE(special.counts().at(7), QStringLiteral("1"));
    }

    void cannotSendUnchecksThePort() {
        Rig rig("COM1 9600 TEST");
        // The port box is checked through the UI port under the name "iscom1" before the event, so
        // the later unchecking is visible.
        rig.ui.setChecked("iscom1", true);
        QVERIFY(rig.window->portBox()->isChecked());
        rig.window->receiverEvent(1, 10);
        QVERIFY(!rig.window->portBox()->isChecked());
        QVERIFY(!rig.run.portSwitchedOn);
        QCOMPARE(rig.lines(), QStringList{QStringLiteral("fatal: Port1 kann nicht senden !(?)")});
    }
};

QTEST_MAIN(ReceiverEventsTest)
#include "receiver_events_test.moc"
