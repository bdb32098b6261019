/*
 * Exercises the test-list setup dialog TFORMFilterCOM1 through Qt Test, covering grid contents,
 * editing, the confirmation questions, saving and loading, and the RTF help reduction. Most slots
 * build a Rig, which writes fixture files into a temporary directory, loads the running TestList
 * from DATA/quencom1.ini and opens the dialog on it with a ScriptedUi, an input box stub and a
 * file chooser stub. Answers to message boxes are appended to the ScriptedUi before the action
 * that asks, and the input box returns Rig::typed. Results are read back from the grid model, from
 * the messages recorded as "kind|text|left|right" strings, from the working list, from the running
 * list and from the file on disk. One slot uses the real QtUi and clicks a live QMessageBox from a
 * zero-delay timer, and the last two slots call rtfToPlainText directly.
 */
#include "gui/test_list_dialog.h"

#include "base/codepage.h"
#include "config/test_list.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/qt_ui.h"
#include "gui/rtf_text.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ql;
using namespace ql::literals;
using ql::config::TestList;
using ql::gui::TFORMFilterCOM1;
using ql::gui::u8;

namespace {

// One input box call: what the dialog asked.
struct Asked {
    // Filled from the three arguments of each input box call, in the order the dialog passes them.
    QString caption;
    QString prompt;
    QString defaultText;
};

// A dialog on a temporary data directory (DATA/quencom1.ini) and program directory (PROG).
struct Rig {
    // Root of both DATA and PROG; every fixture write and every file read-back in the tests goes
    // through it.
    test::TempDir dir;
    // Records the messages and beeps the dialog produces and hands out the answers queued in
    // ui.answers.
    test::ScriptedUi ui;
    // The running list given to the dialog; tests check that it stays unchanged until a close that
    // saves or discards.
    TestList list;
    // Held by pointer so it can be built in the constructor body, after the fixtures are written
    // and the list is loaded.
    std::unique_ptr<TFORMFilterCOM1> dialog;
    // One entry per input box call; inputBoxes checks that a single Enter produces exactly one
    // entry.
    std::vector<Asked> asked;
    std::optional<QString> typed; // the input box's answer (nullopt: cancelled)
    // Flattened: each chooser call appends caption, directory and pattern, so one call adds three
    // entries.
    QStringList chooserCalls;
    // Returned by the chooser stub; an empty string is what the "file dialog cancelled" row uses.
    QString chosen;

    // With the default fixture the grid shows four rows, K, NA, CL and GLU, which most slots rely
    // on.
    explicit Rig(std::string_view listFixture = "test_list/four_rows_fifth_beyond_count.ini",
                 std::string_view rtfFixture = {}) {
        if (!listFixture.empty())
            dir.write("DATA/quencom1.ini", test::readFixture(listFixture));
        if (!rtfFixture.empty())
            dir.write("PROG/filter.rtf", test::readFixture(rtfFixture));
        // Makes sure both directories exist even when no fixture was written into them, because
        // PROG is handed to the dialog as its program directory.
        std::filesystem::create_directories(dir / "PROG");
        std::filesystem::create_directories(dir / "DATA");
        list = TestList::load(listPath());
        dialog = std::make_unique<TFORMFilterCOM1>(list, listPath(), dir / "PROG", ui);
        // Both stubs capture this, so a Rig must stay where it was built; copying or moving it
        // would leave the lambdas pointing at the old object.
        dialog->setInputBox([this](const QString& caption, const QString& prompt, const QString& def) {
            asked.push_back({caption, prompt, def});
            return typed;
        });
        dialog->setFileChooser([this](const QString& caption, const QString& directory, const QString& pattern) {
            chooserCalls << caption << directory << pattern;
            return chosen;
        });
        // Starts with both Para choices off; slots that need other values call startEditing again.
        dialog->startEditing(false, false);
    }

    std::filesystem::path listPath() const { return dir / "DATA/quencom1.ini"; }
    TFORMFilterCOM1& d() { return *dialog; }

    // Reads the model's display role, which is what the grid shows, and not the stored bytes.
    QString shownCell(int row, int column) const {
        QAbstractItemModel* model = dialog->grid()->model();
        return model->data(model->index(row, column)).toString();
    }
    // For example the default fixture's ident column gives "K|NA|CL|GLU"; an empty cell leaves two
    // separators side by side, as in "K||NA|CL|GLU" after an insert.
    QString column(int column) const {
        QStringList cells;
        for (int r = 0; r < dialog->grid()->model()->rowCount(); ++r)
            cells << shownCell(r, column);
        return cells.join(QLatin1Char('|'));
    }
    // Every message shown, as "kind|text|left|right".
    QStringList messages() const {
        QStringList out;
        for (const Message& m : ui.messages)
            out << (m.kind == MessageKind::PlainBox ? QStringLiteral("box|") : QStringLiteral("form|")) +
                       gui::fromCp(m.text) + QLatin1Char('|') + gui::fromCp(m.leftCaption) + QLatin1Char('|') +
                       gui::fromCp(m.rightCaption);
        return out;
    }
    // Appends, so several calls queue answers in call order.
    void answer(std::initializer_list<int> answers) { ui.answers.insert(ui.answers.end(), answers); }
};

// The stored bytes of a grid column.
std::string field(const config::TestListRow& row, int column) {
    // Any column other than the first five named here, FeeCodes included, yields the fee codes.
    switch (column) {
    case TFORMFilterCOM1::Mark:
        return row.mark;
    case TFORMFilterCOM1::Ident:
        return row.ident;
    case TFORMFilterCOM1::Alias:
        return row.alias;
    case TFORMFilterCOM1::Unit:
        return row.unit;
    case TFORMFilterCOM1::Reference:
        return row.reference;
    default:
        return row.feeCodes;
    }
}

// Exact recorded forms of the plain boxes the dialog asks, as built by Rig::messages.
const QString kSave = QStringLiteral("box|Setup sichern ?|Ja|Nein");
const QString kInsert = u8("box|Sie möchten eine Zeile einfügen ?|OK|Nein");
const QString kDelete = u8("box|Sie möchten diese Zeile löschen ?|OK|Nein");
const QString kDeleteReally = u8("box|Sie möchten diese Zeile wirklich löschen ?|OK|Nein");
const QString kRestore = u8("box|Original-Testtabelle wiederherstellen !\nBetätigen Sie dazu den OK-Button.|OK|Nein");

} // namespace

