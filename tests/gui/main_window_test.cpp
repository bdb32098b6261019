/*
 * Qt Test case for the main window TFQuenlarkMain. Each test builds a Rig: a temporary data
 * directory, a fake clock, a scripted message UI, an Application, and hooks that count ticks and
 * shutdowns and pass switches on to the application. The tests then drive menu actions, labels,
 * timers, QtUi port calls, closing and stop signals, and check the widgets, the running state and
 * the messages the script received. Answers for message forms are queued in rig.ui.answers before
 * the call that asks, and a close that ends the program is awaited with QTRY because the window
 * hides later.
 */
#include "gui/lamp.h"
#include "gui/main_window.h"
#include "gui/message_dlg.h"
#include "gui/qt_text.h"
#include "gui/qt_ui.h"

#include "base/codepage.h"
#include "base/headless_ui.h"
#include "base/monthly_log.h"
#include "evaluation/cycle.h"
#include "platform/fs.h"
#include "platform/stop_signals.h"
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
#include <QTextBrowser>
#include <QTimer>

#include <csignal>

#include <sstream>

using namespace ql;
using namespace ql::literals;
using ql::gui::TFQuenlarkMain;
using ql::gui::u8;

namespace {

// A window on a temporary data directory whose messages go to a script.
struct Rig {
    test::TempDir dir;
    test::FakeClock clock;
    test::ScriptedUi ui;
    // The window changes the running state through the application, as the desktop program wires it.
    app::Application app{app::Options{}, clock, ui};
    // run refers into app, which is declared just above it, so app is built first. Any change a
    // test makes to rig.run is seen by the application and by the window.
    RunningState& run = app.running();
    // Created in the constructor rather than here because it needs the ini path and data
    // directory, which are only set there.
    std::unique_ptr<Settings> settings;
    gui::MainWindowHooks hooks;
    std::unique_ptr<TFQuenlarkMain> window;
    int evaluationTicks = 0;
    int supervisionTicks = 0;
    int shutdowns = 0;
    std::vector<std::pair<int, int>> events;

    // Every path lies inside the temporary directory, and all are set before make, so the window
    // and the settings only ever touch test files.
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
        // Switches made in the window go through the application's setters, so run.processingOn
        // and run.portSwitchedOn change as they do in the program.
        hooks.processingSwitched = [this](bool on) { app.setProcessingOn(on); };
        hooks.portSwitched = [this](bool on) { app.setPortSwitchedOn(on); };
        hooks.receiverEvent = [this](int port, int event) {
            events.emplace_back(port, event);
            // Only events 1 to 12 are counted, at index event - 1. For example, event 8 increments
            // eventCounters[7], while events 0 and 13 are only recorded in events.
            if (event >= 1 && event <= 12)
                ++run.eventCounters[static_cast<std::size_t>(event - 1)];
        };
    }
    // A second call destroys the previous window, so references to it must not be used afterwards.
    // Tests set any hook they change before calling make.
    TFQuenlarkMain& make() {
        window = std::make_unique<TFQuenlarkMain>(run, *settings, clock, ui, hooks);
        return *window;
    }
};

