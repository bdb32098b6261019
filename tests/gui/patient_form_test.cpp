#include "evaluation/patient_assignment.h"
#include "gui/patient_form.h"

#include "base/codepage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <deque>

using namespace ql;
using namespace ql::literals;
using ql::eval::completeBirthDate;
using ql::gui::TFORMVerarbeiten;

namespace {

const DateTime kToday{2026, 12, 13, 9, 0, 0};

struct Asked {
    std::vector<Message> messages;
    std::deque<int> answers;
    int operator()(const Message& m) {
        messages.push_back(m);
        if (answers.empty())
            return kAnswerEscape;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

PatientFormData proposal() {
    PatientFormData d;
    d.description = "                Analyser: K-1000   ID: 1 \r\n            Patient Name: M\xfcller";
    d.results = {"R|1|^^^WBC|7.2|10*3/uL"};
    d.patientId = "4711";
    d.name = "M\xfcller";
    d.firstName = "J\xfcrgen";
    d.birthDate = "01.03.1950";
    d.sex = "M";
    d.feeCode = "LZP";
    d.firstBig = true;
    d.proposeAgain = true;
    return d;
}

} // namespace

class PatientFormTest : public QObject {
    Q_OBJECT

    Asked m_asked;
    std::unique_ptr<TFORMVerarbeiten> m_form;

    TFORMVerarbeiten& form() { return *m_form; }

private slots:
    void init() {
        m_asked = Asked{};
        m_form = std::make_unique<TFORMVerarbeiten>(
            nullptr, [this](const Message& m) { return m_asked(m); }, [] { return kToday; });
    }
    void cleanup() { m_form.reset(); }

    void birthDateRules_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("lengthRule");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ddmmyy in the future goes to the 1900s") << "010350" << true << true << "01.03.1950";
        QTest::newRow("dd.mm.yy gets 20") << "01.03.10" << true << true << "01.03.2010";
        QTest::newRow("ddmmyyyy gets dots") << "24121999" << true << true << "24.12.1999";
        QTest::newRow("8 characters with dots are taken as dd.mm.yy") << "1.3.1950" << true << false << "1.3.192050";
        QTest::newRow("empty is accepted") << "" << true << true << "";
        QTest::newRow("wrong length with dots on Enter") << "1.3.50" << true << false << "1.3.50";
        // The form passes the date on without its dots (ddmmyyyy), so the shown date has two-digit day and month.
        QTest::newRow("wrong length with dots on closing is checked as a date")
            << "1.03.1950" << false << true << "01.03.1950";
        QTest::newRow("wrong length without dots") << "1031950" << false << false << "1031950";
        QTest::newRow("no such day") << "310450" << true << false << "31.04.2050";
        QTest::newRow("leap day") << "29.02.2024" << true << true << "29.02.2024";
        QTest::newRow("letters") << "ab.cd.efgh" << true << false << "ab.cd.efgh";
        QTest::newRow("today stays") << "13122026" << true << true << "13.12.2026";
        QTest::newRow("tomorrow goes back a century") << "14122026" << true << true << "14.12.1926";
    }
    void birthDateRules() {
        QFETCH(QString, input);
        QFETCH(bool, lengthRule);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        const auto check = completeBirthDate(input.toStdString(), kToday, lengthRule);
        QCOMPARE(check.valid, valid);
        QCOMPARE(QString::fromStdString(check.text), shown);
    }

    void loadShowsThePacketAndStoreReturnsTheInput() {
        form().load(proposal());
        QCOMPARE(form().windowTitle(), QStringLiteral("QUENLARK: Daten zum Patient zuordnen"));
        QCOMPARE(form().memo()->toPlainText(),
                 QStringLiteral("                Analyser: K-1000   ID: 1 \n            Patient Name: Müller\n"
                                "R|1|^^^WBC|7.2|10*3/uL"));
        QCOMPARE(form().name()->text(), QStringLiteral("Müller"));
        QVERIFY(form().sexButton(1)->isChecked());
        QVERIFY(form().findChild<QRadioButton*>(QStringLiteral("Privatpatient"))->isChecked());
        QVERIFY(form().again()->isChecked());

        form().firstName()->setText(QStringLiteral("Jörg"));
        form().sexButton(2)->setChecked(true);
        form().findChild<QRadioButton*>(QStringLiteral("BGPatient"))->setChecked(true);
        form().again()->setChecked(false);
        form().firstBig()->setChecked(false);
        PatientFormData out;
        form().store(out);
        QCOMPARE(out.firstName, "Jörg"_cp);
        QCOMPARE(out.name, "Müller"_cp);
        QCOMPARE(out.patientId, std::string("4711"));
        QCOMPARE(out.birthDate, std::string("01.03.1950"));
        QCOMPARE(out.sex, std::string("W"));
        QCOMPARE(out.feeCode, std::string("LZB"));
        QVERIFY(!out.proposeAgain);
        QVERIFY(!out.firstBig);
    }

    void cursorStartsInTheNameOrWithBarcodeEntryInTheSelectedId() {
        form().load(proposal());
        form().show();
        QCOMPARE(form().focusWidget(), form().name());
        form().hide();
        PatientFormData d = proposal();
        d.barcodeEntry = true;
        form().load(d);
        form().show();
        QCOMPARE(form().focusWidget(), form().laborId());
        QCOMPARE(form().laborId()->selectedText(), QStringLiteral("4711"));
    }

