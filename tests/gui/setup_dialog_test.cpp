/*
 * Drives the setup dialog TFORMSetup against an INI file written into a temporary directory.
 * Activation fills the controls from Settings, and control signals enable or hide parts of the
 * pages. setCommand builds the port parameter line from the interface controls, and closeRequest
 * asks whether to save, then checks and writes the values and calls the hooks. Rig holds the file,
 * a ScriptedUi that answers messages in script order, and counting hooks. open() must run before
 * any control lookup, and each case uses a fresh Rig so files and answers never carry over.
 */
#include "gui/qt_text.h"
#include "gui/setup_dialog.h"

#include "config/setup_save.h"

#include "base/codepage.h"
#include "base/ini.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace ql;
using namespace ql::literals;
using ql::gui::TFORMSetup;

namespace {

// Starting configuration with \r\n line ends: a serial parameter line for com1, four device class
// items of which item2 is empty, class ABL on com1, total timeout 30, character timeout 100, port1
// set to 1, and 9106 set to 1 so the rewrite to 2 on saving is visible.
constexpr const char* kIni = "[mode]\r\n"
                             "com1=9600,n,8,1,x 10 STXETX 30000 100\r\n"
                             "[geraet]\r\n"
                             "count=4\r\n"
                             "item1=ABL\r\n"
                             "item2=\r\n"
                             "item3=Osmetech\r\n"
                             "item4=Labgeo-PT10\r\n"
                             "com1=ABL\r\n"
                             "GN1=1\r\n"
                             "timeout=30\r\n"
                             "xtimeout=100\r\n"
                             "[settings]\r\n"
                             "port1=1\r\n"
                             "[8220]\r\n"
                             "9106=1\r\n";

// A setup dialog on a temporary data directory; messages go to a script.
struct Rig {
    test::TempDir dir;
    test::ScriptedUi ui;
    Paths paths;
    std::unique_ptr<Settings> settings;
    gui::SetupDialogHooks hooks;
    std::unique_ptr<TFORMSetup> dialog;
    int supervisionRestarts = 0;
    int savedCalls = 0;

    // The file is written before Settings is made. Cases that change the file later do it before
    // open(), and the dialog shows those changes (clear=7 in activationFillsTheControls).
    explicit Rig(std::string_view ini = kIni) {
        paths.dataDir = dir.path();
        paths.iniPath = dir / "Quenlark.ini";
        paths.logPath = dir / "quenlark.log";
        dir.write("Quenlark.ini", ini);
        settings = std::make_unique<Settings>(paths.iniPath, paths.dataDir);
        hooks.supervisionRestart = [this] { ++supervisionRestarts; };
        hooks.saved = [this] { ++savedCalls; };
    }
    // Creates a new dialog each time, dropping any earlier one. portControls decides whether the
    // port group starts enabled.
    TFORMSetup& open(bool portControls = true) {
        dialog = std::make_unique<TFORMSetup>(*settings, ui, paths, hooks);
        dialog->activate(portControls);
        return *dialog;
    }
    // Looks controls up by object name and aborts the whole run with qFatal when one is missing,
    // so a renamed control fails loudly instead of giving null.
    template <typename W> W* find(const char* name) const {
        auto* w = dialog->findChild<W*>(QString::fromUtf8(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    // These return null when the control for key is of another widget type, which makes the
    // following call crash instead of silently passing.
    QLineEdit* edit(Key key) const { return qobject_cast<QLineEdit*>(dialog->control(key)); }
    QCheckBox* check(Key key) const { return qobject_cast<QCheckBox*>(dialog->control(key)); }
    QComboBox* combo(Key key) const { return qobject_cast<QComboBox*>(dialog->control(key)); }
    // Chooses an entry of a list as the user would (the list reports its activation).
    static void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        if (index < 0)
            qFatal("no entry %s", qPrintable(text));
        box->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices.
        // Emitting it by hand makes the dialog's reaction to a user choice run.
        emit box->activated(index);
    }
    // Closes with the given answer to "Setup-Werte speichern ?"; later answers follow.
    bool closeAnswering(std::initializer_list<int> answers) {
        // Replaces any earlier script. The result is closeRequest's: true after Ja in these cases,
        // false after Nein or Escape.
        ui.answers.assign(answers.begin(), answers.end());
        return dialog->closeRequest();
    }
    std::string stored(std::string_view section, std::string_view key) const {
        // A fresh IniFile reads what is on disk now; "<missing>" tells an absent key apart from an
        // empty value.
        return IniFile(paths.iniPath).read(section, key).value_or("<missing>");
    }
};

} // namespace

class SetupDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Six tabs in this order. Every key from config::setupKeys() must have a control, and QVERIFY2
    // names the key that has none.
    void sixPagesWithTheirCaptions() {
        Rig rig;
        TFORMSetup& d = rig.open();
        QCOMPARE(d.windowTitle(), QStringLiteral(" Quenlark    Setup"));
        QStringList tabs;
        for (int i = 0; i < d.pages()->count(); ++i)
            tabs << d.pages()->tabText(i);
        QCOMPARE(tabs, (QStringList{QStringLiteral("Allgemeines"), QStringLiteral("Schnittstelle"),
                                    QStringLiteral("Settings LDT"), QStringLiteral("Settings BDT/GDT"),
                                    QStringLiteral("BDT-Vor-/Nachtext"), QStringLiteral("Barcode-Druck")}));
        // Every setting the model knows has a control.
        for (Key key : config::setupKeys())
            QVERIFY2(d.control(key), keyDef(key).name.data());
    }

