/*
 * A dialog that shows a packet's header and results and lets the user enter or correct patient
 * details. load fills the widgets from a PatientFormData, converting text through the code page
 * helpers, and showEvent then puts the focus on the lab ID or the name. Enter moves from name to
 * first name to birth date, then to the sex group, then to the lab ID, where it tries to close the
 * form. tryClose, the accept button and closing the window all run the same checks, using the
 * injected ask callback for messages and today for the birth date. After the form is accepted, the
 * caller reads the input back with store.
 */
#include "gui/patient_form.h"

#include "base/codepage.h"
#include "evaluation/patient_assignment.h"
#include "gui/qt_text.h"
#include "gui/style.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ql::gui {

using namespace ql::literals;

namespace {

// Both the main Return key and the keypad Enter count.
bool isEnter(QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Maps sex codes to button ids 0 to 2: "m" or "1" gives 1, "F" or "2" gives 2, and anything else,
// including an empty string, gives 0.
int sexIndex(std::string_view sex) {
    if (sex == "M" || sex == "m" || sex == "1")
        return 1;
    if (sex == "W" || sex == "w" || sex == "F" || sex == "f" || sex == "2")
        return 2;
    return 0;
}

} // namespace

TFORMVerarbeiten::TFORMVerarbeiten(QWidget* parent, std::function<int(const Message&)> ask,
                                   std::function<DateTime()> today)
    : QDialog(parent), m_ask(std::move(ask)), m_today(std::move(today)) {
    setObjectName(QStringLiteral("FORMVerarbeiten"));
    setWindowTitle(QStringLiteral("QUENLARK: Daten zum Patient zuordnen"));
    setModal(true);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("memokopf"));
    m_memo->setReadOnly(true);
    m_memo->setFont(windowsFont("Courier New", 9));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setMinimumSize(620, 220);
    // Click focus keeps Tab navigation from stopping in the read-only memo.
    m_memo->setFocusPolicy(Qt::ClickFocus);

    m_manualPanel = new QWidget(this);
    m_manualPanel->setObjectName(QStringLiteral("PanelHandeingabe"));
    auto* grid = new QGridLayout(m_manualPanel);
    auto addField = [&](int row, const QString& caption, const char* objectName) {
        auto* edit = new QLineEdit(m_manualPanel);
        edit->setObjectName(QString::fromUtf8(objectName));
        auto* label = new QLabel(caption, m_manualPanel);
        // The buddy lets the caption's & shortcut put the focus into the edit.
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // Enter in each field is handled in eventFilter.
        edit->installEventFilter(this);
        return edit;
    };
    m_laborId = addField(0, QStringLiteral("Patient-&Labor-ID"), "EingabeLaborID");
    m_name = addField(1, QStringLiteral("&Name"), "eingabename");
    m_firstName = addField(2, QStringLiteral("&Vorname"), "EingabeVorname");
    m_birth = addField(3, QStringLiteral("&Geburtsdatum"), "EingabeGeburt");
    // Ten characters is the length of the tt.mm.jjjj pattern.
    m_birth->setMaxLength(10);
    m_birth->setPlaceholderText(QStringLiteral("tt.mm.jjjj"));

    m_sexBox = new QGroupBox(QStringLiteral("Geschlecht"), m_manualPanel);
    m_sexBox->setObjectName(QStringLiteral("eingabegeschlecht"));
    m_sex = new QButtonGroup(this);
    auto* sexLayout = new QVBoxLayout(m_sexBox);
    const QString sexCaptions[] = {QStringLiteral("unbekannt"), QStringLiteral("männlich"), QStringLiteral("weiblich")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(sexCaptions[i], m_sexBox);
        // The button ids match sexIndex and the code table in store.
        m_sex->addButton(b, i);
        sexLayout->addWidget(b);
        b->installEventFilter(this);
    }
    m_sex->button(0)->setChecked(true);
    grid->addWidget(m_sexBox, 0, 2, 4, 1);
    // A click in the sex group moves on to the patient identifier.
    connect(m_sex, &QButtonGroup::idClicked, this, [this](int) { m_laborId->setFocus(); });