    void firstLetterIsCapitalisedWhileTyping() {
        PatientFormData d;
        d.firstBig = true;
        form().load(d);
        form().show();
        QTest::sendKeyEvent(QTest::Click, form().name(), Qt::Key_unknown, QStringLiteral("ü"), Qt::NoModifier);
        QTest::keyClicks(form().name(), QStringLiteral("berall"));
        QCOMPARE(form().name()->text(), QStringLiteral("Überall"));
        QCOMPARE(form().name()->cursorPosition(), 7);
        form().firstBig()->setChecked(false);
        QTest::keyClicks(form().firstName(), QStringLiteral("anna"));
        QCOMPARE(form().firstName()->text(), QStringLiteral("anna"));
    }

    void enterWalksThroughTheFieldsAndClosesFromTheId() {
        PatientFormData d;
        form().load(d);
        form().show();
        QApplication::setActiveWindow(&form());
        QTest::keyClick(form().name(), Qt::Key_Return);
        QCOMPARE(form().focusWidget(), form().firstName());
        QTest::keyClick(form().firstName(), Qt::Key_Return);
        QCOMPARE(form().focusWidget(), form().birthDate());
        form().birthDate()->setText(QStringLiteral("010350"));
        QTest::keyClick(form().birthDate(), Qt::Key_Return);
        QCOMPARE(form().birthDate()->text(), QStringLiteral("01.03.1950"));
        QCOMPARE(form().focusWidget(), form().sexButton(0));
        QTest::keyClick(form().sexButton(0), Qt::Key_Return);
        QCOMPARE(form().focusWidget(), form().laborId());
        form().laborId()->setText(QStringLiteral("123"));
        QTest::keyClick(form().laborId(), Qt::Key_Return);
        QVERIFY(m_asked.messages.empty());
        QCOMPARE(form().result(), int(QDialog::Accepted));
        QVERIFY(!form().isVisible());
    }

    void invalidDateOnEnterShowsDatumUngueltig() {
        form().load(PatientFormData{});
        form().show();
        form().birthDate()->setText(QStringLiteral("1.3.50"));
        QTest::keyClick(form().birthDate(), Qt::Key_Return);
        QCOMPARE(int(m_asked.messages.size()), 1);
        QCOMPARE(m_asked.messages[0].text, "Datum ungültig !"_cp);
        QCOMPARE(m_asked.messages[0].leftCaption, std::string("weiter"));
        QCOMPARE(form().focusWidget(), form().birthDate());
    }

    void clickInTheSexGroupMovesToTheId() {
        form().load(PatientFormData{});
        form().show();
        QApplication::setActiveWindow(&form());
        QTest::mouseClick(form().sexButton(2), Qt::LeftButton);
        QVERIFY(form().sexButton(2)->isChecked());
        QCOMPARE(form().focusWidget(), form().laborId());
    }

    void clearingEmptiesTheFourFields() {
        form().load(proposal());
        QTest::mouseClick(form().clearButton(), Qt::LeftButton);
        QVERIFY(form().name()->text().isEmpty());
        QVERIFY(form().firstName()->text().isEmpty());
        QVERIFY(form().birthDate()->text().isEmpty());
        QVERIFY(form().laborId()->text().isEmpty());
        QVERIFY(form().sexButton(1)->isChecked());
    }

    void leavingWithoutPatientNeedsJa() {
        form().load(PatientFormData{});
        form().show();
        m_asked.answers = {kAnswerRight};
        QVERIFY(!form().tryClose());
        QVERIFY(form().isVisible());
        m_asked.answers = {kAnswerEscape};
        QVERIFY(!form().tryClose());
        m_asked.answers = {kAnswerLeft};
        QTest::mouseClick(form().acceptButton(), Qt::LeftButton);
        QVERIFY(!form().isVisible());
        QCOMPARE(int(m_asked.messages.size()), 3);
        QCOMPARE(m_asked.messages[0].text, "Sie haben noch keinen Patienten ausgewählt !\r\nTrotzdem weiter ?"_cp);
        QCOMPARE(m_asked.messages[0].leftCaption, std::string("Ja"));
        QCOMPARE(m_asked.messages[0].rightCaption, std::string("Nein"));
    }

    void invalidBirthDateKeepsTheFormOpen() {
        PatientFormData d = proposal();
        d.birthDate = "31.02.1960";
        form().load(d);
        form().show();
        QVERIFY(!form().tryClose());
        QCOMPARE(m_asked.messages.back().text, "Geburtsdatum muß gültig (oder leer) sein !"_cp);
        QCOMPARE(m_asked.messages.back().leftCaption, std::string("ok"));
        QCOMPARE(form().focusWidget(), form().birthDate());
        QVERIFY(form().isVisible());
        form().birthDate()->setText(QStringLiteral("290260"));
        QVERIFY(form().tryClose());
        QCOMPARE(form().birthDate()->text(), QStringLiteral("29.02.1960"));
    }

    void escapeDoesNotLeaveTheForm() {
        form().load(proposal());
        form().show();
        QTest::keyClick(&form(), Qt::Key_Escape);
        QVERIFY(form().isVisible());
    }
};

QTEST_MAIN(PatientFormTest)
#include "patient_form_test.moc"