    void activationFillsTheControls() {
        Rig rig;
        // The file is rewritten with an extra [stuff] section, then timeout is set to 12 before
        // open(), so activation sees clear=7 and a total timeout below range.
        rig.dir.write("Quenlark.ini", std::string(kIni) + "[stuff]\r\nclear=7\r\n");
        IniFile(rig.paths.iniPath).write("geraet", "timeout", "12");
        TFORMSetup& d = rig.open();
        // Missing practice numbers show their placeholders.
        QCOMPARE(rig.edit(Key::P0201)->text(), QStringLiteral("00000000"));
        QCOMPARE(rig.edit(Key::P8312)->text(), QStringLiteral("000"));
        QCOMPARE(rig.edit(Key::Clear)->text(), QStringLiteral("7"));
        QCOMPARE(rig.find<QLineEdit>("LDTVersion")->text(), QStringLiteral("LDT1014.01"));
        QCOMPARE(rig.find<QLineEdit>("Zeichensatz")->text(), QStringLiteral(" 1  (7 Bit deutsch)"));
        // A total timeout outside 15..1000 shows 30.
        QCOMPARE(rig.find<QLineEdit>("timeout")->text(), QStringLiteral("30"));
        QCOMPARE(rig.find<QComboBox>("Baudrate")->currentText(), QStringLiteral("9600"));
        QCOMPARE(rig.find<QComboBox>("Paritaet")->currentText(), QStringLiteral("none"));
        QCOMPARE(rig.find<QComboBox>("Austauschprotokoll")->currentText(), QStringLiteral("STXETX"));
        // The stored line is shown unchanged, and baud rate, parity and protocol are parsed back
        // out of it.
        QCOMPARE(d.parameterLineShown(), QStringLiteral("9600,n,8,1,x 10 STXETX 30000 100"));
        // The device class list holds the non-empty items in alphabetical order; the current class is selected.
        QComboBox* classes = rig.combo(Key::GeraetCom1);
        QStringList items;
        for (int i = 0; i < classes->count(); ++i)
            items << classes->itemText(i);
        QCOMPARE(items,
                 (QStringList{QStringLiteral("ABL"), QStringLiteral("Labgeo-PT10"), QStringLiteral("Osmetech")}));
        QCOMPARE(classes->currentText(), QStringLiteral("ABL"));
        // The XML directory belongs to the XML customer variant only.
        QVERIFY(rig.find<QWidget>("PanelXML")->isHidden());
        // A serial protocol: serial controls on, port number and path off.
        QVERIFY(rig.find<QComboBox>("Baudrate")->isEnabled());
        QVERIFY(!rig.find<QComboBox>("Portnummer")->isEnabled());
        QVERIFY(!rig.find<QLineEdit>("PfadDatei")->isEnabled());
    }

    void portControlsFollowThePortCheckBox() {
        Rig rig;
        // Without port controls the port group and protocol list are disabled. A second open(true)
        // builds a new dialog where they are enabled.
        rig.open(false);
        QVERIFY(!rig.find<QWidget>("GroupPort1")->isEnabled());
        QVERIFY(!rig.find<QComboBox>("Austauschprotokoll")->isEnabled());
        rig.open(true);
        QVERIFY(rig.find<QComboBox>("Austauschprotokoll")->isEnabled());
    }