// One string per action: "-" for a separator, otherwise object name, text and portable shortcut
// joined by "|". "|on" or "|off" is added only for checkable actions, so an item with no shortcut
// that cannot be checked ends in a bare "|".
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
                                      QStringLiteral("machweiter|&Verarbeitung aktiv|Ctrl+W|on"),
                                      QStringLiteral("-"),
                                      QStringLiteral("TasteLegende|&Legende zeigen|Ctrl+L|off"),
                                      QStringLiteral("-"),
                                      QStringLiteral("Einstellungensichern1|Einstellungen &sichern|"),
                                      QStringLiteral("Einstzellungenrcksichern1|Einstellungen &rücksichern|"),
                                      QStringLiteral("-"),
                                      QStringLiteral("TasteErneut|Pakete &erneut verarbeiten ...|"),
                                      QStringLiteral("-"),
                                      QStringLiteral("tasteverriegeln|Se&tup verriegelt||on"),
                                  }));
        // machweiter must be the default action of the Extras menu.
        QCOMPARE(extras->defaultAction(), w.action("machweiter"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Quenlark"));
        // Every item has its own hot letter within its menu.
        QSet<QChar> letters;
        // The hot letter is the character after the first '&'. Six distinct letters (v, l, s, r,
        // e, t) for the six non-separator items mean no two items share one.
        for (const QAction* a : extras->actions()) {
            if (a->isSeparator())
                continue;
            const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(a->text()));
            letters.insert(a->text().at(amp + 1).toLower());
        }
        QCOMPARE(letters.size(), 6);
    }

    void legendTogglesTheWidth() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        // 284 is the narrow width without the legend and 560 the wide one. Triggering the action
        // and calling toggleLegend must each flip both the width and the checked state.
        QCOMPARE(w.width(), 284);
        w.action("TasteLegende")->trigger();
        QCOMPARE(w.width(), 560);
        QVERIFY(w.action("TasteLegende")->isChecked());
        w.toggleLegend();
        QCOMPARE(w.width(), 284);
        QVERIFY(!w.action("TasteLegende")->isChecked());
        // The counter grid headings.
        QStringList headings;
        // Row 0 of the grid holds the eight headings; the counts are in row 1.
        for (int c = 0; c < 8; ++c)
            headings << w.grid()->item(0, c)->text();
        QCOMPARE(headings, (QStringList{QStringLiteral("ready"), QStringLiteral("rc"), QStringLiteral("rcd"),
                                        QStringLiteral("error"), QStringLiteral("ok"), QStringLiteral("stop"),
                                        QStringLiteral("rstd"), QStringLiteral("t-out")}));
    }

    void processingToggleShowsItsLabelStates() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        // With no restart delay, the restart steps finish within the QTRY waits below.
        w.setRestartDelay(0);
        QLabel* label = w.label("LabelVerarbeitung");
        QCOMPARE(label->text(), QStringLiteral("Verarbeitung aktiv"));

        w.action("machweiter")->trigger();
        QVERIFY(!w.action("machweiter")->isChecked());
        QVERIFY(!rig.run.processingOn);
        QCOMPARE(label->text(), QStringLiteral("Verarbeitung wird unterbrochen"));
        // While the pause is pending, the label is maroon with white text; once the pause has
        // settled, it is red with yellow text.
        QCOMPARE(label->palette().color(QPalette::Window), QColor(128, 0, 0));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 255));

        // A click on the label toggles too.
        // The pause takes effect at once when no packet is being processed.
        QTRY_COMPARE(label->text(), QStringLiteral("Verarbeitung unterbrochen"));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(255, 0, 0));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 0));

        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(w.action("machweiter")->isChecked());
        QVERIFY(rig.run.processingOn);
        // Switching processing back on first shows the navy restart text. It then shows the green
        // "fortsetzen" text once the evaluation timer is running again.
        QCOMPARE(label->text(), QStringLiteral("Neustart Verarbeitung ..."));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 0, 128));
        QTRY_COMPARE(label->text(), QStringLiteral("Verarbeitung fortsetzen ..."));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 128, 0));
        QVERIFY(rig.run.evaluationTimerOn);
        QVERIFY(w.evaluationTimer()->isActive());
        // The next tick shows processing running again.
        w.onEvaluationTimer();
        QCOMPARE(label->text(), QStringLiteral("Verarbeitung aktiv"));
    }

    // A pause asked for while a packet is being processed settles when that tick has returned.
    void pauseDuringATickSettlesAfterIt() {
        Rig rig;
        TFQuenlarkMain* wp = nullptr;
        QString duringTick;
        // The hook runs inside onEvaluationTimer. It toggles processing and then waits 20 ms with
        // events processed, so the label read here shows the state during the tick, not after it.
        // wp is set after make because the hook only runs later.
        rig.hooks.evaluationTick = [&] {
            wp->toggleProcessing();
            QTest::qWait(20);
            duringTick = wp->label("LabelVerarbeitung")->text();
        };
        TFQuenlarkMain& w = rig.make();
        wp = &w;
        w.onEvaluationTimer();
        QCOMPARE(duringTick, QStringLiteral("Verarbeitung wird unterbrochen"));
        QCOMPARE(w.label("LabelVerarbeitung")->text(), QStringLiteral("Verarbeitung unterbrochen"));
    }

    void setupLockDisablesSetupAndPort() {
        Rig rig;
        int opened = 0;
        rig.hooks.openSetup = [&] {
            ++opened;
            return false;
        };
        TFQuenlarkMain& w = rig.make();
        // A fresh running state starts with the setup locked and the port box disabled.
        QVERIFY(rig.run.setupLocked);
        QVERIFY(!w.portBox()->isEnabled());
        // "&Setup" stays reachable while locked and tells how the lock is released.
        w.action("Setup1")->trigger();
        // While locked, the Setup action does not reach openSetup and only shows the note on how
        // to release the lock.
        QCOMPARE(opened, 0);
        QCOMPARE(rig.ui.texts(), std::vector<std::string>{"Das Setup ist verriegelt.\r\nZum Freigeben im Menü "
                                                          "\"Extras\" den Haken bei \"Setup verriegelt\" "
                                                          "entfernen (Alt+E, T)."_cp});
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
        // With Kestrel on and Seton off, the unlock action leaves the setup locked and its tick
        // set. Once Seton is on, the same action unlocks the setup.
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
        // Three of these four names count as unprocessed packets: the two lower-case .tx1 files
        // and the upper-case .TX1 file. The .rd1 file is not counted, as the expected "3 nicht
        // verarbeitete Pakete" shows.
        for (const char* name : {"X0100001.tx1", "X0100002.TX1", "X0100003.tx1", "X0100003.rd1"})
            rig.dir.write(name, "x");
        bool openedWhileFlagged = false;
        rig.hooks.openSetup = [&] {
            openedWhileFlagged = rig.run.setupOpen;
            return false;
        };
        TFQuenlarkMain& w = rig.make();
        w.setupCommand(); // locked: only the note how to release the lock
        QCOMPARE(int(rig.ui.messages.size()), 1);
        rig.ui.messages.clear();
        rig.run.setupLocked = false;
        // The left answer, "zurück", turns back at the warning, so openSetup is not called. The
        // right answer, "weiter", lets it run.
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
        // The first answer passes the setup warning, and the second answers the restart notice.
        // The window then closes outside the call, so the wait is by QTRY.
        rig.ui.answers = {kAnswerRight, kAnswerRight};
        w.setupCommand();
        QCOMPARE(rig.ui.messages.back().text, "Bei diesen Änderungen macht sich ein Neustart erforderlich. Die "
                                              "Anwendung wird jetzt beendet und muß neu gestartet werden!"_cp);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
    }

    void waitingPacketsShowInTheStatusBar() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        gui::QtUi ui(rig.clock);
        ui.attach(&w, &rig.run);
        // 3 gives the plural form, 1 the singular form, and 0 clears the message.
        ui.showWaitingPackets(3);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("3 Pakete warten"));
        ui.showWaitingPackets(1);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("1 Paket wartet"));
        ui.showWaitingPackets(0);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        // Detaching leaves ui with no pointers to the window or the running state.
        ui.attach(nullptr, nullptr);
    }

    void portMessagesReachTheWindow() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        gui::QtUi ui(rig.clock);
        // A line listed before attach is kept and added to the window when it is attached, so the
        // list holds one item.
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
        // The port text is single-byte, with \xfc and \xe4 for the umlauts. The window shows it
        // converted, as "Mü-Gerät".
        ui.setLabel("Label1", "M\xfc-Ger\xe4t", Colour::ButtonFace, Colour::Black);
        QCOMPARE(w.label("Label1")->text(), QStringLiteral("Mü-Gerät"));
        // "gitter3" addresses the third cell of the counter row: row 1, column 2.
        ui.setLabel("gitter3", "17", Colour::ButtonFace, Colour::Black);
        QCOMPARE(w.grid()->item(1, 2)->text(), QStringLiteral("17"));
        ui.setChecked("machweiter", false);
        QVERIFY(!w.action("machweiter")->isChecked());
        QVERIFY(rig.run.processingOn); // a tick through the UI port only displays
        // Checking through the port only changes the display: the port box becomes checked, but
        // run.portSwitchedOn stays false.
        ui.setChecked("iscom1", true);
        QVERIFY(w.portBox()->isChecked());
        QVERIFY(!rig.run.portSwitchedOn);

        // A packet line stores its packet name under Qt::UserRole, which later opens its record
        // set.
        ui.packetListLine("10:15 - M\xfcller, Max - 12 Tests > LDT bereitgestellt", "X0100A2F");
        ui.listLine("->ERROR X0100A30.rd1 Datei hat ung\xfcltiges Format ! 13.05.2024 10:11:12");
        ui.listLine("TimeOut von Port1");
        // Four lines: the early line and the three added here. Trimming two from the front leaves
        // the error line first.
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
        // The record set is stored with CR LF and a single-byte ü. The viewer is expected to show
        // it with LF line ends and the umlaut decoded.
        rig.dir.write("ablage/X0100A2F.dat", "P|1||4711||M\xfcller^Max\r\nR|1|^^^WBC|7.2\r\n");
        rig.dir.write("ablage/secret.dat", "not to be shown");
        TFQuenlarkMain& w = rig.make();
        w.addListLine(QStringLiteral("10:15 - ../secret - 1 Tests > LDT bereitgestellt"), QStringLiteral("../secret"));
        w.addListLine(QStringLiteral("10:16 - Müller, Max - 1 Tests > LDT bereitgestellt"), QStringLiteral("X0100A2F"));
        w.addListLine(QStringLiteral("10:17 - X0100A2F - 1 Tests"), QString());

        // Neither the item whose packet name holds "../" nor the item with no packet name opens a
        // viewer, so the file outside the packet naming is never shown.
        w.openListItem(w.list()->item(0));
        w.openListItem(w.list()->item(2));
        QVERIFY(w.findChildren<QDialog*>(QStringLiteral("recordSetViewer")).isEmpty());

        w.openListItem(w.list()->item(1));
        const auto viewers = w.findChildren<QDialog*>(QStringLiteral("recordSetViewer"));
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers[0]->findChild<QPlainTextEdit*>()->toPlainText(),
                 QStringLiteral("P|1||4711||Müller^Max\nR|1|^^^WBC|7.2\n"));
        QVERIFY(viewers[0]->findChild<QPlainTextEdit*>()->isReadOnly());
        // Viewing writes no text copy of the record set next to the archive.
        QVERIFY(!rig.dir.exists("ablage/X0100A2F.txt"));
    }

    void receiverEventsCountAndFillTheGrid() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        // Six events are passed on to the hook. Event 1 counts once and event 2 twice, and event 8
        // lands in the eighth column, "t-out". Events 0 and 13 fall outside 1 to 12 and change no
        // count.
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
        // The left answer confirms the backup, which copies the ini file byte for byte to
        // Quenlark.cfg. The right answer is queued for the notice that follows.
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
        // One turn of the event loop gives any deferred close a chance to run, so the visible
        // window and zero shutdowns show that a failed restore does not end the program.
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
        // Without a help file of the practice, the help page that comes with the program.
        const std::size_t before = rig.ui.messages.size();
        w.action("N6")->trigger();
        // The help action adds no message; it opens the dialog named "helpViewer" with the
        // program's help text.
        QCOMPARE(rig.ui.messages.size(), before);
        auto* help = w.findChild<QDialog*>(QStringLiteral("helpViewer"));
        QVERIFY(help);
        QVERIFY(help->findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("Setup verriegelt")));
    }

    void ticksRunOnTheirTimersAndNeverOverlap() {
        Rig rig;
        bool evalTimerActiveInTick = true;
        TFQuenlarkMain* wp = nullptr;
        // Activation starts the timers only because this hook sets both flags, giving intervals of
        // 2000 ms and 1555 ms.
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
        // The evaluation timer is stopped while its tick runs and started again afterwards.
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
        // When activation fails, the window closes through one shutdown and never starts the
        // evaluation timer.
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
            // The answer "Ja" is queued for the question that close asks. Inside the tick, the
            // shutdown is held back, and it runs once the tick has returned.
            rig.ui.answers = {kAnswerLeft}; // "Quenlark beenden ?" answered "Ja"
            wp->close();                    // e.g. the user closes while a message form of the tick is open
            QCOMPARE(rig.shutdowns, 0);
        };
        TFQuenlarkMain& w = rig.make();
        wp = &w;
        w.show();
        w.onEvaluationTimer();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
        // A close after the shutdown runs no second shutdown.
        w.close();
        QCOMPARE(rig.shutdowns, 1);
    }

    void quitRequestedByAStageClosesAfterTheTick() {
        Rig rig;
        // The window reads this hook after the tick, so the flag set during the tick closes the
        // window once, through the normal shutdown.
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
        // A click by the user reports once through hooks.portSwitched with true, and the hook
        // passes it on to the application.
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
        // drive runs the same steps against either UI. The ui.setChecked calls only change the
        // display, so the end state comes from pauseProcessing, resumeProcessing and the two
        // application setters. The port is on from setPortSwitchedOn(true), and processing is off
        // because setProcessingOn(false) is the last setter called.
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
        // After the steps, the window shows the last display calls, machweiter checked and the
        // port box unchecked, even though the running state says otherwise.
        QVERIFY(w.action("machweiter")->isChecked());
        QVERIFY(!w.portBox()->isChecked());

        std::ostringstream err;
        HeadlessUi headlessUi(err);
        // A second application without a window shares the clock and the settings, so only the UI
        // differs between the two runs.
        app::Application headlessApp(app::Options{}, rig.clock, headlessUi);
        const End headless = drive(headlessApp, headlessUi, *rig.settings);

        QVERIFY(withWindow == headless);
        QVERIFY(!withWindow.processingOn);
        QVERIFY(withWindow.portSwitchedOn);
    }

    // The close box asks while the port or the processing is on; "Ja" runs the shutdown, anything else keeps running.
    void closeAsksWhilePortOrProcessingIsOn_data() {
        QTest::addColumn<bool>("port");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        // Escape and "Nein" keep the window open. With port and processing both off, nothing is
        // asked and the window closes at once.
        QTest::newRow("port on, Ja") << true << false << int(kAnswerLeft) << true << true;
        QTest::newRow("processing on, Nein") << false << true << int(kAnswerRight) << true << false;
        QTest::newRow("both on, Escape") << true << true << int(kAnswerEscape) << true << false;
        QTest::newRow("both off") << false << false << int(kAnswerEscape) << false << true;
    }
    void closeAsksWhilePortOrProcessingIsOn() {
        QFETCH(bool, port);
        QFETCH(bool, processing);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        Rig rig;
        // processingOn must be set before make, and the port box is checked directly on the window
        // before it is shown.
        rig.run.processingOn = processing;
        TFQuenlarkMain& w = rig.make();
        w.portBox()->setChecked(port);
        w.show();
        rig.ui.answers = {answer};
        w.close();
        // Exactly one question is asked when port or processing is on, and none otherwise.
        QCOMPARE(rig.ui.messages.size(), std::size_t(asked ? 1 : 0));
        if (asked) {
            QCOMPARE(rig.ui.messages[0].text, "Quenlark beenden ?\r\nDer Empfang an der Schnittstelle und die "
                                              "Verarbeitung der Datenpakete enden."_cp);
            QCOMPARE(rig.ui.messages[0].leftCaption, std::string("Ja"));
            QCOMPARE(rig.ui.messages[0].rightCaption, std::string("Nein"));
        }
        QCOMPARE(w.isVisible(), !closed);
        QCOMPARE(rig.shutdowns, closed ? 1 : 0);
    }

    // SIGTERM (logout, shutdown) and SIGINT end the window through the normal shutdown without asking; a message
    // form open in a tick is dismissed as Escape would, and the tick returns before the shutdown runs.
    void stopSignalsRunTheNormalShutdown_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("where");
        QTest::newRow("SIGTERM") << SIGTERM << QStringLiteral("idle");
        QTest::newRow("SIGINT while a tick's message form is open") << SIGINT << QStringLiteral("tick");
        QTest::newRow("SIGTERM while the setup is open") << SIGTERM << QStringLiteral("setup");
    }
    void stopSignalsRunTheNormalShutdown() {
        QFETCH(int, signal);
        QFETCH(QString, where);
        Rig rig;
        int answer = -1;
        TFQuenlarkMain* wp = nullptr;
        // The signal is raised just before a message form opens. The form is dismissed with the
        // result 255, and no shutdown has run by the time it returns.
        const auto openForm = [&] {
            ::raise(signal);
            answer = gui::TBVMessageDlg::showMessage(wp, QStringLiteral("Datum ungültig !"), QStringLiteral("Ja"),
                                                     QStringLiteral("Nein"));
            QCOMPARE(rig.shutdowns, 0);
        };
        rig.hooks.evaluationTick = openForm;
        rig.hooks.openSetup = [&] {
            openForm();
            return false;
        };
        rig.run.setupLocked = false;
        TFQuenlarkMain& w = rig.make();
        wp = &w;
        w.portBox()->setChecked(true);
        // The window only reacts to stop signals after this call, so it comes before any raise.
        w.closeOnStopSignals();
        w.show();
        if (where == QLatin1String("tick")) {
            w.onEvaluationTimer();
        } else if (where == QLatin1String("setup")) {
            rig.ui.answers = {kAnswerRight}; // "weiter"
            w.setupCommand();
        } else {
            ::raise(signal);
        }
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(rig.shutdowns, 1);
        // Nothing asked but the setup's own question.
        QCOMPARE(rig.ui.messages.size(), std::size_t(where == QLatin1String("setup") ? 1 : 0));
        if (where != QLatin1String("idle"))
            QCOMPARE(answer, 255);
        // The window is destroyed and the stop request cleared, so the next row starts with no
        // pending stop.
        rig.window.reset();
        platform::clearStopRequest();
    }

    // The monitor shows whole lines; a result line of a tick keeps its packet; a packet that went to error/ or
    // notest/ without a line of its own gets one with the reason from the monthly log.
    void monitorLines_data() {
        QTest::addColumn<QString>("endsIn");    // where the tick leaves the packet
        QTest::addColumn<QString>("tickLine");  // what the tick writes into the list ("" nothing)
        QTest::addColumn<QStringList>("lines"); // the list afterwards
        QTest::addColumn<QString>("packetOfLast");
        const QString result = QStringLiteral("10:15 - Mustermann-Oberhausen, Maximiliane - 12 Tests > LDT "
                                              "bereitgestellt");
        QTest::newRow("exported") << QString() << result << QStringList{result} << QStringLiteral("X0100A2F");
        QTest::newRow("error") << QStringLiteral("error") << QString()
                               << QStringList{u8("HH:MM - X0100A2F > error/ Datei hat ungültiges Format !")}
                               << QStringLiteral("X0100A2F");
        QTest::newRow("notest") << QStringLiteral("notest") << QString()
                                << QStringList{QStringLiteral("HH:MM - X0100A2F > notest/ kein Test")}
                                << QStringLiteral("X0100A2F");
        const QString errorLine = u8("->ERROR X0100A2F.rd1 Datei hat ungültiges Format ! 13.05.2024 10:15:00");
        QTest::newRow("error with its own line")
            << QStringLiteral("error") << errorLine << QStringList{errorLine} << QStringLiteral("X0100A2F");
        QTest::newRow("still waiting") << QStringLiteral("stays") << QString() << QStringList{} << QString();
    }
    void monitorLines() {
        QFETCH(QString, endsIn);
        QFETCH(QString, tickLine);
        QFETCH(QStringList, lines);
        QFETCH(QString, packetOfLast);
        Rig rig;
        rig.run.paths.errorDir = rig.dir / "error";
        rig.run.paths.noTestDir = rig.dir / "notest";
        const DateTime now = toLocal(rig.clock.now());
        // The expected lines use the fake clock's hour and minute, each padded to two digits, in
        // place of "HH:MM".
        const QString hhmm =
            QStringLiteral("%1:%2").arg(now.hour, 2, 10, QLatin1Char('0')).arg(now.minute, 2, 10, QLatin1Char('0'));
        lines.replaceInStrings(QStringLiteral("HH:MM"), hhmm);
        rig.dir.write("X0100A2F.rd1", "x");
        // Two .tx1 files are pending at the start. When the tick moves or removes X0100A2F, one is
        // left, giving "1 Paket offen"; when the packet stays, "2 Pakete offen" is expected.
        rig.dir.write("X0100A2F.tx1", "");
        rig.dir.write("X0100A30.tx1", "");
        // The monthly log: the reason of the last line that names the packet's data file counts.
        const std::string path = (rig.dir / "X0100A2F.rd1").string();
        const std::string reason = endsIn == QLatin1String("notest") ? "kein Test" : "Datei hat ung\xfcltiges Format !";
        const std::string stamp = formatDateTime(now) + "  ";
        // The log names the packet's data file twice, once with an earlier reason and last with
        // the expected one. It also has a line for another packet and a closing line, so the line
        // shown must take the reason from the last entry for this file.
        platform::writeFileAtomic(app::monthlyLogPath(rig.run.paths.logPath, now),
                                  stamp + path + " > fr\xfcherer Grund\r\n" + stamp +
                                      (rig.dir / "X0100A30.rd1").string() + " > anderes Paket\r\n" + stamp + path +
                                      " > " + reason + "\r\n" + stamp + "Programmende\r\n");
        TFQuenlarkMain* wp = nullptr;
        rig.hooks.evaluationTick = [&] {
            if (!tickLine.isEmpty())
                wp->addListLine(tickLine, QString());
            if (endsIn == QLatin1String("stays"))
                return;
            for (const char* name : {"X0100A2F.rd1", "X0100A2F.tx1"}) {
                if (endsIn.isEmpty())
                    std::filesystem::remove(rig.dir / name);
                else
                    std::filesystem::create_directories(rig.dir / endsIn.toStdString()),
                        std::filesystem::rename(rig.dir / name, rig.dir / endsIn.toStdString() / name);
            }
        };
        TFQuenlarkMain& w = rig.make();
        wp = &w;
        w.onEvaluationTimer();
        QStringList shown;
        for (int i = 0; i < w.list()->count(); ++i) {
            shown << w.list()->item(i)->text();
            // Every list item carries its full text as its tooltip.
            QCOMPARE(w.list()->item(i)->toolTip(), w.list()->item(i)->text());
        }
        QCOMPARE(shown, lines);
        if (!lines.isEmpty())
            QCOMPARE(w.list()->item(w.list()->count() - 1)->data(Qt::UserRole).toString(), packetOfLast);
        QVERIFY(w.list()->wordWrap());
        QCOMPARE(w.pendingText(),
                 endsIn == QLatin1String("stays") ? QStringLiteral("2 Pakete offen") : QStringLiteral("1 Paket offen"));
    }

    void statusBarShowsPendingPacketsAndTheReceiver() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        QVERIFY(w.statusBar()->isVisible() || !w.isVisible());
        // Before any port call, the receiver shows "passiv" and no packets are pending.
        QCOMPARE(w.receiverText(), QStringLiteral("Empfänger: passiv"));
        QCOMPARE(w.pendingText(), QStringLiteral("0 Pakete offen"));
        gui::QtUi ui(rig.clock);
        ui.attach(&w, &rig.run);
        ui.setLabel("LabelAction", " aktiviert ", Colour::Lime, Colour::Black);
        // The status shows the label text without its surrounding spaces.
        QCOMPARE(w.receiverText(), QStringLiteral("Empfänger: aktiviert"));
        w.setPendingCount(1);
        QCOMPARE(w.pendingText(), QStringLiteral("1 Paket offen"));
        w.setPendingCount(12);
        QCOMPARE(w.pendingText(), QStringLiteral("12 Pakete offen"));
        w.setReceiverState(QStringLiteral("Start fehlgeschlagen"));
        QCOMPARE(w.receiverText(), QStringLiteral("Empfänger: Start fehlgeschlagen"));
        ui.attach(nullptr, nullptr);
    }

    // The clickable labels are tab stops and answer the keyboard.
    void clickableLabelsWorkFromTheKeyboard() {
        Rig rig;
        int collective = 0;
        rig.hooks.collectiveFile = [&] { ++collective; };
        TFQuenlarkMain& w = rig.make();
        w.setRestartDelay(0);
        QLabel* file = w.label("Label11");
        QLabel* processing = w.label("LabelVerarbeitung");
        for (QLabel* l : {file, processing}) {
            // Each clickable label accepts tab focus, shows a pointing cursor and has a tooltip.
            QVERIFY(l->focusPolicy() & Qt::TabFocus);
            QCOMPARE(l->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(!l->toolTip().isEmpty());
        }
        // Space and Return each run the collective-file hook once, so the count is 2. Space on the
        // processing label toggles processing off.
        QTest::keyClick(file, Qt::Key_Space);
        QTest::keyClick(file, Qt::Key_Return);
        QCOMPARE(collective, 2);
        QTest::keyClick(processing, Qt::Key_Space);
        QVERIFY(!rig.run.processingOn);
    }

    // Every heading of the counter grid shows whole.
    void counterHeadingsAreNotCut() {
        Rig rig;
        TFQuenlarkMain& w = rig.make();
        const QFontMetrics metrics(w.grid()->font());
        int columns = 0;
        for (int c = 0; c < 8; ++c) {
            // Each column must be wider than the advance of its heading in the grid's font.
            QVERIFY(w.grid()->columnWidth(c) > metrics.horizontalAdvance(w.grid()->item(0, c)->text()));
            columns += w.grid()->columnWidth(c);
        }
        // All eight columns lie inside the grid, and the grid inside the wide window.
        QVERIFY(columns <= w.grid()->width() - 2 * w.grid()->frameWidth());
        QVERIFY(w.grid()->geometry().right() < TFQuenlarkMain::kWideWidth);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
