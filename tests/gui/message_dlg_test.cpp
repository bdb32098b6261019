#include "gui/message_dlg.h"
#include "gui/notices.h"
#include "gui/translations.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>

using ql::gui::TBVMessageDlg;

namespace {

QColor captionColour(TBVMessageDlg& dlg, int button) {
    return dlg.button(button)->findChild<QLabel*>()->palette().color(QPalette::WindowText);
}

} // namespace

class MessageDlgTest : public QObject {
    Q_OBJECT

private slots:
    void noticeWithOnlyARightCaptionAnswersOneOnEnter() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Einstellungen gesichert !"), QString(), QStringLiteral("ok"), 0, 0, 1);
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Space); // one caption: the selection stays
        QCOMPARE(dlg.selected(), 1);
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(dlg.answer(), 1);
        QCOMPARE(dlg.result(), 1);
        QVERIFY(!dlg.isVisible());
    }

    void noticeAnswers255OnEscape() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Datum ungültig !"), QString(), QStringLiteral("weiter"), 0, 0, 1);
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.answer(), 255);
        QCOMPARE(dlg.lastKey(), int(Qt::Key_Escape));
        QVERIFY(!dlg.isVisible());
    }

    void hotLetterSelectsAndEnterAnswers() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Trotzdem weiter ?"), QStringLiteral("Ja"), QStringLiteral("Nein"), 0, 0, 0);
        dlg.show();
        QCOMPARE(dlg.hotLetter(0), QLatin1Char('J'));
        QCOMPARE(dlg.hotLetter(1), QLatin1Char('N'));
        QCOMPARE(dlg.selected(), 0);
        QTest::keyClick(&dlg, Qt::Key_N);
        QCOMPARE(dlg.selected(), 1);
        QVERIFY(dlg.isVisible()); // a hot letter only selects
        QCOMPARE(captionColour(dlg, 1), QColor(128, 209, 253));
        QCOMPARE(captionColour(dlg, 0), QColor(156, 150, 147));
        QCOMPARE(dlg.button(1)->frameShape(), QFrame::Panel);
        QCOMPARE(dlg.button(0)->frameShape(), QFrame::NoFrame);
        QTest::keyClick(&dlg, Qt::Key_J, Qt::ShiftModifier);
        QCOMPARE(dlg.selected(), 0);
        QTest::keyClick(&dlg, Qt::Key_N);
        QTest::keyClick(&dlg, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(dlg.answer(), 1);
    }

    void sameHotLettersSelectNothingButTheKeysStillToggle() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Text"), QStringLiteral("weiter"), QStringLiteral("weiter"), 0, 0, 0);
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_W);
        QCOMPARE(dlg.selected(), 0);
        const Qt::Key toggles[] = {Qt::Key_Right, Qt::Key_Left,   Qt::Key_Up,      Qt::Key_Down,
                                   Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown};
        int expected = 0;
        for (Qt::Key key : toggles) {
            QTest::keyClick(&dlg, key);
            expected = 1 - expected;
            QCOMPARE(dlg.selected(), expected);
        }
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(dlg.answer(), 1);
    }

    void longTextMakesTheFormTallerNotWider() {
        TBVMessageDlg shortDlg;
        shortDlg.setup(QStringLiteral("Kurz"), QString(), QStringLiteral("ok"));
        TBVMessageDlg longDlg;
        QString text;
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("Die Kapazität des Mediums hat die Grenze unterschritten. ");
        longDlg.setup(text, QString(), QStringLiteral("ok"));
        QCOMPARE(shortDlg.width(), 372);
        QCOMPARE(longDlg.width(), 372);
        QCOMPARE(shortDlg.height(), shortDlg.textHeight() + 63);
        QCOMPARE(longDlg.height(), longDlg.textHeight() + 63);
        QVERIFY(longDlg.height() > shortDlg.height() + 100);
        // Text in both labels, the orange one a pixel lower right; buttons 40 pixels above the bottom edge.
        QCOMPARE(longDlg.textLabel()->text(), text);
        QCOMPARE(longDlg.shadowLabel()->text(), text);
        QCOMPARE(longDlg.shadowLabel()->geometry().topLeft(), QPoint(17, 17));
        QCOMPARE(longDlg.textLabel()->geometry().topLeft(), QPoint(16, 16));
        QCOMPARE(longDlg.button(0)->geometry(), QRect(20, longDlg.height() - 40, 160, 33));
        QCOMPARE(longDlg.button(1)->geometry(), QRect(184, longDlg.height() - 40, 160, 33));
    }

    void lineBreaksOfTheProgramBecomeLines() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Wollen Sie wirklich die\r\nEinstellungen rücksichern ?"), QStringLiteral("Ja"),
                  QStringLiteral("Nein"));
        QCOMPARE(dlg.textLabel()->text(), QStringLiteral("Wollen Sie wirklich die\nEinstellungen rücksichern ?"));
    }

    void positionCentresOnTheGivenPoint() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("x"), QString(), QStringLiteral("ok"), 300, 400);
        QCOMPARE(dlg.pos().x(), 400 - 372 / 2);
        QCOMPARE(dlg.pos().y(), 300 - dlg.height() / 2);
    }

    void clickOnACaptionedButtonAnswersAnEmptyOneDoesNothing() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Notiz"), QString(), QStringLiteral("ok"));
        dlg.show();
        QTest::mouseClick(dlg.button(0), Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QTest::mouseClick(dlg.button(1), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.answer(), 1);

        TBVMessageDlg question;
        question.setup(QStringLiteral("Frage"), QStringLiteral("zurück"), QStringLiteral("weiter"), 0, 0, 1);
        question.show();
        QTest::mouseClick(question.button(0), Qt::LeftButton);
        QCOMPARE(question.answer(), 0);
    }

    void selectionOfAnEmptyButtonFallsToTheCaptionedOne() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Notiz"), QStringLiteral("Abbruch"), QString(), 0, 0, 1);
        QCOMPARE(dlg.selected(), 0);
    }

    void showMessageRunsModallyAndReturnsTheAnswer() {
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<TBVMessageDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QTest::keyClick(dlg, Qt::Key_Right);
            QTest::keyClick(dlg, Qt::Key_Return);
        });
        QCOMPARE(TBVMessageDlg::showMessage(nullptr, QStringLiteral("Frage"), QStringLiteral("Ja"),
                                            QStringLiteral("Nein"), 0, 0, 0),
                 1);
    }

    void draggingMovesTheForm() {
        TBVMessageDlg dlg;
        dlg.setup(QStringLiteral("Ziehen"), QString(), QStringLiteral("ok"), 300, 300);
        dlg.show();
        const QPoint before = dlg.pos();
        QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(5, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), dlg.mapToGlobal(QPointF(25, 15)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
        QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(25, 15));
        QCOMPARE(dlg.pos(), before + QPoint(20, 10));
        QVERIFY(dlg.isVisible());
    }

    // A notice steps aside while a message form is open, and comes back afterwards; one its owner hid stays hidden.
    void noticeStepsAsideForAMessage() {
        ql::gui::TFORMClear notice;
        notice.show();
        bool hiddenWhileAsked = false;
        QTimer::singleShot(0, [&] {
            hiddenWhileAsked = !notice.isVisible();
            if (auto* dlg = qobject_cast<TBVMessageDlg*>(QApplication::activeModalWidget()))
                QTest::keyClick(dlg, Qt::Key_Return);
        });
        const int answer = TBVMessageDlg::showMessage(nullptr, QStringLiteral("Im Setup fehlen noch Angaben."),
                                                      QString(), QStringLiteral("ok"));
        QCOMPARE(answer, 1);
        QVERIFY(hiddenWhileAsked);
        QVERIFY(notice.isVisible());

        QTimer::singleShot(0, [&] {
            notice.hide(); // the owner is done with it meanwhile
            if (auto* dlg = qobject_cast<TBVMessageDlg*>(QApplication::activeModalWidget()))
                QTest::keyClick(dlg, Qt::Key_Escape);
        });
        TBVMessageDlg::showMessage(nullptr, QStringLiteral("Frage"), QStringLiteral("Ja"), QStringLiteral("Nein"));
        QVERIFY(!notice.isVisible());
    }

    // Qt's own texts are German (the translation comes with qt6-translations-l10n).
    void qtTextsAreGerman() {
        QVERIFY(ql::gui::installGermanTranslations(*QCoreApplication::instance()));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Nein"));
        QCOMPARE(QLocale().language(), QLocale::German);
    }
};

QTEST_MAIN(MessageDlgTest)
#include "message_dlg_test.moc"