    void protocolChoiceArrangesThePage() {
        Rig rig;
        rig.open();
        auto* protocol = rig.find<QComboBox>("Austauschprotokoll");
        struct Case {
            const char* protocol;
            bool portNumber, path, serial;
        };
        // Each protocol enables one group: TCPIP-HL7 the port number, SERVER and SERVERXL the
        // path, ASTM2 the five serial lists. The output panel and the device class stay enabled
        // for every choice.
        const Case cases[] = {
            {"TCPIP-HL7", true, false, false},
            {"SERVER", false, true, false},
            {"SERVERXL", false, true, false},
            {"ASTM2", false, false, true},
        };
        for (const auto& c : cases) {
            Rig::choose(protocol, QString::fromUtf8(c.protocol));
            QCOMPARE(rig.find<QComboBox>("Portnummer")->isEnabled(), c.portNumber);
            QCOMPARE(rig.find<QLineEdit>("PfadDatei")->isEnabled(), c.path);
            for (const char* name : {"Baudrate", "Paritaet", "AnzahlBits", "Stoppbits", "Protokoll"})
                QCOMPARE(rig.find<QComboBox>(name)->isEnabled(), c.serial);
            QVERIFY(rig.find<QWidget>("PanelAusgabe")->isEnabled());
            QVERIFY(rig.combo(Key::GeraetCom1)->isEnabled());
        }
    }

    void setBuildsTheLineOrRefusesWithItsMessage() {
        struct Case {
            const char* protocol;
            const char* baud;
            const char* port;
            const char* path;
            const char* charTimeout;
            const char* line; // empty: refused
            const char* message;
        };
        // An empty line marks a refusal and its expected message. Built lines have five words:
        // serial settings, "Port:" plus number, or the path first, then 10, the protocol, 30000
        // and the character timeout. In the TCPIP case " 22 001x" is reduced to 22001, and an
        // empty character timeout gives 0. TCPIP2 is refused with the TCPIP message.
        const Case cases[] = {
            {"STXETX", "9600", "", "", "100", "9600,n,8,1,x 10 STXETX 30000 100", ""},
            {"TCPIP-HL7", "9600", "22002", "", "100", "Port:22002 10 TCPIP-HL7 30000 100", ""},
            // The port number and the timeouts are reduced to their digits; no character timeout is 0.
            {"TCPIP", "9600", " 22 001x", "", "", "Port:22001 10 TCPIP 30000 0", ""},
            {"SERVER", "9600", "", "/srv/in/*.csv", "500", "/srv/in/*.csv 10 SERVER 30000 500", ""},
            {"TCPIP2", "9600", "", "", "100", "", "Bei Austauschprotokoll TCPIP bitte eine Portnummer angeben!"},
            {"SERVERXL", "9600", "", "", "100", "",
             "Bei Austauschprotokoll SERVER oder SERVERXL bitte Pfad und Datei angeben!"},
            {"ASTM", "", "", "", "100", "", "Bitte geben Sie eine Baudrate an!"},
        };
        for (const auto& c : cases) {
            Rig rig;
            TFORMSetup& d = rig.open();
            Rig::choose(rig.find<QComboBox>("Austauschprotokoll"), QString::fromUtf8(c.protocol));
            auto* baud = rig.find<QComboBox>("Baudrate");
            // The baud list has no empty entry, so one is added and selected to give an empty baud
            // rate.
            if (*c.baud == 0) {
                baud->addItem(QString());
                baud->setCurrentIndex(baud->count() - 1);
            }
            rig.find<QComboBox>("Portnummer")->setEditText(QString::fromUtf8(c.port));
            rig.find<QLineEdit>("PfadDatei")->setText(QString::fromUtf8(c.path));
            rig.find<QLineEdit>("xtimeout")->setText(QString::fromUtf8(c.charTimeout));
            const bool built = d.setCommand();
            // A line is built exactly when the case expects one.
            QCOMPARE(built, *c.line != 0);
            if (built) {
                QCOMPARE(d.parameterLineShown(), QString::fromUtf8(c.line));
                QVERIFY(rig.ui.messages.empty());
                // The character timeout field is rewritten from the built line. section(' ', 4)
                // keeps the fifth word onward, so "Port:22001 10 TCPIP 30000 0" leaves "0" in the
                // field.
                QCOMPARE(rig.find<QLineEdit>("xtimeout")->text(),
                         QString::fromUtf8(c.line).section(QLatin1Char(' '), 4));
            } else {
                // A refusal shows exactly one message with one beep and leaves the shown line as
                // it was loaded from kIni.
                QCOMPARE(rig.ui.texts(), (std::vector<std::string>{c.message}));
                QCOMPARE(rig.ui.beeps, 1);
                QCOMPARE(d.parameterLineShown(), QStringLiteral("9600,n,8,1,x 10 STXETX 30000 100"));
            }
        }
    }