    auto* feeBox = new QGroupBox(QStringLiteral("Abrechnung"), m_manualPanel);
    auto* feeLayout = new QVBoxLayout(feeBox);
    m_statutory = new QRadioButton(QStringLiteral("Kassenpatient"), feeBox);
    m_statutory->setObjectName(QStringLiteral("Kassenpatient"));
    m_private = new QRadioButton(QStringLiteral("Privatpatient"), feeBox);
    m_private->setObjectName(QStringLiteral("Privatpatient"));
    m_accident = new QRadioButton(QStringLiteral("BG-Fall"), feeBox);
    m_accident->setObjectName(QStringLiteral("BGPatient"));
    // The fee buttons are not in a button group; they exclude each other as auto-exclusive
    // siblings inside feeBox.
    for (QRadioButton* b : {m_statutory, m_private, m_accident})
        feeLayout->addWidget(b);
    grid->addWidget(feeBox, 0, 3, 4, 1);

    m_again = new QCheckBox(QStringLiteral("Daten beim nächsten Paket wieder vorschlagen"), this);
    m_again->setObjectName(QStringLiteral("nochmal"));
    m_firstBig = new QCheckBox(QStringLiteral("ersten Buchstaben groß schreiben"), this);
    m_firstBig->setObjectName(QStringLiteral("FirstBig"));

    m_clear = new QPushButton(QStringLiteral("Felder leeren"), this);
    m_clear->setObjectName(QStringLiteral("SpeedButton1"));
    m_accept = new QPushButton(QStringLiteral("&übernehmen"), this);
    m_accept->setObjectName(QStringLiteral("TasteEnde"));
    for (QPushButton* b : {m_clear, m_accept}) {
        // With neither default nor auto-default set, Enter never presses these buttons.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(m_clear, &QPushButton::clicked, this, &TFORMVerarbeiten::clearFields);
    connect(m_accept, &QPushButton::clicked, this, &TFORMVerarbeiten::tryClose);
    // textEdited fires only on user edits, so the setText calls in load and in capitalise do not
    // trigger it again.
    connect(m_name, &QLineEdit::textEdited, this, [this] { capitalise(m_name); });
    connect(m_firstName, &QLineEdit::textEdited, this, [this] { capitalise(m_firstName); });

    auto* buttons = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    checks->addWidget(m_again);
    checks->addWidget(m_firstBig);
    buttons->addLayout(checks);
    buttons->addStretch();
    buttons->addWidget(m_clear);
    buttons->addWidget(m_accept);

    auto* main = new QVBoxLayout(this);
    main->addWidget(m_memo);
    main->addWidget(m_manualPanel);
    main->addLayout(buttons);
}

QRadioButton* TFORMVerarbeiten::sexButton(int index) const {
    return qobject_cast<QRadioButton*>(m_sex->button(index));
}

void TFORMVerarbeiten::load(const PatientFormData& data) {
    QStringList lines;
    if (!data.description.empty())
        lines << fromCp(data.description);
    for (const std::string& r : data.results)
        lines << fromCp(r);
    m_memo->setPlainText(lines.join(QLatin1Char('\n')));

    m_laborId->setText(fromCp(data.patientId));
    m_name->setText(fromCp(data.name));
    m_firstName->setText(fromCp(data.firstName));
    m_birth->setText(fromCp(data.birthDate));
    // Unknown sex codes check the first button, "unbekannt".
    m_sex->button(sexIndex(data.sex))->setChecked(true);

    // An auto-exclusive button refuses to uncheck itself when it is the checked one, so
    // exclusivity is turned off while the fee code is applied. An unknown or empty code then
    // leaves all three unchecked.
    for (QRadioButton* b : {m_statutory, m_private, m_accident})
        b->setAutoExclusive(false);
    m_statutory->setChecked(data.feeCode == "LZK");
    m_private->setChecked(data.feeCode == "LZP");
    m_accident->setChecked(data.feeCode == "LZB");
    for (QRadioButton* b : {m_statutory, m_private, m_accident})
        b->setAutoExclusive(true);

    m_again->setChecked(data.proposeAgain);
    m_firstBig->setChecked(data.firstBig);
    // Decides in showEvent which field gets the focus.
    m_barcodeEntry = data.barcodeEntry;
}

void TFORMVerarbeiten::store(PatientFormData& data) const {
    data.patientId = toCp(m_laborId->text());
    data.name = toCp(m_name->text());
    data.firstName = toCp(m_firstName->text());
    data.birthDate = toCp(m_birth->text());
    static const char* const kSex[] = {"U", "M", "W"};
    // checkedId is -1 when no button is checked, and the clamp maps that to "U".
    data.sex = kSex[std::max(0, m_sex->checkedId())];
    // When no fee button is checked, an empty code is stored.
    data.feeCode = m_statutory->isChecked()  ? "LZK"
                   : m_private->isChecked()  ? "LZP"
                   : m_accident->isChecked() ? "LZB"
                                             : "";
    data.proposeAgain = m_again->isChecked();
    data.firstBig = m_firstBig->isChecked();
}

void TFORMVerarbeiten::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_manualPanel->setVisible(true);
    // With barcode entry the lab ID is selected, so the next scan replaces it.
    if (m_barcodeEntry) {
        m_laborId->setFocus();
        m_laborId->selectAll();
    } else {
        m_name->setFocus();
    }
}

