/*
 * Qt Test case for TFormbarcode, the dialog that asks how labels are printed. load fills the
 * controls from a LabelPrintChoice given as count, cutEach and keepFixed, and choice reads them
 * back after exec. Modal runs are driven by zero-delay single-shot timers, which fire only once
 * exec has started its event loop, so the queued keys and clicks reach the open dialog.
 */
#include "gui/label_options_dialog.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using ql::LabelPrintChoice;
using ql::gui::TFormbarcode;

class LabelOptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void controlsShowTheStoredChoice() {
        TFormbarcode form;
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Angaben f\xc3\xbcr den Barcode-Druck"));
        form.load({7, true, false});
        QCOMPARE(form.count()->value(), 7);
        QCOMPARE(form.count()->minimum(), 1);
        QCOMPARE(form.count()->maximum(), 99);
        QVERIFY(form.cutEach()->isChecked());
        QVERIFY(!form.cutAtEnd()->isChecked());
        QVERIFY(!form.keepFixed()->isChecked());
        // With cutEach false, cutAtEnd is checked instead, so the two controls behave as a pair.
        form.load({1, false, false});
        QVERIFY(form.cutAtEnd()->isChecked());
    }

    // Enter in the count field prints with the count typed.
    void enterInTheCountPrints() {
        TFormbarcode form;
        form.load({1, false, false});
        QTimer::singleShot(0, &form, [&form] {
            // Selecting all first makes the typed "12" replace the loaded 1 rather than being
            // added to it.
            form.count()->selectAll();
            QTest::keyClicks(form.count(), QStringLiteral("12"));
            QTest::keyClick(form.count(), Qt::Key_Return);
        });
        form.exec();
        const LabelPrintChoice c = form.choice();
        QCOMPARE(c.count, 12);
        QVERIFY(!c.cutEach);
    }

    void printButtonAndEscapeTakeTheChoice() {
        // Both ways of closing the dialog are run. After each, the count stays at its loaded 3,
        // and both boxes ticked during exec read back as checked, so Escape keeps the edits as the
        // print button does.
        for (bool viaEscape : {false, true}) {
            TFormbarcode form;
            form.load({3, false, false});
            QTimer::singleShot(0, &form, [&form, viaEscape] {
                form.cutEach()->setChecked(true);
                form.keepFixed()->setChecked(true);
                if (viaEscape)
                    QTest::keyClick(&form, Qt::Key_Escape);
                else
                    form.printButton()->click();
            });
            form.exec();
            QCOMPARE(form.choice().count, 3);
            QVERIFY(form.choice().cutEach);
            QVERIFY(form.choice().keepFixed);
        }
    }
};

QTEST_MAIN(LabelOptionsDialogTest)
#include "label_options_dialog_test.moc"