    void closingWithoutSavingWritesNothing() {
        // Nein and Escape must behave alike. The single question carries Ja/Nein with a beep, the
        // port stays available, no restart is flagged, the file is byte for byte unchanged and the
        // restart hook never runs.
        for (int answer : {kAnswerRight, kAnswerEscape}) {
            Rig rig;
            TFORMSetup& d = rig.open();
            const std::string before = rig.dir.read("Quenlark.ini");
            rig.edit(Key::P0203)->setText(QStringLiteral("Praxis Dr. Neu"));
            QVERIFY(!rig.closeAnswering({answer}));
            QCOMPARE(rig.ui.texts(), (std::vector<std::string>{"Setup-Werte speichern ?"}));
            QCOMPARE(rig.ui.messages[0].leftCaption, std::string("Ja"));
            QCOMPARE(rig.ui.messages[0].rightCaption, std::string("Nein"));
            QCOMPARE(rig.ui.beeps, 1);
            QVERIFY(d.portAvailable());
            QVERIFY(!d.restartNeeded());
            QCOMPARE(rig.dir.read("Quenlark.ini"), before);
            QCOMPARE(rig.supervisionRestarts, 0);
        }
    }

    // Each changed control lands in its own section and key. The stored practice name is compared
    // in the code page form made by _cp, because the control holds UTF-8.
    void savingWritesTheControlsAndTheFixedValues() {
        Rig rig;
        TFORMSetup& d = rig.open();
        rig.edit(Key::P0203)->setText(gui::u8("Praxis Dr. Müller"));
        rig.check(Key::R8490a)->setChecked(true);
        rig.check(Key::LDT3_0)->setChecked(true);
        rig.combo(Key::SatzartLDT)->setCurrentText(QStringLiteral("8203"));
        rig.edit(Key::Vortext)->setText(QStringLiteral("{Datum}"));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        QVERIFY(d.saved());
        QCOMPARE(rig.stored("8220", "0203"), "Praxis Dr. Müller"_cp);
        QCOMPARE(rig.stored("8204", "8490a"), std::string("1"));
        QCOMPARE(rig.stored("settings", "LDT3_0"), std::string("1"));
        QCOMPARE(rig.stored("8220", "SatzartLDT"), std::string("8203"));
        QCOMPARE(rig.stored("settings", "vortext"), std::string("{Datum}"));
        // The character set is always "2" after saving, the LDT version follows LDT_aD.
        QCOMPARE(rig.stored("8220", "9106"), std::string("2"));
        QCOMPARE(rig.stored("8220", "9212"), std::string("LDT1014.01"));
        QCOMPARE(rig.stored("mode", "com1"), std::string("9600,n,8,1,x 10 STXETX 30000 100"));
        // Nothing that needs a restart changed.
        QVERIFY(!d.restartNeeded());
        // The supervision restart hook and the saved hook each run once on saving, even though
        // restartNeeded() is false. The labels Label1 and labelp1 are set through the UI with the
        // class and the protocol.
        QCOMPARE(rig.supervisionRestarts, 1);
        QCOMPARE(rig.savedCalls, 1);
        QCOMPARE(rig.ui.labels["Label1"], std::string("ABL"));
        QCOMPARE(rig.ui.labels["labelp1"], std::string("STXETX"));
        QCOMPARE(rig.ui.texts(), (std::vector<std::string>{"Setup-Werte speichern ?"}));
    }

    void totalTimeoutLimits() {
        struct Case {
            const char* shown;
            const char* stored;
            bool refused;
        };
        // Accepted and refused values at both ends: 13, 14 and 1000 are stored as typed, while 12
        // and 1001 are refused and 30 is stored instead. A refusal adds a plain box; an accepted
        // value leaves only the save question.
        const Case cases[] = {{"14", "14", false},
                              {"13", "13", false},
                              {"1000", "1000", false},
                              {"12", "30", true},
                              {"1001", "30", true}};
        for (const auto& c : cases) {
            Rig rig;
            rig.open();
            rig.find<QLineEdit>("timeout")->setText(QString::fromUtf8(c.shown));
            QVERIFY(rig.closeAnswering({kAnswerLeft}));
            QCOMPARE(rig.stored("geraet", "timeout"), std::string(c.stored));
            if (c.refused) {
                QCOMPARE(rig.ui.texts().back(),
                         "Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von 30 wird beibehalten."_cp);
                QCOMPARE(rig.ui.messages.back().kind, MessageKind::PlainBox);
            } else {
                QCOMPARE(rig.ui.messages.size(), std::size_t{1});
            }
        }
    }

