#include "gui/lamp.h"
#include "gui/main_window.h"
#include "gui/qt_ui.h"

#include "base/codepage.h"
#include "base/headless_ui.h"
#include "evaluation/cycle.h"
#include "program/application.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <sstream>

using namespace ql;
using namespace ql::literals;
using ql::gui::TFQuenlarkMain;

namespace {

// A window on a temporary data directory whose messages go to a script.
struct Rig {
    test::TempDir dir;
    test::FakeClock clock;
    test::ScriptedUi ui;
    // The window changes the running state through the application, as the desktop program wires it.
    app::Application app{app::Options{}, clock, ui};
    RunningState& run = app.running();
    std::unique_ptr<Settings> settings;
    gui::MainWindowHooks hooks;
    std::unique_ptr<TFQuenlarkMain> window;
    int evaluationTicks = 0;
    int supervisionTicks = 0;
    int shutdowns = 0;
    std::vector<std::pair<int, int>> events;

    Rig() {
        run.paths.dataDir = dir.path();
        run.paths.programDir = dir / "program";
        run.paths.iniPath = dir / "Quenlark.ini";
        run.paths.testListPath = dir / "quencom1.ini";
        run.paths.logPath = dir / "quenlark.log";
        run.paths.archiveDir = dir / "ablage";
        settings = std::make_unique<Settings>(run.paths.iniPath, run.paths.dataDir);
        hooks.evaluationTick = [this] { ++evaluationTicks; };
        hooks.supervisionTick = [this] { ++supervisionTicks; };
        hooks.shutdown = [this] { ++shutdowns; };
        hooks.processingSwitched = [this](bool on) { app.setProcessingOn(on); };
        hooks.portSwitched = [this](bool on) { app.setPortSwitchedOn(on); };
        hooks.receiverEvent = [this](int port, int event) {
            events.emplace_back(port, event);
            if (event >= 1 && event <= 12)
                ++run.eventCounters[static_cast<std::size_t>(event - 1)];
        };
    }
    TFQuenlarkMain& make() {
        window = std::make_unique<TFQuenlarkMain>(run, *settings, clock, ui, hooks);
        return *window;
    }
};

QStringList entries(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else
            out << a->objectName() + QLatin1Char('|') + a->text() + QLatin1Char('|') +
                       a->shortcut().toString(QKeySequence::PortableText) +
                       (a->isCheckable() ? (a->isChecked() ? QStringLiteral("|on") : QStringLiteral("|off"))
                                         : QString());
    }
    return out;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void menuHasItsItemsCaptionsShortCutsAndSeparators() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        QStringList top;
        for (const QAction* a : w.menuBar()->actions())
            top << a->text();
        QCOMPARE(top, (QStringList{QStringLiteral("&Setup"), QStringLiteral("&Extras"), QStringLiteral("&Info"),
                                   QStringLiteral("&?")}));
        const QMenu* extras = w.findChild<QMenu*>(QStringLiteral("Extras1"));
        QVERIFY(extras);
        QCOMPARE(entries(extras), (QStringList{
                                      QStringLiteral("machweiter|Verarbeitung aktiv|Ctrl+W|on"),
                                      QStringLiteral("-"),
                                      QStringLiteral("TasteLegende|Legende zeigen|Ctrl+L|off"),
                                      QStringLiteral("-"),
                                      QStringLiteral("Einstellungensichern1|Einstellungen sichern|"),
                                      QStringLiteral("Einstzellungenrcksichern1|Einstellungen rücksichern|"),
                                      QStringLiteral("-"),
                                      QStringLiteral("TasteErneut|Pakete erneut verarbeiten ...|"),
                                      QStringLiteral("-"),
                                      QStringLiteral("tasteverriegeln|Setup verriegelt||on"),
                                  }));
        QCOMPARE(extras->defaultAction(), w.action("machweiter"));
        QCOMPARE(w.windowTitle(), QStringLiteral("  Quenlark  without BDE"));
    }

    void legendTogglesTheWidth() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        QCOMPARE(w.width(), 284);
        w.action("TasteLegende")->trigger();
        QCOMPARE(w.width(), 560);
        QVERIFY(w.action("TasteLegende")->isChecked());
        w.toggleLegend();
        QCOMPARE(w.width(), 284);
        QVERIFY(!w.action("TasteLegende")->isChecked());
        // The counter grid headings.
        QStringList headings;
        for (int c = 0; c < 8; ++c)
            headings << w.grid()->item(0, c)->text();
        QCOMPARE(headings, (QStringList{QStringLiteral("ready"), QStringLiteral("rc"), QStringLiteral("rcd"),
                                        QStringLiteral("error"), QStringLiteral("ok"), QStringLiteral("stop"),
                                        QStringLiteral("rstd"), QStringLiteral("t-out")}));
    }

    void processingToggleShowsItsLabelStates() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        w.setRestartDelay(0);
        QLabel* label = w.label("LabelVerarbeitung");
        QCOMPARE(label->text(), QStringLiteral("Verarbeitung aktiv"));

        w.action("machweiter")->trigger();
        QVERIFY(!w.action("machweiter")->isChecked());
        QVERIFY(!rig.run.processingOn);
        QCOMPARE(label->text(), QStringLiteral("Verarbeitung wird unterbrochen"));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(128, 0, 0));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 255));

        // A click on the label toggles too.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(w.action("machweiter")->isChecked());
        QVERIFY(rig.run.processingOn);
        QCOMPARE(label->text(), QStringLiteral("Neustart Verarbeitung ..."));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 0, 128));
        QTRY_COMPARE(label->text(), QStringLiteral("Verarbeitung forsetzen ..."));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 128, 0));
        QVERIFY(rig.run.evaluationTimerOn);
        QVERIFY(w.evaluationTimer()->isActive());
    }

    void setupLockDisablesSetupAndPort() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        QVERIFY(rig.run.setupLocked);
        QVERIFY(!w.action("Setup1")->isEnabled());
        QVERIFY(!w.portBox()->isEnabled());
        w.action("tasteverriegeln")->trigger();
        QVERIFY(!rig.run.setupLocked);
        QVERIFY(w.action("Setup1")->isEnabled());
        QVERIFY(w.portBox()->isEnabled());
        // A port that is not present stays disabled even when unlocked.
        w.setEnabledByName("iscom1", false);
        QVERIFY(!w.portBox()->isEnabled());
        w.setEnabledByName("iscom1", true);
        w.action("tasteverriegeln")->trigger();
        QVERIFY(rig.run.setupLocked);
        QVERIFY(!w.portBox()->isEnabled());
    }

    void kestrelKeepsTheSetupLocked() {
        Rig rig;
        rig.settings->setSwitch(Key::Kestrel, true);
        rig.settings->setSwitch(Key::Seton, false);
        TFQuenlarkMain& w = rig.make();
        w.action("tasteverriegeln")->trigger();
        QVERIFY(rig.run.setupLocked);
        QVERIFY(w.action("tasteverriegeln")->isChecked());
        rig.settings->setSwitch(Key::Seton, true);
        w.action("tasteverriegeln")->trigger();
        QVERIFY(!rig.run.setupLocked);
    }

    void setupCommandCountsUnprocessedPackets() {
        Rig rig;
        for (const char* name : {"X0100001.tx1", "X0100002.TX1", "X0100003.tx1", "X0100003.rd1"})
            rig.dir.write(name, "x");
        bool openedWhileFlagged = false;
        rig.hooks.openSetup = [&] {
            openedWhileFlagged = rig.run.setupOpen;
            return false;
        };
        TFQuenlarkMain& w = rig.make();
        w.setupCommand(); // locked: nothing
        QVERIFY(rig.ui.messages.empty());
        rig.run.setupLocked = false;
        rig.ui.answers = {kAnswerLeft}; // "zurück"
        w.setupCommand();
        QVERIFY(!openedWhileFlagged);
        QCOMPARE(int(rig.ui.messages.size()), 1);
        QCOMPARE(rig.ui.messages[0].text,
                 "Ändern Sie die Einstellungen nur, wenn keine Dateneingänge zu erwarten sind und alle bereits "
                 "empfangenen Daten verarbeitet wurden.\r\n(z.Z. 3 nicht verarbeitete Pakete)"_cp);
        QCOMPARE(rig.ui.messages[0].leftCaption, "zurück"_cp);
        QCOMPARE(rig.ui.messages[0].rightCaption, std::string("weiter"));
        rig.ui.answers = {kAnswerRight};
        w.setupCommand();
        QVERIFY(openedWhileFlagged);
        QVERIFY(!rig.run.setupOpen);
    }

    void setupThatNeedsARestartClosesTheWindow() {
        Rig rig;
        rig.run.setupLocked = false;
        rig.hooks.openSetup = [] { return true; };
        TFQuenlarkMain& w = rig.make();
        w.show();
        rig.ui.answers = {kAnswerRight, kAnswerRight};
        w.setupCommand();
        QCOMPARE(rig.ui.messages.back().text, "Bei diesen Änderungen macht sich ein Neustart erforderlich. Die "
                                              "Anwendung wird jetzt beeendet und muß neu gestartet werden!"_cp);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
    }

    void waitingPacketsShowInTheStatusBar() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        gui::QtUi ui(rig.clock);
        ui.attach(&w, &rig.run);
        ui.showWaitingPackets(3);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("3 Pakete warten"));
        ui.showWaitingPackets(1);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("1 Paket wartet"));
        ui.showWaitingPackets(0);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        ui.attach(nullptr, nullptr);
    }

    void portMessagesReachTheWindow() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        gui::QtUi ui(rig.clock);
        ui.listLine("early line, before the window");
        ui.attach(&w, &rig.run);
        QCOMPARE(w.listCount(), 1);
        ui.setLamp("Shape1", Colour::Maroon);
        QCOMPARE(w.lamp("Shape1")->colour(), QColor(128, 0, 0));
        ui.setLamp("lampeauswertung", Colour::Lime);
        QCOMPARE(w.lamp("lampeauswertung")->colour(), QColor(0, 255, 0));
        ui.setLabel("LabelAction", " aktiviert ", Colour::Lime, Colour::Black);
        QCOMPARE(w.label("LabelAction")->text(), QStringLiteral(" aktiviert "));
        QCOMPARE(w.label("LabelAction")->palette().color(QPalette::Window), QColor(0, 255, 0));
        ui.setLabel("Label1", "M\xfc-Ger\xe4t", Colour::ButtonFace, Colour::Black);
        QCOMPARE(w.label("Label1")->text(), QStringLiteral("Mü-Gerät"));
        ui.setLabel("gitter3", "17", Colour::ButtonFace, Colour::Black);
        QCOMPARE(w.grid()->item(1, 2)->text(), QStringLiteral("17"));
        ui.setChecked("machweiter", false);
        QVERIFY(!w.action("machweiter")->isChecked());
        QVERIFY(rig.run.processingOn); // a tick through the UI port only displays
        ui.setChecked("iscom1", true);
        QVERIFY(w.portBox()->isChecked());
        QVERIFY(!rig.run.portSwitchedOn);

        ui.packetListLine("10:15 - M\xfcller, Max - 12 Tests > LDT bereitgestellt", "X0100A2F");
        ui.listLine("->ERROR X0100A30.rd1 Datei hat ung\xfcltiges Format ! 13.05.2024 10:11:12");
        ui.listLine("TimeOut von Port1");
        QCOMPARE(ui.listSize(), 4u);
        QCOMPARE(w.list()->item(1)->text(), QStringLiteral("10:15 - Müller, Max - 12 Tests > LDT bereitgestellt"));
        QCOMPARE(w.list()->item(1)->data(Qt::UserRole).toString(), QStringLiteral("X0100A2F"));
        ui.listTrimFront(2);
        QCOMPARE(ui.listSize(), 2u);
        QCOMPARE(w.list()->item(0)->text(), QStringLiteral("->ERROR X0100A30.rd1 Datei hat ungültiges Format ! "
                                                           "13.05.2024 10:11:12"));
    }

    void doubleClickShowsTheArchivedRecordSetOfAPacketOnly() {
        Rig rig;
        rig.dir.write("ablage/X0100A2F.dat", "P|1||4711||M\xfcller^Max\r\nR|1|^^^WBC|7.2\r\n");
        rig.dir.write("ablage/secret.dat", "not to be shown");
        TFQuenlarkMain& w = rig.make();
        w.addListLine(QStringLiteral("10:15 - ../secret - 1 Tests > LDT bereitgestellt"), QStringLiteral("../secret"));
        w.addListLine(QStringLiteral("10:16 - Müller, Max - 1 Tests > LDT bereitgestellt"), QStringLiteral("X0100A2F"));
        w.addListLine(QStringLiteral("10:17 - X0100A2F - 1 Tests"), QString());

        w.openListItem(w.list()->item(0));
        w.openListItem(w.list()->item(2));
        QVERIFY(w.findChildren<QDialog*>(QStringLiteral("recordSetViewer")).isEmpty());

        w.openListItem(w.list()->item(1));
        const auto viewers = w.findChildren<QDialog*>(QStringLiteral("recordSetViewer"));
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers[0]->findChild<QPlainTextEdit*>()->toPlainText(),
                 QStringLiteral("P|1||4711||Müller^Max\nR|1|^^^WBC|7.2\n"));
        QVERIFY(viewers[0]->findChild<QPlainTextEdit*>()->isReadOnly());
        QVERIFY(!rig.dir.exists("ablage/X0100A2F.txt"));
    }

    void receiverEventsCountAndFillTheGrid() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        for (int e : {1, 2, 2, 8, 0, 13})
            w.receiverEvent(1, e);
        QCOMPARE(rig.events.size(), std::size_t(6));
        QStringList counts;
        for (int c = 0; c < 8; ++c)
            counts << w.grid()->item(1, c)->text();
        QCOMPARE(counts,
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")}));
    }

    void backupAndRestoreFromTheMenu() {
        Rig rig;
        rig.dir.write("Quenlark.ini", "[last]\r\ncom1=1\r\n");
        TFQuenlarkMain& w = rig.make();
        w.show();
        rig.ui.answers = {kAnswerLeft, kAnswerRight};
        w.action("Einstellungensichern1")->trigger();
        QCOMPARE(rig.dir.read("Quenlark.cfg"), std::string("[last]\r\ncom1=1\r\n"));
        QCOMPARE(w.windowTitle(), QString());

        // Restore with no test list backup but a settings backup: restored, port box from the file, program ends.
        rig.dir.write("Quenlark.ini", "[last]\r\ncom1=0\r\n");
        rig.ui.answers = {kAnswerLeft, kAnswerRight};
        w.action("Einstzellungenrcksichern1")->trigger();
        QCOMPARE(rig.dir.read("Quenlark.ini"), std::string("[last]\r\ncom1=1\r\n"));
        QVERIFY(w.portBox()->isChecked());
        QCOMPARE(w.windowTitle(), QStringLiteral("! Einstellungen wurden zurückgesichert"));
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
    }

    void restoreWithoutBackupKeepsTheProgramRunning() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        w.show();
        rig.ui.answers = {kAnswerLeft};
        w.restoreCommand();
        QCOMPARE(rig.ui.messages.back().text, "Problem beim Rücksichern der Einstellungen !"_cp);
        QTest::qWait(0);
        QVERIFY(w.isVisible());
        QCOMPARE(rig.shutdowns, 0);
    }

    void infoAndHelpNotices() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        w.action("Info1")->trigger();
        QVERIFY(rig.ui.messages.back().text.starts_with("Quenlark "));
        QVERIFY(rig.ui.messages.back().text.ends_with(
            "\r\nAnbindung Laborgeräte an Computer-Systeme\r\n(serial - clinical standards)"_cp));
        QCOMPARE(rig.ui.messages.back().leftCaption, std::string("ok"));
        w.action("N6")->trigger();
        QCOMPARE(rig.ui.messages.back().text,
                 std::string("Keine Hilfe vorhanden: weder quenlark.htm noch index.html wurde gefunden."));
    }

    void ticksRunOnTheirTimersAndNeverOverlap() {
        Rig rig;
        bool evalTimerActiveInTick = true;
        TFQuenlarkMain* wp = nullptr;
        rig.hooks.activate = [&] {
            rig.run.evaluationTimerOn = true;
            rig.run.supervisionTimerOn = true;
            return true;
        };
        rig.hooks.evaluationTick = [&] {
            ++rig.evaluationTicks;
            evalTimerActiveInTick = wp->evaluationTimer()->isActive();
            // The supervision timer fires while the tick waits in a message form: it must not run now.
            wp->onSupervisionTimer();
        };
        TFQuenlarkMain& w = rig.make();
        wp = &w;
        QVERIFY(!w.evaluationTimer()->isActive());
        QVERIFY(!w.supervisionTimer()->isActive());
        w.runActivation();
        QVERIFY(w.evaluationTimer()->isActive());
        QVERIFY(w.supervisionTimer()->isActive());
        QCOMPARE(w.evaluationTimer()->interval(), 2000);
        QCOMPARE(w.supervisionTimer()->interval(), 1555);

        w.onEvaluationTimer();
        QCOMPARE(rig.evaluationTicks, 1);
        QCOMPARE(rig.supervisionTicks, 0);
        QVERIFY(!evalTimerActiveInTick);
        QVERIFY(w.evaluationTimer()->isActive());
        w.onSupervisionTimer();
        QCOMPARE(rig.supervisionTicks, 1);

        // A stage switched the evaluation timer off: it stays off after the tick.
        rig.hooks.evaluationTick = [&] { rig.run.evaluationTimerOn = false; };
        TFQuenlarkMain& w2 = rig.make();
        w2.runActivation();
        w2.onEvaluationTimer();
        QVERIFY(!w2.evaluationTimer()->isActive());
    }

    void activationThatFailsEndsTheProgram() {
        Rig rig;
        rig.hooks.activate = [] { return false; };
        TFQuenlarkMain& w = rig.make();
        w.show();
        w.runActivation();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
        QVERIFY(!w.evaluationTimer()->isActive());
    }

    void closingWaitsForARunningTick() {
        Rig rig;
        TFQuenlarkMain* wp = nullptr;
        rig.hooks.evaluationTick = [&] {
            wp->close(); // e.g. the user closes while a message form of the tick is open
            QCOMPARE(rig.shutdowns, 0);
        };
        TFQuenlarkMain& w = rig.make();
        wp = &w;
        w.show();
        w.onEvaluationTimer();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
        w.close();
        QCOMPARE(rig.shutdowns, 1);
    }

    void quitRequestedByAStageClosesAfterTheTick() {
        Rig rig;
        rig.hooks.quitRequested = [&] { return rig.run.quitRequested; };
        rig.hooks.evaluationTick = [&] { rig.run.quitRequested = true; };
        TFQuenlarkMain& w = rig.make();
        w.show();
        w.onEvaluationTimer();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
    }

    void portBoxClickReportsToTheApplication() {
        Rig rig;
        std::vector<bool> switched;
        rig.hooks.portSwitched = [&](bool on) {
            switched.push_back(on);
            rig.app.setPortSwitchedOn(on);
        };
        rig.run.setupLocked = false;
        TFQuenlarkMain& w = rig.make();
        w.show();
        QTest::mouseClick(w.portBox(), Qt::LeftButton, {}, QPoint(5, w.portBox()->height() / 2));
        QCOMPARE(switched, std::vector<bool>{true});
        QVERIFY(rig.run.portSwitchedOn);
        // Switching by the program does not report back, and only displays.
        w.setCheckedByName("iscom1", false);
        QCOMPARE(switched.size(), std::size_t(1));
        QVERIFY(rig.run.portSwitchedOn);
    }

    // The same sequence of core steps, display calls and application calls ends in the same running state with
    // the window and without it.
    void windowAndHeadlessEndInTheSameState() {
        struct End {
            bool processingOn;
            bool portSwitchedOn;
            bool operator==(const End&) const = default;
        };
        const auto drive = [](app::Application& application, UiPort& ui, Settings& settings) {
            RunningState& run = application.running();
            eval::Env env{settings, ui, application.clock(), run};
            eval::pauseProcessing(env, "Test");
            ui.setChecked("machweiter", true);
            application.setPortSwitchedOn(true);
            ui.setChecked("iscom1", false);
            eval::resumeProcessing(env);
            ui.setChecked("machweiter", false);
            application.setProcessingOn(false);
            ui.setChecked("machweiter", true);
            ui.setChecked("iscom1", false);
            return End{run.processingOn, run.portSwitchedOn};
        };

        Rig rig;
        TFQuenlarkMain& w = rig.make();
        gui::QtUi qtUi(rig.clock);
        qtUi.attach(&w, &rig.run);
        const End withWindow = drive(rig.app, qtUi, *rig.settings);
        qtUi.attach(nullptr, nullptr);
        QVERIFY(w.action("machweiter")->isChecked());
        QVERIFY(!w.portBox()->isChecked());

        std::ostringstream err;
        HeadlessUi headlessUi(err);
        app::Application headlessApp(app::Options{}, rig.clock, headlessUi);
        const End headless = drive(headlessApp, headlessUi, *rig.settings);

        QVERIFY(withWindow == headless);
        QVERIFY(!withWindow.processingOn);
        QVERIFY(withWindow.portSwitchedOn);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