// QTEST_MAIN runs each private slot in turn; a slot ending in _data supplies the rows that the
// slot of the same name without the suffix fetches with QFETCH.
class TestListDialogTest : public QObject {
    Q_OBJECT

private slots:
    void layoutAndTexts() {
        Rig rig;
        QCOMPARE(rig.d().windowTitle(), QStringLiteral("QUENLARK  Setup  Test-Liste  COM1"));
        QCOMPARE(rig.d().editorButton()->text(), QStringLiteral("&Editor"));
        QCOMPARE(rig.d().editorButton()->toolTip(), QStringLiteral("  Editor aktivieren   "));
        QCOMPARE(rig.d().editorButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_E));
        QCOMPARE(rig.d().countText(), QStringLiteral("4 Tests"));
        QStringList headers;
        for (int c = 0; c < TFORMFilterCOM1::ColumnCount; ++c)
            headers << rig.d().grid()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{QString(), QStringLiteral("Auswahl"), QStringLiteral("Test"),
                                       QStringLiteral("Alias-Name"), QStringLiteral("Einheit"),
                                       QStringLiteral("Normwerte"), QStringLiteral("Leistungsziffern")}));
        // The handle column is the drag grip: it has a fixed width of 22 and no heading text.
        QCOMPARE(rig.d().grid()->columnWidth(TFORMFilterCOM1::Handle), 22);
        QCOMPARE(rig.d().grid()->horizontalHeader()->sectionResizeMode(TFORMFilterCOM1::Handle), QHeaderView::Fixed);
        // No heading is cut, the last one included, and a long cell shows whole in its tooltip.
        rig.d().show();
        QHeaderView* header = rig.d().grid()->horizontalHeader();
        for (int c = TFORMFilterCOM1::Mark; c < TFORMFilterCOM1::ColumnCount; ++c)
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(headers[c]));
        QAbstractItemModel* model = rig.d().grid()->model();
        // Row 0's reference cell, "3.5;5.0", must have the same text as its tooltip.
        QCOMPARE(model->data(model->index(0, TFORMFilterCOM1::Reference), Qt::ToolTipRole),
                 model->data(model->index(0, TFORMFilterCOM1::Reference), Qt::DisplayRole));
        QStringList menu;
        for (QAction* a : rig.d().grid()->actions())
            menu << a->text();
        QCOMPARE(menu, (QStringList{QStringLiteral("Zeilen-Markierung EIN / AUS"), u8("Zeile einfügen\tEinfg"),
                                    u8("Zeile löschen\tEntf"), u8("Tabelle löschen"),
                                    QStringLiteral("Original-Testtabelle laden")}));
        // With ActionsContextMenu the grid's actions, in the order listed above, form its context
        // menu.
        QCOMPARE(rig.d().grid()->contextMenuPolicy(), Qt::ActionsContextMenu);
        // Without filter.rtf the built-in help explains the syntax.
        const QString help = rig.d().helpText();
        for (const char* part :
             {"Alt+E", "[3/1.613]mmol/l", "0;4.5;0;6;0;7.3;0;7.5;0;8", "bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8", "ab 20",
              "Kind (bzw. allgemein), Frau, Mann, "
              "Rentnerin, Rentner",
              "LZK", "LZP", "LZB", "Drag & Drop"})
            QVERIFY2(help.contains(u8(part)), part);
    }

    // A file without an [items] section yields 50 rows, all marked "X" and all with empty idents.
    void fileWithoutItemsGivesFiftyMarkedRows() {
        Rig rig("test_list/no_items_section.ini");
        QCOMPARE(rig.d().countText(), QStringLiteral("50 Tests"));
        QCOMPARE(rig.column(TFORMFilterCOM1::Mark), QStringList(50, QStringLiteral("X")).join(QLatin1Char('|')));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringList(50, QString()).join(QLatin1Char('|')));
    }

    void rowsShowTheFile() {
        // Rows come from the default fixture; only four rows show even though the fixture's name
        // mentions a fifth.
        Rig rig;
        QCOMPARE(rig.column(TFORMFilterCOM1::Mark), QStringLiteral("X|X|-|X"));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("K|NA|CL|GLU"));
        // A2 is missing: the alias is the ident. A4 is present but empty and stays empty.
        QCOMPARE(rig.column(TFORMFilterCOM1::Alias), QStringLiteral("Kalium|NA|Chlorid|"));
        QCOMPARE(rig.shownCell(0, TFORMFilterCOM1::Unit), QStringLiteral("[3/1.613]mmol/l"));
        QCOMPARE(rig.shownCell(0, TFORMFilterCOM1::Reference), QStringLiteral("3.5;5.0"));
        QCOMPARE(rig.shownCell(0, TFORMFilterCOM1::FeeCodes), QStringLiteral("LZK3550 LZP3550a"));
    }

    void unmodifiedCloseAsksNothing() {
        // Toggling the editor alone does not count as a change, so the close asks nothing, turns
        // the editor off and keeps Para1.
        Rig rig;
        rig.d().startEditing(true, true); // both on: Para1 wins
        QVERIFY(!rig.d().para2Box()->isChecked());
        rig.d().toggleEditor();
        QVERIFY(rig.d().closeRequest());
        QVERIFY(!rig.d().editorOn());
        QVERIFY(rig.d().para1());
        QVERIFY(!rig.d().para2());
        QVERIFY(rig.ui.messages.empty());
        QCOMPARE(rig.ui.beeps, 0);
    }

    // showModal blocks in its own event loop, so the checks run from a zero-delay timer inside
    // that loop.
    void showModalReturnsWhenClosedAndKeepsTheChoice() {
        Rig rig;
        rig.d().toggleEditor();
        // Leaves a cleared, modified table behind before showing, to prove that showModal starts
        // again from the running list.
        rig.d().clearTableCommand(); // left over from an earlier showing: showing starts from the running list
        bool freshWhenShown = false;
        bool closedByEscape = false;
        QTimer::singleShot(0, &rig.d(), [&] {
            freshWhenShown = rig.d().isVisible() && !rig.d().isModified() && !rig.d().editorOn() &&
                             rig.d().countText() == QStringLiteral("4 Tests");
            QTest::keyClick(rig.d().grid(), Qt::Key_Escape); // Escape closes as the close button does
            closedByEscape = !rig.d().isVisible();
            if (!closedByEscape)
                rig.d().done(QDialog::Rejected); // never leave the test in the modal loop
        });
        // The arguments set Para1 and Para2 as in startEditing, so after the close para2 is true
        // and para1 false.
        rig.d().showModal(false, true);
        QVERIFY(freshWhenShown);
        QVERIFY(closedByEscape);
        QVERIFY(rig.ui.messages.empty());
        QVERIFY(!rig.d().para1());
        QVERIFY(rig.d().para2());
    }

    void editorOffTogglesTheMarkOfTheRow() {
        // Row 2 is CL, marked "-" in the fixture; with the editor off, editing any cell of a row
        // toggles that row's mark.
        Rig rig;
        QCOMPARE(rig.d().grid()->selectionBehavior(), QAbstractItemView::SelectRows);
        rig.d().setCurrentCell(2, TFORMFilterCOM1::Unit);
        rig.d().editCurrent();
        QCOMPARE(rig.shownCell(2, TFORMFilterCOM1::Mark), QStringLiteral("X"));
        QVERIFY(rig.d().isModified());
        // Return acts like editCurrent: the mark toggles back without opening an input box, and
        // the current row stays 2.
        QTest::keyClick(rig.d().grid(), Qt::Key_Return);
        QCOMPARE(rig.shownCell(2, TFORMFilterCOM1::Mark), QStringLiteral("-"));
        QVERIFY(rig.asked.empty());
        QCOMPARE(rig.d().grid()->currentIndex().row(), 2);

        rig.d().toggleEditor();
        QVERIFY(rig.d().editorButton()->isChecked());
        // With the editor on, selection changes from whole rows to single cells.
        QCOMPARE(rig.d().grid()->selectionBehavior(), QAbstractItemView::SelectItems);
        rig.d().setCurrentCell(2, TFORMFilterCOM1::Mark);
        rig.d().editCurrent(); // the mark cell toggles with the editor on as well
        QCOMPARE(rig.shownCell(2, TFORMFilterCOM1::Mark), QStringLiteral("X"));
        QVERIFY(rig.asked.empty());
    }

    // Each row gives the column edited, the expected caption and prompt, and the text row 0 shows
    // before the edit, which is also the box's default.
    void inputBoxes_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("shownBefore");
        QTest::newRow("Test") << int(TFORMFilterCOM1::Ident) << u8("Eingabe Laborgerät-Testident")
                              << QStringLiteral("genaue Bezeichnung angeben (Leerzeichen trennt)")
                              << QStringLiteral("K");
        QTest::newRow("Alias-Name") << int(TFORMFilterCOM1::Alias) << QStringLiteral("Eingabe Alias-Name")
                                    << QStringLiteral("Test: K") << QStringLiteral("Kalium");
        QTest::newRow("Einheit") << int(TFORMFilterCOM1::Unit) << QStringLiteral("Eingabe Einheit")
                                 << QStringLiteral("Test: K") << QStringLiteral("[3/1.613]mmol/l");
        QTest::newRow("Normwerte") << int(TFORMFilterCOM1::Reference) << QStringLiteral("Eingabe Normwerte")
                                   << QStringLiteral("Test: K (Hinweise im Infofeld beachten)")
                                   << QStringLiteral("3.5;5.0");
        QTest::newRow("Leistungsziffern")
            << int(TFORMFilterCOM1::FeeCodes) << QStringLiteral("Eingabe Leistungsziffern")
            << QStringLiteral("Test: K (Hinweise im Infofeld beachten)") << QStringLiteral("LZK3550 LZP3550a");
    }
    void inputBoxes() {
        QFETCH(int, column);
        QFETCH(QString, caption);
        QFETCH(QString, prompt);
        QFETCH(QString, shownBefore);
        Rig rig;
        // The editor must be on for Enter to open an input box instead of toggling the mark.
        rig.d().toggleEditor();
        rig.d().setCurrentCell(0, column);

        // Cancelled: the cell stays as it was and nothing counts as modified.
        rig.typed.reset();
        QTest::keyClick(rig.d().grid(), Qt::Key_Enter);
        QCOMPARE(rig.asked.size(), std::size_t(1));
        QCOMPARE(rig.asked[0].caption, caption);
        QCOMPARE(rig.asked[0].prompt, prompt);
        QCOMPARE(rig.asked[0].defaultText, shownBefore);
        QCOMPARE(rig.shownCell(0, column), shownBefore);
        QVERIFY(!rig.d().isModified());

        // Entered: stored in Windows-1252, shown again as typed.
        rig.typed = u8("Größe 1");
        rig.d().editCurrent();
        // Only the Reference column lowers what was typed, so "Größe 1" is stored there as "größe
        // 1"; every other column keeps it as typed.
        const QString stored = column == TFORMFilterCOM1::Reference ? u8("größe 1") : u8("Größe 1");
        QCOMPARE(rig.shownCell(0, column), stored);
        // Compares raw bytes, so the check holds only if the working list stores the Windows-1252
        // encoding produced by toCp.
        QCOMPARE(QByteArray::fromStdString(field(rig.d().workingList().row(0), column)),
                 QByteArray::fromStdString(gui::toCp(stored)));
        QVERIFY(rig.d().isModified());
        QVERIFY(rig.list.row(0).ident == "K"); // the running list is untouched until the dialog is closed
    }

    // Editing the ident fills the alias only when the alias is empty: row 3 (GLU) gets "GLUC" as
    // its alias, while row 0 keeps "Kalium".
    void testEditFillsAnEmptyAlias() {
        Rig rig;
        rig.d().toggleEditor();
        rig.typed = QStringLiteral("GLUC");
        rig.d().setCurrentCell(3, TFORMFilterCOM1::Ident); // GLU with an empty alias
        rig.d().editCurrent();
        QCOMPARE(rig.shownCell(3, TFORMFilterCOM1::Alias), QStringLiteral("GLUC"));
        rig.d().setCurrentCell(0, TFORMFilterCOM1::Ident); // K with alias "Kalium"
        rig.d().editCurrent();
        QCOMPARE(rig.shownCell(0, TFORMFilterCOM1::Ident), QStringLiteral("GLUC"));
        QCOMPARE(rig.shownCell(0, TFORMFilterCOM1::Alias), QStringLiteral("Kalium"));
    }

    // Each of CR and LF becomes one blank, giving two spaces in the saved alias. Row 0's ident
    // still reading "K" shows that the text after the break was not written into the file as a
    // separate entry.
    void lineBreaksInAnEntryBecomeBlanks() {
        Rig rig;
        rig.d().toggleEditor();
        rig.d().setCurrentCell(1, TFORMFilterCOM1::Alias);
        rig.typed = QStringLiteral("Natrium\r\nI1=Fremd");
        rig.d().editCurrent();
        rig.answer({kAnswerLeft});
        QVERIFY(rig.d().closeRequest());
        const TestList saved = TestList::load(rig.listPath());
        QCOMPARE(QString::fromStdString(saved.row(0).ident), QStringLiteral("K"));
        QCOMPARE(QString::fromStdString(saved.row(1).alias), QStringLiteral("Natrium  I1=Fremd"));
    }

    // Each row gives what is typed, what the cell then shows, and whether the entry passes the
    // reference check: the valid forms are empty text, one or five lower;upper pairs, "ab" with
    // one value and "bis" pairs, and only the words "ab" and "bis" are lowered.
    void referenceEntries_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::newRow("one pair") << "0;4.5"
                                  << "0;4.5" << true;
        QTest::newRow("from") << "ab 20"
                              << "ab 20" << true;
        QTest::newRow("upper case is lowered") << "AB 20"
                                               << "ab 20" << true;
        QTest::newRow("five pairs") << "0;4.5;0;6;0;7.3;0;7.5;0;8"
                                    << "0;4.5;0;6;0;7.3;0;7.5;0;8" << true;
        QTest::newRow("five up-to pairs") << "Bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8"
                                          << "bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8" << true;
        QTest::newRow("empty") << ""
                               << "" << true;
        QTest::newRow("lower above upper") << "4;2"
                                           << "4;2" << false;
        QTest::newRow("lower equals upper") << "3;3"
                                            << "3;3" << false;
        QTest::newRow("one word") << "5"
                                  << "5" << false;
        QTest::newRow("three words") << "1;2;3"
                                     << "1;2;3" << false;
        QTest::newRow("word instead of number, lowered") << "BIS hoch"
                                                         << "bis hoch" << false;
    }
    // The queued 0 answers the invalid-entry message; valid rows ask nothing, so it is never
    // taken. The invalid message is a form with the single button "Abbruch", and the typed text
    // stays in the cell anyway.
    void referenceEntries() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        Rig rig;
        rig.d().toggleEditor();
        rig.d().setCurrentCell(1, TFORMFilterCOM1::Reference);
        rig.typed = typed;
        rig.answer({0});
        rig.d().editCurrent();
        QCOMPARE(rig.shownCell(1, TFORMFilterCOM1::Reference), stored); // kept even when invalid
        QCOMPARE(rig.messages(), valid ? QStringList() : QStringList{u8("form|Angabe Normwerte ungültig !|Abbruch|")});
    }

    // Insert with the editor off: a confirmed kInsert adds an empty, unmarked row at the current
    // row, 1, and pushes NA down.
    void insertAndSaveMakesTheRowPartOfTheList() {
        Rig rig;
        rig.d().setCurrentCell(1, TFORMFilterCOM1::Mark);
        rig.answer({kAnswerLeft});
        QTest::keyClick(rig.d().grid(), Qt::Key_Insert);
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("K||NA|CL|GLU"));
        QCOMPARE(rig.column(TFORMFilterCOM1::Mark), QStringLiteral("X||X|-|X"));
        QCOMPARE(rig.d().countText(), QStringLiteral("5 Tests"));

        rig.d().toggleEditor();
        rig.d().setCurrentCell(1, TFORMFilterCOM1::Ident);
        rig.typed = QStringLiteral("TSH");
        rig.d().editCurrent();
        rig.d().setCurrentCell(1, TFORMFilterCOM1::Mark);
        // With the editor on, the mark cell still toggles, so the new row ends up "X"; its alias
        // is filled from the ident "TSH".
        rig.d().editCurrent();

        rig.answer({kAnswerLeft});
        QVERIFY(rig.d().closeRequest());
        QCOMPARE(rig.messages(), (QStringList{kInsert, kSave}));
        QCOMPARE(rig.ui.beeps, 1);
        QVERIFY(!rig.d().editorOn());
        QVERIFY(!rig.d().isModified());
        // The evaluation's list and the port file both hold the new row.
        for (const TestList& l : {rig.list, TestList::load(rig.listPath())}) {
            QCOMPARE(l.size(), std::size_t(5));
            QCOMPARE(QString::fromStdString(l.row(1).ident + "/" + l.row(1).alias + "/" + l.row(1).mark),
                     QStringLiteral("TSH/TSH/X"));
            QCOMPARE(QString::fromStdString(l.row(2).ident), QStringLiteral("NA"));
        }
        const std::string file = rig.dir.read("DATA/quencom1.ini");
        // The file must still start with the [com1] section; saving rewrites only the test list.
        QVERIFY(file.find("[com1]\r\nbaud=9600\r\n") == 0); // the rest of the file is kept
    }

    // Replaces the port file after the Rig is built and calls startEditing again, so the dialog
    // reads the empty list from the running list.
    void emptyListGetsItsFirstRow() {
        Rig rig;
        rig.dir.write("DATA/quencom1.ini", "[items]\r\ncount=0\r\n");
        rig.list = TestList::load(rig.listPath());
        rig.d().startEditing(false, false);
        QCOMPARE(rig.d().countText(), QStringLiteral("0 Tests"));
        rig.answer({kAnswerLeft});
        // On an empty list the insert adds row 0 and makes it current.
        rig.d().insertRowCommand();
        QCOMPARE(rig.messages(), QStringList{kInsert});
        QCOMPARE(rig.d().countText(), QStringLiteral("1 Tests"));
        QCOMPARE(rig.d().currentRow(), 0);
    }

    // A No answer to kInsert leaves the row count at four and the dialog unmodified.
    void insertAnsweredNoChangesNothing() {
        Rig rig;
        rig.d().setCurrentCell(0, TFORMFilterCOM1::Mark);
        rig.answer({kAnswerRight});
        rig.d().insertRowCommand();
        QCOMPARE(rig.messages(), QStringList{kInsert});
        QCOMPARE(rig.d().countText(), QStringLiteral("4 Tests"));
        QVERIFY(!rig.d().isModified());
    }

    // Each row gives the answers queued, how many questions are expected and the idents left; by
    // the row names, 0 is OK, 1 is No and 255 is Escape.
    void deleteAsksTwice_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("idents");
        QTest::newRow("OK, OK") << QList<int>{0, 0} << 2 << "K|CL|GLU";
        QTest::newRow("OK, No") << QList<int>{0, 1} << 2 << "K|NA|CL|GLU";
        QTest::newRow("No") << QList<int>{1} << 1 << "K|NA|CL|GLU";
        QTest::newRow("Escape") << QList<int>{255} << 1 << "K|NA|CL|GLU";
    }
    // Row 1 (NA) is current. Only OK to both questions deletes it; any other answer stops at that
    // question and changes nothing.
    void deleteAsksTwice() {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(QString, idents);
        Rig rig;
        rig.d().setCurrentCell(1, TFORMFilterCOM1::Ident);
        for (int a : answers)
            rig.answer({a});
        QTest::keyClick(rig.d().grid(), Qt::Key_Delete);
        QCOMPARE(rig.messages(), (QStringList{kDelete, kDeleteReally}.mid(0, questions)));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), idents);
        // Two separators mean three rows remain, which happens only when NA was deleted.
        const bool deleted = idents.count(QLatin1Char('|')) == 2;
        QCOMPARE(rig.d().isModified(), deleted);
        QCOMPARE(rig.d().countText(), deleted ? QStringLiteral("3 Tests") : QStringLiteral("4 Tests"));
    }

    // Clearing asks nothing and leaves 10 empty, unmarked rows. Closing with No discards the edits
    // and reloads the running list from the file, so the injected "stale" ident is replaced by "K"
    // and the file stays byte for byte as the fixture.
    void clearTableThenNoRestoresTheSavedList() {
        Rig rig;
        rig.list.row(0).ident = "stale"; // what the evaluation holds is replaced by the file
        rig.d().clearTableCommand();
        QVERIFY(rig.ui.messages.empty()); // no confirmation
        QCOMPARE(rig.d().countText(), QStringLiteral("10 Tests"));
        QCOMPARE(rig.column(TFORMFilterCOM1::Mark), QStringList(10, QStringLiteral("-")).join(QLatin1Char('|')));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringList(10, QString()).join(QLatin1Char('|')));

        rig.answer({kAnswerRight});
        QVERIFY(rig.d().closeRequest());
        QCOMPARE(rig.messages(), QStringList{kSave});
        QCOMPARE(rig.list.size(), std::size_t(4));
        QCOMPARE(QString::fromStdString(rig.list.row(0).ident), QStringLiteral("K"));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("K|NA|CL|GLU"));
        QCOMPARE(rig.d().countText(), QStringLiteral("4 Tests"));
        QCOMPARE(rig.dir.read("DATA/quencom1.ini"), test::readFixture("test_list/four_rows_fifth_beyond_count.ini"));
    }

    // With no answer queued the save question counts as Escaped, so the close is refused and the
    // cleared table stays in place.
    void escapedSaveQuestionKeepsEditing() {
        Rig rig;
        rig.d().clearTableCommand();
        QVERIFY(!rig.d().closeRequest()); // no answer queued: Escape
        QVERIFY(rig.d().isModified());
        QCOMPARE(rig.d().countText(), QStringLiteral("10 Tests"));
        QCOMPARE(rig.list.size(), std::size_t(4));
    }

    // The real question box: Escape and its close box keep the edits and the dialog open; only "Nein" discards.
    void escapeOnTheRealSaveQuestionKeepsEditing_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("rows");
        QTest::newRow("Escape") << QStringLiteral("escape") << false << 10;
        QTest::newRow("close box") << QStringLiteral("close") << false << 10;
        QTest::newRow("Nein") << QStringLiteral("Nein") << true << 4;
    }
    // Uses the real QtUi, with a FakeClock, so the save question is a real QMessageBox found from
    // the timer through activeModalWidget.
    void escapeOnTheRealSaveQuestionKeepsEditing() {
        QFETCH(QString, action);
        QFETCH(bool, closes);
        QFETCH(int, rows);
        test::TempDir dir;
        dir.write("quencom1.ini", test::readFixture("test_list/four_rows_fifth_beyond_count.ini"));
        TestList list = TestList::load(dir / "quencom1.ini");
        test::FakeClock clock;
        gui::QtUi ui(clock);
        TFORMFilterCOM1 d(list, dir / "quencom1.ini", dir.path(), ui);
        d.startEditing(false, false);
        d.clearTableCommand();
        QString question;
        QStringList captions;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            question = box->text();
            // Only visible buttons are recorded, and the one whose text equals the action is
            // clicked; "escape" and "close" match no caption and fall through to the key or close
            // calls below.
            for (QAbstractButton* b : box->buttons()) {
                if (!b->isVisible())
                    continue;
                captions << b->text();
                if (b->text() == action)
                    b->click();
            }
            if (action == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else if (action == QLatin1String("close"))
                box->close();
        });
        QCOMPARE(d.closeRequest(), closes);
        QCOMPARE(question, QStringLiteral("Setup sichern ?"));
        QCOMPARE(captions, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
        // When the close is refused, the ten cleared rows stay in the working list; after "Nein"
        // the working list is back to the four rows of the file. The running list keeps four rows
        // either way.
        QCOMPARE(d.isModified(), !closes);
        QCOMPARE(int(d.workingList().size()), rows);
        QCOMPARE(list.size(), std::size_t(4));
    }

    // Para2 is checked at close time in both rows: Yes keeps the boxes' state (Para2), No restores
    // what startEditing was given (Para1).
    void paraChoice_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("para1");
        QTest::addColumn<bool>("para2");
        QTest::newRow("Yes takes the boxes") << int(kAnswerLeft) << false << true;
        QTest::newRow("No restores the given choice") << int(kAnswerRight) << true << false;
    }
    // The two boxes exclude each other, and any click marks the dialog modified, even when the
    // boxes end in a state they had before.
    void paraChoice() {
        QFETCH(int, answer);
        QFETCH(bool, para1);
        QFETCH(bool, para2);
        Rig rig;
        rig.d().startEditing(true, false);
        QVERIFY(rig.d().para1Box()->isChecked());
        QVERIFY(!rig.d().isModified());
        rig.d().para2Box()->click();
        QVERIFY(rig.d().para2Box()->isChecked());
        QVERIFY(!rig.d().para1Box()->isChecked()); // they exclude each other
        QVERIFY(rig.d().isModified());
        rig.d().para1Box()->click();
        QVERIFY(!rig.d().para2Box()->isChecked());
        rig.d().para2Box()->click();

        rig.answer({answer});
        QVERIFY(rig.d().closeRequest());
        QCOMPARE(rig.messages(), QStringList{kSave});
        QCOMPARE(rig.d().para1(), para1);
        QCOMPARE(rig.d().para2(), para2);
        QCOMPARE(rig.d().para1Box()->isChecked(), para1);
        QCOMPARE(rig.d().para2Box()->isChecked(), para2);
    }

    // The kRestore warning must be confirmed before the chooser opens; the chooser gets the
    // caption, the PROG directory and "*.bl". The loaded rows replace the table and count as a
    // change.
    void baseListIsLoadedAndSavedToThePortFile() {
        Rig rig;
        rig.dir.write("PROG/chemistry.bl", test::readFixture("test_list/chemistry_two_rows.bl"));
        rig.chosen = QString::fromStdString((rig.dir / "PROG/chemistry.bl").string());
        rig.answer({kAnswerLeft});
        rig.d().loadBaseListCommand();
        QCOMPARE(rig.chooserCalls,
                 (QStringList{QStringLiteral("Basisliste Laborwerte (BL) laden ..."),
                              QString::fromStdString((rig.dir / "PROG").string()), QStringLiteral("*.bl")}));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("GLU|HBA1C"));
        QCOMPARE(rig.column(TFORMFilterCOM1::Alias), QStringLiteral("Glucose|HBA1C"));
        QCOMPARE(rig.d().countText(), QStringLiteral("2 Tests"));
        QVERIFY(rig.d().isModified());

        // Saving writes the base list's rows into the port file and into the running list, while
        // the .bl file itself stays unchanged.
        rig.answer({kAnswerLeft});
        QVERIFY(rig.d().closeRequest());
        QCOMPARE(rig.messages(), (QStringList{kRestore, kSave}));
        const TestList saved = TestList::load(rig.listPath());
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(saved.row(0).reference + " " + saved.row(0).feeCodes),
                 QStringLiteral("70;110 LZK3560"));
        QCOMPARE(rig.list.size(), std::size_t(2));
        QCOMPARE(rig.dir.read("PROG/chemistry.bl"), test::readFixture("test_list/chemistry_two_rows.bl"));
    }

    // Each row gives the answer to the kRestore warning, the path chosen below the temporary
    // directory, whether the chooser should open and the error message expected, if any.
    void baseListRefusals_data() {
        QTest::addColumn<int>("warningAnswer");
        QTest::addColumn<QString>("chosen"); // below the temporary directory
        QTest::addColumn<bool>("chooserShown");
        QTest::addColumn<QString>("message"); // "%1" is the chosen path
        QTest::newRow("warning answered No") << int(kAnswerRight) << "PROG/chemistry.bl" << false << "";
        QTest::newRow("file dialog cancelled") << int(kAnswerLeft) << "" << true << "";
        QTest::newRow("file missing") << int(kAnswerLeft) << "PROG/gone.bl" << true
                                      << "box|Datei kann nicht gelesen werden:\n%1|OK|";
        QTest::newRow("a directory") << int(kAnswerLeft) << "PROG" << true
                                     << "box|Datei kann nicht gelesen werden:\n%1|OK|";
        QTest::newRow("no [items] section")
            << int(kAnswerLeft) << "PROG/other.bl" << true << u8("box|Datei enthält keine Test-Liste [items]:\n%1|OK|");
    }
    // Every refusal leaves the grid at the fixture's four rows and the dialog unmodified; kRestore
    // is always asked first.
    void baseListRefusals() {
        QFETCH(int, warningAnswer);
        QFETCH(QString, chosen);
        QFETCH(bool, chooserShown);
        QFETCH(QString, message);
        Rig rig;
        rig.dir.write("PROG/chemistry.bl", test::readFixture("test_list/chemistry_two_rows.bl"));
        rig.dir.write("PROG/other.bl", test::readFixture("test_list/no_items_section.ini"));
        const QString path =
            chosen.isEmpty() ? QString() : QString::fromStdString((rig.dir / chosen.toStdString()).string());
        rig.chosen = path;
        rig.answer({warningAnswer});
        rig.d().loadBaseListCommand();
        QStringList expected{kRestore};
        if (!message.isEmpty())
            expected << message.arg(path);
        QCOMPARE(rig.messages(), expected);
        QCOMPARE(rig.chooserCalls.empty(), !chooserShown);
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("K|NA|CL|GLU"));
        QVERIFY(!rig.d().isModified());
    }

    // A plain file named BLOCKED stands where the port file's directory would be, so writing the
    // port file must fail.
    void saveFailureKeepsTheEdits() {
        Rig rig;
        // The port file's directory is a plain file: nothing can be written there, not even by root.
        rig.dir.write("BLOCKED", "");
        const std::filesystem::path blocked = rig.dir / "BLOCKED/quencom1.ini";
        TestList list = TestList::load(rig.listPath());
        // A second dialog on the same ScriptedUi, pointed at the blocked path; the Rig's own
        // dialog records no messages here.
        TFORMFilterCOM1 dialog(list, blocked, rig.dir / "PROG", rig.ui);
        dialog.startEditing(false, false);
        dialog.setCurrentCell(0, TFORMFilterCOM1::Mark);
        // Toggles row 0's mark from "X" to "-" so there is something to save.
        dialog.toggleMarkCommand();

        // A failed save refuses the close, shows the write error after the question, beeps twice
        // and keeps both the edits and the unchanged running list.
        rig.answer({kAnswerLeft});
        QVERIFY(!dialog.closeRequest());
        QCOMPARE(rig.messages(),
                 (QStringList{kSave, QStringLiteral("box|Datei kann nicht geschrieben werden:\n") +
                                         QString::fromStdString(blocked.string()) + QStringLiteral("|OK|")}));
        QCOMPARE(rig.ui.beeps, 2);
        QVERIFY(dialog.isModified());
        QCOMPARE(QString::fromStdString(dialog.workingList().row(0).mark), QStringLiteral("-"));
        QCOMPARE(QString::fromStdString(list.row(0).mark), QStringLiteral("X"));

        // Asked again, the user can still discard.
        rig.answer({kAnswerRight});
        // Discarding reloads the running list from the blocked path; since nothing can be read
        // there the list gets TestList::kDefaultRows rows.
        QVERIFY(dialog.closeRequest());
        QCOMPARE(list.size(), TestList::kDefaultRows); // reloaded from the (missing) port file
    }

    // Needs a shown, exposed and active window so real key and mouse events reach the button and
    // the grid.
    void shownWindowKeysAndDragByTheHandle() {
        Rig rig;
        rig.d().show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.d()));
        QTableView* grid = rig.d().grid();
        auto handleOf = [grid](int row) {
            return grid->visualRect(grid->model()->index(row, TFORMFilterCOM1::Handle)).center();
        };
        QVERIFY(QTest::qWaitForWindowActive(&rig.d()));
        grid->setFocus();
        // The button's hot key: the button animates its click, so the toggle follows from the event loop.
        QTest::keySequence(&rig.d(), QKeySequence(Qt::ALT | Qt::Key_E));
        QTRY_VERIFY(rig.d().editorOn());
        QTest::keySequence(&rig.d(), QKeySequence(Qt::ALT | Qt::Key_E));
        QTRY_VERIFY(!rig.d().editorOn());
        QTest::mouseMove(grid->viewport(), handleOf(1));
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::DragMoveCursor);
        // Dragging from row 0's handle to row 2's moves K to index 2 and makes that row current:
        // "K|NA|CL|GLU" becomes "NA|CL|K|GLU".
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, handleOf(0));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, handleOf(2));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("NA|CL|K|GLU"));
        QCOMPARE(rig.d().currentRow(), 2);
        QVERIFY(rig.d().isModified());

        QVERIFY(rig.d().moveRow(3, 0));
        QCOMPARE(rig.column(TFORMFilterCOM1::Ident), QStringLiteral("GLU|NA|CL|K"));
        // With four rows, index 4 is past the end, so the move is refused.
        QVERIFY(!rig.d().moveRow(0, 4));
        // The queued No answers the save question that closing a modified dialog asks elsewhere in
        // these tests, so the drag is not written to the file.
        rig.answer({kAnswerRight});
        rig.d().reject();
    }

    void rtfHelpFile() {
        // With PROG/filter.rtf present, the help text is that file reduced to plain text instead
        // of the built-in help.
        Rig rig("test_list/four_rows_fifth_beyond_count.ini", "test_list/filter_help.rtf");
        QCOMPARE(rig.d().helpText(), u8("Hinweise zur Test-Liste\n\nGröße und Einheit: [3/1.613]mmol/l\n"
                                        "Klammern { und } bleiben, Rückstrich \\\tEnde"));
    }

    // Each row pairs raw RTF bytes with the plain bytes expected; input that does not begin as RTF
    // is passed through unchanged.
    void rtfReduction_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not RTF stays as it is") << QByteArray("Hilfe\r\n{x}") << QByteArray("Hilfe\r\n{x}");
        QTest::newRow("hex byte") << QByteArray("{\\rtf1 a\\'e4b}")
                                  << QByteArray("a\xe4"
                                                "b");
        QTest::newRow("ignorable destination") << QByteArray("{\\rtf1 {\\*\\foo hidden}shown}") << QByteArray("shown");
        QTest::newRow("unicode without fallback") << QByteArray("{\\rtf1\\uc0 \\u8364 x}") << QByteArray("\x80x");
        QTest::newRow("negative unicode") << QByteArray("{\\rtf1 \\u-4064?}") << QByteArray("?");
        // Extra closing braces are dropped instead of ending the text, so "b" after them is still
        // output.
        QTest::newRow("too many closing braces") << QByteArray("{\\rtf1 a}}}b") << QByteArray("ab");
        QTest::newRow("cut off inside a hex escape") << QByteArray("{\\rtf1 a\\'e") << QByteArray("a");
        // The picture group, its binary data included, contributes nothing; only "a" survives.
        QTest::newRow("binary picture data") << QByteArray("{\\rtf1 {\\pict\\bin3 }{x}a}") << QByteArray("a");
        QTest::newRow("binary length beyond the end") << QByteArray("{\\rtf1 a\\bin99 }}") << QByteArray("a");
        QTest::newRow("line and tab") << QByteArray("{\\rtf1 a\\line b\\tab c}") << QByteArray("a\r\nb\tc");
    }
    void rtfReduction() {
        QFETCH(QByteArray, rtf);
        QFETCH(QByteArray, text);
        // rtfToPlainText works on bytes and returns bytes, so the expected values are QByteArrays
        // and not decoded text.
        const std::string out = gui::rtfToPlainText(std::string_view(rtf.constData(), std::size_t(rtf.size())));
        QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), text);
    }
};

// QTEST_MAIN supplies main with a QApplication; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(TestListDialogTest)
#include "test_list_dialog_test.moc"