    // Three separate rigs. Changing the port stores it and sets LabelCom to com3. Changing the
    // baud rate needs setCommand to rebuild the line before the save, which then stores the new
    // line. In both cases a restart is needed, while setCommand rebuilding the identical line
    // flags none.
    void restartOnPortOrParameterLineChange() {
        {
            Rig rig;
            TFORMSetup& d = rig.open();
            rig.combo(Key::Port1)->setCurrentText(QStringLiteral("3"));
            QVERIFY(rig.closeAnswering({kAnswerLeft}));
            QVERIFY(d.restartNeeded());
            QCOMPARE(rig.stored("settings", "port1"), std::string("3"));
            QCOMPARE(rig.ui.labels["LabelCom"], std::string("com3"));
        }
        {
            Rig rig;
            TFORMSetup& d = rig.open();
            rig.find<QComboBox>("Baudrate")->setCurrentText(QStringLiteral("19200"));
            QVERIFY(d.setCommand());
            QVERIFY(rig.closeAnswering({kAnswerLeft}));
            QVERIFY(d.restartNeeded());
            QCOMPARE(rig.stored("mode", "com1"), std::string("19200,n,8,1,x 10 STXETX 30000 100"));
        }
        {
            // "set" giving the same line is no change.
            Rig rig;
            TFORMSetup& d = rig.open();
            QVERIFY(d.setCommand());
            QVERIFY(rig.closeAnswering({kAnswerLeft}));
            QVERIFY(!d.restartNeeded());
        }
    }

    void directoryThatCannotBeCreatedKeepsTheOldOne() {
        Rig rig;
        // A plain file named blocker makes blocker/ldt impossible to create, while xmlout can be
        // created.
        rig.dir.write("blocker", "a file, not a directory");
        rig.open();
        const std::string old = rig.settings->text(Key::DirLdt);
        const QString wanted = QString::fromStdString((rig.dir / "blocker" / "ldt").string());
        rig.edit(Key::DirLdt)->setText(wanted);
        rig.edit(Key::DirXML)->setText(QString::fromStdString((rig.dir / "xmlout").string()));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        // The failed directory keeps its old setting. The message is the second text after the
        // save question, and quotes the wanted path in code page form with a trailing "/".
        QCOMPARE(rig.settings->text(Key::DirLdt), old);
        QCOMPARE(rig.ui.texts().at(1), "Kann Verzeichnis \"" + toCpPath(wanted) + "/\" nicht erstellen !(?)\r\n" +
                                           "Altes Verzeichnis \"" + old + "\" wird beibehalten.");
        // The other directory was created and stored with its trailing separator.
        QVERIFY(std::filesystem::is_directory(rig.dir / "xmlout"));
        QCOMPARE(rig.stored("dir", "XML"), (rig.dir / "xmlout").string() + "/");
    }

    void badFileAgeKeepsTheOldValue() {
        Rig rig;
        rig.open();
        // "zwei" is no number, so the file age keeps its old value, and the message quotes that
        // kept value.
        rig.edit(Key::Clear)->setText(QStringLiteral("zwei"));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        QCOMPARE(rig.ui.texts().at(1), "Wert für Dateialter ist ungültig !\r\nDer Wert von "_cp +
                                           rig.settings->text(Key::Clear) + " wird beibehalten.");
    }

    void normControlsDependOnEachOther() {
        Rig rig;
        rig.open();
        QCheckBox* norm = rig.check(Key::Norm1);
        QCheckBox* diff = rig.check(Key::Normdiff1);
        auto* ages = rig.find<QWidget>("PanelAlter");
        // Normdiff1 is enabled only while Norm1 is checked. The age panel is shown only while
        // Normdiff1 is checked.
        norm->setChecked(false);
        QVERIFY(!diff->isEnabled());
        QVERIFY(ages->isHidden());
        norm->setChecked(true);
        QVERIFY(diff->isEnabled());
        diff->setChecked(true);
        QVERIFY(!ages->isHidden());
        diff->setChecked(false);
        QVERIFY(ages->isHidden());
    }

    void standardSettingsFillTheDialogAndRebuildTheLine() {
        Rig rig;
        TFORMSetup& d = rig.open();
        // The standard for Osmetech sets protocol ASTM2, baud 57600, Norm1 and LDT1, and rebuilds
        // the shown line from them. Saving then stores class, norm flag and line and flags a
        // restart, because the line changed.
        Rig::choose(rig.combo(Key::GeraetCom1), QStringLiteral("Osmetech"));
        rig.find<QPushButton>("ButtonStandard")->click();
        QCOMPARE(rig.find<QComboBox>("Austauschprotokoll")->currentText(), QStringLiteral("ASTM2"));
        QCOMPARE(rig.find<QComboBox>("Baudrate")->currentText(), QStringLiteral("57600"));
        QVERIFY(rig.check(Key::Norm1)->isChecked());
        QVERIFY(rig.check(Key::LDT1)->isChecked());
        QCOMPARE(d.parameterLineShown(), QStringLiteral("57600,n,8,1,x 10 ASTM2 30000 100"));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        QVERIFY(d.restartNeeded());
        QCOMPARE(rig.stored("geraet", "com1"), std::string("Osmetech"));
        QCOMPARE(rig.stored("settings", "norm1"), std::string("1"));
        QCOMPARE(rig.stored("mode", "com1"), std::string("57600,n,8,1,x 10 ASTM2 30000 100"));

        // A TCP class with the second parameter choice.
        Rig tcp;
        TFORMSetup& t = tcp.open();
        Rig::choose(tcp.combo(Key::GeraetCom1), QStringLiteral("Labgeo-PT10"));
        t.standardSettingsCommand();
        QCOMPARE(t.parameterLineShown(), QStringLiteral("Port:22001 10 TCPIP 30000 100"));
        QVERIFY(tcp.find<QComboBox>("Portnummer")->isEnabled());
        QVERIFY(!tcp.find<QComboBox>("Baudrate")->isEnabled());
        QVERIFY(tcp.closeAnswering({kAnswerLeft}));
        QCOMPARE(tcp.stored("settings", "Para2"), std::string("1"));
        QCOMPARE(tcp.stored("settings", "Para1"), std::string("0"));
    }