void TFORMVerarbeiten::capitalise(QLineEdit* edit) {
    if (!m_firstBig->isChecked())
        return;
    QString t = edit->text();
    // Only the first character changes, and only when upper-casing alters it: "müller" becomes
    // "Müller", while "Müller" is left as it is.
    if (t.isEmpty() || t.at(0) == t.at(0).toUpper())
        return;
    t[0] = t.at(0).toUpper();
    edit->setText(t);
    // The cursor goes after the last character so that typing continues at the end.
    edit->setCursorPosition(static_cast<int>(t.size()));
}

void TFORMVerarbeiten::focusSex() {
    // Without a checked button, the first one gets the focus.
    QAbstractButton* checked = m_sex->checkedButton();
    (checked ? checked : m_sex->button(0))->setFocus();
}

bool TFORMVerarbeiten::birthDateEntered() {
    const eval::BirthDateCheck check = eval::completeBirthDate(toCp(m_birth->text()), m_today(), true);
    // The completed text is written back even when it is invalid, so the user sees what was
    // checked.
    m_birth->setText(fromCp(check.text));
    if (!check.valid) {
        m_ask(Message{"Datum ungültig !"_cp, "weiter", {}, MessageKind::Form});
        m_birth->setFocus();
        return false;
    }
    // Only a valid date moves the focus on to the sex group; an invalid one keeps it in the birth
    // field.
    focusSex();
    return true;
}

// The sex, fee and check boxes keep their state.
void TFORMVerarbeiten::clearFields() {
    m_name->clear();
    m_firstName->clear();
    m_birth->clear();
    m_laborId->clear();
}

bool TFORMVerarbeiten::tryClose() {
    // Whitespace-only text counts as empty. The question comes only when both name and lab ID are
    // empty, and any answer other than the left button ("Ja") keeps the form open.
    if (m_name->text().trimmed().isEmpty() && m_laborId->text().trimmed().isEmpty()) {
        const int answer = m_ask(Message{"Sie haben noch keinen Patienten ausgewählt !\r\nTrotzdem weiter ?"_cp, "Ja",
                                         "Nein", MessageKind::Form});
        if (answer != kAnswerLeft)
            return false;
    }
    // The birth date is checked again here because the form can be closed without pressing Enter
    // in the birth field.
    const eval::BirthDateCheck check = eval::completeBirthDate(toCp(m_birth->text()), m_today(), false);
    m_birth->setText(fromCp(check.text));
    if (!check.valid) {
        m_ask(Message{"Geburtsdatum muß gültig (oder leer) sein !"_cp, "ok", {}, MessageKind::Form});
        m_birth->setFocus();
        return false;
    }
    accept();
    return true;
}

bool TFORMVerarbeiten::eventFilter(QObject* watched, QEvent* event) {
    if (isEnter(event)) {
        if (watched == m_name) {
            m_firstName->setFocus();
        } else if (watched == m_firstName) {
            m_birth->setFocus();
        } else if (watched == m_birth) {
            birthDateEntered();
        } else if (watched == m_laborId) {
            tryClose();
        } else {
            m_laborId->setFocus(); // Enter in the sex group
        }
        // Enter is consumed in every filtered widget, so the dialog's own key handling never sees
        // it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFORMVerarbeiten::keyPressEvent(QKeyEvent* event) {
    // The form has no cancel: Escape does nothing, and Enter outside the fields does not press a button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

// Closing the window goes through the same checks as "&übernehmen".
void TFORMVerarbeiten::reject() {
    // When the checks fail, the form stays open.
    tryClose();
}

} // namespace ql::gui

#include "moc_patient_form.cpp"
