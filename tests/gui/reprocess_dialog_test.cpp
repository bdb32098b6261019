// The window's way to reprocess packets: the dialog lists the packet pairs of error/ and notest/, and the selected
// ones go back into the evaluation under new names after "Ja"; "Nein" leaves everything as it was.

#include "gui/reprocess_dialog.h"

#include "base/settings.h"
#include "evaluation/pending_packets.h"
#include "evaluation/running_state.h"
#include "gui/main_window.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace ql;
using ql::gui::ReprocessDialog;

namespace {

// Builds both packet folders. There is one complete rd1/tx1 pair in error/ and one in notest/, the
// notest pair with an upper-case TX1. Next to them are an rd1 without a partner and a file that is
// no packet, so listing has to filter. Quenlark.last holds 5.
struct Rig {
    test::TempDir dir;
    test::ScriptedUi ui;
    test::FakeClock clock;
    Paths paths;
    std::unique_ptr<ReprocessDialog> dialog;

    Rig() {
        dir.write("data/error/X0100003.rd1", "rd of 3");
        dir.write("data/error/X0100003.tx1", "tx of 3");
        // One byte longer than its error/ counterpart (trailing space), so the Size column tells
        // the two rows apart: 7 against 8.
        dir.write("data/notest/X0100004.rd1", "rd of 4 ");
        // Upper-case extension still forms a pair. After reprocessing, the copy in data/ is read
        // back under the lower-case name X0100007.tx1.
        dir.write("data/notest/X0100004.TX1", "tx of 4");
        // Not packet pairs: not listed.
        dir.write("data/error/X0100005.rd1", "without partner");
        dir.write("data/error/notes.txt", "no packet");
        // The number the reprocessed packets continue from: with 5 stored, the two packets are
        // renamed X0100006 and X0100007.
        dir.write("data/Quenlark.last", "5\r\n");
        paths.dataDir = dir / "data";
        paths.programDir = dir / "prog";
        paths.errorDir = dir / "data/error";
        paths.noTestDir = dir / "data/notest";
        dialog = std::make_unique<ReprocessDialog>(paths, clock, ui);
    }
    QString cell(int row, int column) const { return dialog->table()->item(row, column)->text(); }
    // Each row is added with Select | Rows, so earlier selections stay and whole rows are
    // selected.
    void selectRows(std::initializer_list<int> rows) const {
        for (int row : rows)
            dialog->table()->selectionModel()->select(dialog->table()->model()->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

} // namespace

class ReprocessDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Row 0 comes from error/ and row 1 from notest/. The partnerless rd1 and notes.txt are not
    // listed. Date must parse as dd.MM.yyyy hh:mm:ss. The reprocess button is enabled only once a
    // row is selected.
    void listsThePacketPairsOfBothDirectories() {
        Rig rig;
        QCOMPARE(rig.dialog->table()->rowCount(), 2);
        QCOMPARE(rig.cell(0, ReprocessDialog::Name), QStringLiteral("X0100003.rd1"));
        QCOMPARE(rig.cell(0, ReprocessDialog::Folder), QStringLiteral("error"));
        QCOMPARE(rig.cell(0, ReprocessDialog::Size), QStringLiteral("7"));
        QCOMPARE(rig.cell(1, ReprocessDialog::Name), QStringLiteral("X0100004.rd1"));
        QCOMPARE(rig.cell(1, ReprocessDialog::Folder), QStringLiteral("notest"));
        QCOMPARE(rig.cell(1, ReprocessDialog::Size), QStringLiteral("8"));
        QVERIFY(
            QDateTime::fromString(rig.cell(1, ReprocessDialog::Date), QStringLiteral("dd.MM.yyyy hh:mm:ss")).isValid());
        QVERIFY(!rig.dialog->reprocessButton()->isEnabled());
        rig.selectRows({0});
        QVERIFY(rig.dialog->reprocessButton()->isEnabled());
    }

    // Two scripted answers: the first confirms the question, the second acknowledges the report
    // listing old and new names. After that, the pairs live in data/ under numbers 6 and 7, the
    // originals are gone from both folders, pendingPackets finds two packets, and the UI list gets
    // one line per packet.
    void confirmedPacketsGoBackUnderNewNames() {
        Rig rig;
        rig.selectRows({0, 1});
        rig.ui.answers = {kAnswerLeft, kAnswerLeft};
        QTest::mouseClick(rig.dialog->reprocessButton(), Qt::LeftButton);

        QCOMPARE(rig.ui.messages.size(), std::size_t(2));
        QCOMPARE(rig.ui.messages[0].text, std::string("2 Paket(e) erneut verarbeiten ?"));
        QCOMPARE(rig.ui.messages[0].leftCaption, std::string("Ja"));
        QCOMPARE(rig.ui.messages[0].rightCaption, std::string("Nein"));
        QCOMPARE(rig.ui.messages[1].text, std::string("2 Paket(e) zur Verarbeitung \xfc"
                                                      "bergeben:\r\nX0100003.rd1 -> X0100006.rd1\r\n"
                                                      "X0100004.rd1 -> X0100007.rd1"));
        QCOMPARE(rig.dir.read("data/X0100006.rd1"), std::string("rd of 3"));
        QCOMPARE(rig.dir.read("data/X0100006.tx1"), std::string("tx of 3"));
        QCOMPARE(rig.dir.read("data/X0100007.rd1"), std::string("rd of 4 "));
        QCOMPARE(rig.dir.read("data/X0100007.tx1"), std::string("tx of 4"));
        QCOMPARE(eval::pendingPackets(rig.dir / "data").size(), std::size_t(2));
        QVERIFY(!rig.dir.exists("data/error/X0100003.rd1"));
        QVERIFY(!rig.dir.exists("data/notest/X0100004.TX1"));
        QCOMPARE(rig.ui.list.size(), std::size_t(2));
        QVERIFY(rig.ui.list[0].find("X0100006 erneut verarbeitet (X0100003.rd1)") != std::string::npos);
        // The list now shows what is left.
        QCOMPARE(rig.dialog->table()->rowCount(), 0);
    }

    void nothingChangesOnNo() {
        // Nein and Escape must behave alike. reprocessSelected returns 0 after the single
        // question, and the files, Quenlark.last, the pending set and the table all stay as they
        // were.
        for (int answer : {kAnswerRight, kAnswerEscape}) {
            Rig rig;
            rig.selectRows({0, 1});
            rig.ui.answers = {answer};
            QCOMPARE(rig.dialog->reprocessSelected(), 0);
            QCOMPARE(rig.ui.messages.size(), std::size_t(1));
            QCOMPARE(rig.dir.read("data/error/X0100003.rd1"), std::string("rd of 3"));
            QCOMPARE(rig.dir.read("data/notest/X0100004.TX1"), std::string("tx of 4"));
            QCOMPARE(rig.dir.read("data/Quenlark.last"), std::string("5\r\n"));
            QVERIFY(eval::pendingPackets(rig.dir / "data").empty());
            QCOMPARE(rig.dialog->table()->rowCount(), 2);
        }
    }

    // The main window's menu command opens the dialog on the program's data directory.
    void mainWindowCommandOpensTheDialog() {
        // The dialog opens modally, so trigger() does not return until it closes. The zero-delay
        // timer runs inside that modal loop, reads the row count and rejects the dialog. If no
        // ReprocessDialog is the active modal widget, rows stays -1 and the compare fails.
        Rig rig;
        RunningState run;
        run.paths = rig.paths;
        Settings settings(rig.dir / "data/Quenlark.ini", rig.paths.dataDir);
        // Passed with default hooks; only the menu action is used here.
        gui::TFQuenlarkMain window(run, settings, rig.clock, rig.ui, {});
        int rows = -1;
        QTimer::singleShot(0, [&] {
            if (auto* open = qobject_cast<ReprocessDialog*>(QApplication::activeModalWidget())) {
                rows = open->table()->rowCount();
                open->reject();
            }
        });
        window.action("TasteErneut")->trigger();
        QCOMPARE(rows, 2);
    }
};

QTEST_MAIN(ReprocessDialogTest)
#include "reprocess_dialog_test.moc"