    void confOpensTheTestListWithTheParameterChoice() {
        Rig rig;
        IniFile(rig.paths.iniPath).write("settings", "Para1", "1");
        std::vector<std::pair<bool, bool>> seen;
        // The hook receives both parameter flags by reference. From the file it gets Para1=1 and
        // an absent Para2 read as false. What it writes back is what saving stores.
        rig.hooks.openTestList = [&](bool& p1, bool& p2) {
            seen.emplace_back(p1, p2);
            p1 = false;
            p2 = true;
        };
        rig.open();
        rig.find<QPushButton>("ButtonConf")->click();
        QCOMPARE(seen, (std::vector<std::pair<bool, bool>>{{true, false}}));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        QCOMPARE(rig.stored("settings", "Para1"), std::string("0"));
        QCOMPARE(rig.stored("settings", "Para2"), std::string("1"));
    }

    void devicePathIsShownAndSaved() {
        Rig rig;
        IniFile(rig.paths.iniPath).write("settings", "device1", "/dev/ttyUSB0");
        rig.open();
        QCOMPARE(rig.edit(Key::Device1)->text(), QStringLiteral("/dev/ttyUSB0"));
        rig.edit(Key::Device1)->setText(QStringLiteral("/dev/ttyACM1"));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        QCOMPARE(rig.stored("settings", "device1"), std::string("/dev/ttyACM1"));
    }

    // close() runs the closing rule through the close event exactly once: one question. After Nein
    // the dialog is hidden with result Rejected.
    void closeBoxRunsTheClosingRuleOnce() {
        Rig rig;
        TFORMSetup& d = rig.open();
        d.show();
        rig.ui.answers = {kAnswerRight};
        d.close();
        QCOMPARE(rig.ui.texts(), (std::vector<std::string>{"Setup-Werte speichern ?"}));
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void deviceClassIsFoundByTyping() {
        Rig rig;
        rig.open();
        QComboBox* classes = rig.combo(Key::GeraetCom1);
        // Typing lower-case "os" in the class list still selects Osmetech.
        QTest::keyClicks(classes, QStringLiteral("os"));
        QCOMPARE(classes->currentText(), QStringLiteral("Osmetech"));
    }

    // The practice data the start-up check asks for is light blue while it is empty, and turns white when filled.
    void missingPracticeDataIsLightBlue() {
        Rig rig;
        IniFile(rig.paths.iniPath).write("8220", "0203", "Praxis Dr. Muster");
        IniFile(rig.paths.iniPath).write("8220", "0216", "  ");
        TFORMSetup& d = rig.open();
        // Missing means empty or blank. 0216 holds only spaces and counts as missing, 0203 is
        // filled, and 0201 and 8312 show placeholders and are not missing. A missing field's Base
        // colour equals missingColour().
        const std::pair<Key, bool> expected[] = {{Key::P0201, false}, {Key::P0203, false}, {Key::P0205, true},
                                                 {Key::P0215, true},  {Key::P0216, true},  {Key::P8300, true},
                                                 {Key::P8312, false}, {Key::P0101, false}, {Key::P3109, false}};
        for (const auto& [key, missing] : expected) {
            QCOMPARE(d.markedMissing(key), missing);
            QCOMPARE(rig.edit(key)->palette().color(QPalette::Base) == TFORMSetup::missingColour(), missing);
        }
        // The notice label is shown while any required field is missing, and hidden once the four
        // empty ones are filled.
        QVERIFY(!rig.find<QLabel>("LabelPflichtfelder")->isHidden());
        for (Key key : {Key::P0205, Key::P0215, Key::P0216, Key::P8300})
            rig.edit(key)->setText(QStringLiteral("x"));
        QVERIFY(!d.markedMissing(Key::P8300));
        QVERIFY(rig.edit(Key::P8300)->palette().color(QPalette::Base) != TFORMSetup::missingColour());
        QVERIFY(rig.find<QLabel>("LabelPflichtfelder")->isHidden());
        // Marking is live: clearing a filled field marks it again without reopening.
        rig.edit(Key::P0201)->clear();
        QVERIFY(d.markedMissing(Key::P0201));
    }

    // A stored line the setup cannot read is shown as it is with a notice; the interface controls stay empty, and it
    // is saved back unchanged unless a new line is built.
    void unreadableParameterLineIsKeptAsItIs() {
        Rig rig;
        // "COM1 9600 TEST" is no line the setup can parse. It is shown as is with its notice, the
        // baud and protocol lists stay empty, and COM1 is not added as a baud entry.
        IniFile(rig.paths.iniPath).write("mode", "com1", "COM1 9600 TEST");
        TFORMSetup& d = rig.open();
        QVERIFY(d.parameterLineUnreadable());
        QVERIFY(!rig.find<QLabel>("LabelZeileUnlesbar")->isHidden());
        QCOMPARE(d.parameterLineShown(), QStringLiteral("COM1 9600 TEST"));
        auto* baud = rig.find<QComboBox>("Baudrate");
        QCOMPARE(baud->currentText(), QString());
        QCOMPARE(baud->findText(QStringLiteral("COM1")), -1);
        QCOMPARE(rig.find<QComboBox>("Austauschprotokoll")->currentText(), QString());
        // "set" refuses to build a line from empty controls.
        QVERIFY(!d.setCommand());
        QCOMPARE(rig.ui.texts().back(), std::string("Bitte geben Sie eine Baudrate an!"));
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        // Saving writes the unreadable line back unchanged, because no new line was built.
        QCOMPARE(rig.stored("mode", "com1"), std::string("COM1 9600 TEST"));

        // Building a line replaces it and the notice goes.
        Rig again;
        IniFile(again.paths.iniPath).write("mode", "com1", "COM1 9600 TEST");
        TFORMSetup& d2 = again.open();
        // All six interface lists have to be chosen before setCommand can build a line. Building
        // it clears the unreadable flag and hides the notice.
        Rig::choose(again.find<QComboBox>("Baudrate"), QStringLiteral("9600"));
        Rig::choose(again.find<QComboBox>("Paritaet"), QStringLiteral("none"));
        Rig::choose(again.find<QComboBox>("AnzahlBits"), QStringLiteral("8"));
        Rig::choose(again.find<QComboBox>("Stoppbits"), QStringLiteral("1"));
        Rig::choose(again.find<QComboBox>("Protokoll"), QStringLiteral("Xon/Xoff"));
        Rig::choose(again.find<QComboBox>("Austauschprotokoll"), QStringLiteral("STXETX"));
        QVERIFY(d2.setCommand());
        QVERIFY(!d2.parameterLineUnreadable());
        QVERIFY(again.find<QLabel>("LabelZeileUnlesbar")->isHidden());
        QCOMPARE(d2.parameterLineShown(), QStringLiteral("9600,n,8,1,x 10 STXETX 30000 100"));
    }

    // Tab moves through every page in reading order (a row before the next, left to right within a row); read-only
    // fields are no tab stops and look read-only.
    void tabOrderFollowsTheLayoutOnEveryPage() {
        Rig rig;
        // norm1 and normdiff1 are set so the age panel is visible and its fields are part of the
        // checked chain.
        IniFile(rig.paths.iniPath).write("settings", "norm1", "1");
        IniFile(rig.paths.iniPath).write("settings", "normdiff1", "1");
        TFORMSetup& d = rig.open();
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (int page = 0; page < d.pages()->count(); ++page) {
            d.pages()->setCurrentIndex(page);
            QApplication::processEvents();
            QWidget* content = static_cast<QScrollArea*>(d.pages()->currentWidget())->widget();
            // The visible tab stops of the page in focus chain order, starting after the tab bar.
            QList<QWidget*> chain;
            // Starts at the tab bar and follows the focus chain until it comes back there. Guard
            // caps the walk at 500 steps so a chain that never closes still ends.
            QWidget* w = d.pages()->tabBar();
            for (int guard = 0; guard < 500; ++guard) {
                w = w->nextInFocusChain();
                if (w == d.pages()->tabBar())
                    break;
                // Only stops a user can reach on the current page count: inside its content,
                // visible, enabled, accepting Tab and with no focus proxy. Duplicates are dropped.
                if (content->isAncestorOf(w) && w->isVisibleTo(content) && w->isEnabled() &&
                    (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !chain.contains(w))
                    chain << w;
            }
            // A page needs at least two stops for the order check to mean anything; the message
            // names the page.
            QVERIFY2(chain.size() > 1, qPrintable(d.pages()->tabText(page)));
            for (int i = 1; i < chain.size(); ++i) {
                const QRect a(chain[i - 1]->mapTo(content, QPoint(0, 0)), chain[i - 1]->size());
                const QRect b(chain[i]->mapTo(content, QPoint(0, 0)), chain[i]->size());
                // Two widgets share a row when their vertical ranges overlap. Example: a at y
                // 10..29 (centre 19) and b starting at y 25 share a row, so b must lie further
                // right. A b starting at y 30 is a new row, allowed since 30 is at or below 19.
                const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
                const bool inOrder = sameRow ? b.left() > a.left() : b.top() >= a.center().y();
                QVERIFY2(inOrder,
                         qPrintable(d.pages()->tabText(page) + QStringLiteral(": ") + chain[i - 1]->objectName() +
                                    QStringLiteral(" before ") + chain[i]->objectName()));
            }
            // On the interface page (index 1) the port choice is the first stop.
            if (page == 1)
                QCOMPARE(chain.first(), d.control(Key::Port1));
        }
        // Read-only fields take no Tab focus and use the window colour as their base, so they do
        // not look editable.
        for (const char* name : {"LDTVersion", "Zeichensatz", "LogDatei", "DatenVerzeichnis", "Parameterzeile"}) {
            auto* field = rig.find<QLineEdit>(name);
            QVERIFY(!(field->focusPolicy() & Qt::TabFocus));
            QCOMPARE(field->palette().color(QPalette::Base), field->palette().color(QPalette::Window));
        }
    }

    void standardSettingsSayWhatTheyChanged() {
        Rig rig;
        TFORMSetup& d = rig.open();
        Rig::choose(rig.combo(Key::GeraetCom1), QStringLiteral("Osmetech"));
        d.standardSettingsCommand();
        // The report is a plain box that starts with the class name and lists each change with its
        // former value after "bisher". Repeating the command on the now-matching controls gives
        // the no-change text.
        const Message& report = rig.ui.messages.back();
        QCOMPARE(report.kind, MessageKind::PlainBox);
        const std::string& text = report.text;
        QVERIFY(text.starts_with("Standardeinstellung f\xfcr Osmetech gesetzt.\r\nGe\xe4ndert:"));
        for (const char* change : {"\r\nBaudrate: 57600 (bisher 9600)", "\r\nAustauschprotokoll: ASTM2 (bisher STXETX)",
                                   "\r\nParameterzeile: 57600,n,8,1,x 10 ASTM2 30000 100 (bisher 9600,n,8,1,x 10 "
                                   "STXETX 30000 100)",
                                   "\r\nNormwerte \xfc"
                                   "bertragen: ein (bisher aus)"})
            QVERIFY2(text.find(change) != std::string::npos, text.c_str());
        // The same again changes nothing, and says so.
        d.standardSettingsCommand();
        QCOMPARE(rig.ui.messages.back().text,
                 std::string("Standardeinstellung f\xfcr Osmetech gesetzt.\r\nEs wurde nichts ge\xe4ndert."));
    }

    void labelCutModeIsAPairOfRadioButtons() {
        Rig rig;
        // EinzelSchneiden=1 checks the single-cut button. Clicking the other button of the pair
        // unchecks it, and saving stores 0.
        IniFile(rig.paths.iniPath).write("BarCode", "EinzelSchneiden", "1");
        TFORMSetup& d = rig.open();
        auto* single = qobject_cast<QRadioButton*>(d.control(Key::BcEinzelSchneiden));
        auto* atEnd = rig.find<QRadioButton>("EndeSchneiden");
        QVERIFY(single);
        QVERIFY(single->isChecked());
        QVERIFY(!atEnd->isChecked());
        atEnd->click();
        QVERIFY(!single->isChecked());
        QVERIFY(rig.closeAnswering({kAnswerLeft}));
        QCOMPARE(rig.stored("BarCode", "EinzelSchneiden"), std::string("0"));
    }

    // The dialog never opens larger than the screen; its pages scroll instead.
    void dialogFitsTheScreen() {
        Rig rig;
        TFORMSetup& d = rig.open();
        d.show();
        // The frame must fit the available screen area, and every page must be a QScrollArea so
        // that content larger than the screen scrolls.
        const QRect screen = d.screen()->availableGeometry();
        QVERIFY(d.frameGeometry().width() <= screen.width());
        QVERIFY(d.frameGeometry().height() <= screen.height());
        for (int page = 0; page < d.pages()->count(); ++page)
            QVERIFY(qobject_cast<QScrollArea*>(d.pages()->widget(page)));
    }

private:
    // Converts a Qt string with gui::toCp, so expected messages are built in the same code page as
    // the ones the dialog shows.
    static std::string toCpPath(const QString& s) { return gui::toCp(s); }
};

QTEST_MAIN(SetupDialogTest)
#include "setup_dialog_test.moc"
