/*
 * Shows a modal dialog that asks, before labels are printed, how many labels to print, whether
 * each label is cut singly, and whether the dialog should stay hidden from now on. load() copies a
 * LabelPrintChoice into the controls. The print button, Enter in the count field, Escape and the
 * window's close button each run takeChoice() before the dialog closes, so choice() reads the
 * controls as they were at closing.
 */
#include "gui/label_options_dialog.h"

#include "gui/qt_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ql::gui {

TFormbarcode::TFormbarcode(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Formbarcode"));
    setWindowTitle(u8("Angaben für den Barcode-Druck"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Druckereinstellungen"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_cutEach = new QRadioButton(QStringLiteral("Etiketten einzeln schneiden"), group);
    m_cutEach->setObjectName(QStringLiteral("EinzelnSchneiden"));
    m_cutAtEnd = new QRadioButton(QStringLiteral("Etiketten erst am Ende schneiden"), group);
    m_cutAtEnd->setObjectName(QStringLiteral("EndeSchneiden"));
    groupLayout->addWidget(m_cutEach);
    groupLayout->addWidget(m_cutAtEnd);
    layout->addWidget(group);

    auto* form = new QFormLayout;
    m_count = new QSpinBox(this);
    m_count->setObjectName(QStringLiteral("EingabeAnzahl"));
    // A count loaded outside 1..99 is clamped by QSpinBox::setValue, so load() never shows 0 or
    // 100.
    m_count->setRange(1, 99);
    // The dialog filters the spin box's own key presses, so Return or Enter there can print before
    // QDialog's default-button handling sees the key.
    m_count->installEventFilter(this);
    form->addRow(QStringLiteral("Anzahl Etiketten"), m_count);
    layout->addLayout(form);

    m_keepFixed = new QCheckBox(QStringLiteral("Fenster nicht mehr einblenden"), this);
    m_keepFixed->setObjectName(QStringLiteral("NichtMehrEinblenden"));
    layout->addWidget(m_keepFixed);

    m_print = new QPushButton(QStringLiteral("Drucken"), this);
    m_print->setObjectName(QStringLiteral("TasteDrucken"));
    // With auto-default off, the button does not become the default button when it takes focus;
    // Enter prints only through the count field's filter.
    m_print->setAutoDefault(false);
    layout->addWidget(m_print);
    connect(m_print, &QPushButton::clicked, this, &TFormbarcode::TasteDruckenClick);
}

void TFormbarcode::load(const LabelPrintChoice& choice) {
    m_choice = choice;
    m_cutEach->setChecked(choice.cutEach);
    // Both radio buttons are set explicitly, so the group shows exactly the loaded choice.
    m_cutAtEnd->setChecked(!choice.cutEach);
    m_count->setValue(choice.count);
    m_keepFixed->setChecked(choice.keepFixed);
    // The focus and the selection let typed digits replace the preset count at once.
    m_count->setFocus();
    m_count->selectAll();
}

void TFormbarcode::takeChoice() {
    // Commits text typed but not yet interpreted. Enter caught by the filter never reaches the
    // spin box, and without this step value() would return the previous number.
    m_count->interpretText();
    m_choice.count = m_count->value();
    // Only cutEach is stored; the two radio buttons share a parent and exclude each other, so
    // cutAtEnd adds nothing.
    m_choice.cutEach = m_cutEach->isChecked();
    m_choice.keepFixed = m_keepFixed->isChecked();
}

void TFormbarcode::TasteDruckenClick() {
    takeChoice();
    accept();
}

// Escape closes the window like its close button: the choice is taken over as well.
void TFormbarcode::reject() {
    takeChoice();
    QDialog::reject();
}

void TFormbarcode::closeEvent(QCloseEvent* event) {
    takeChoice();
    QDialog::closeEvent(event);
}

// Enter in the count field prints.
bool TFormbarcode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_count && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TasteDruckenClick();
            // Returning true swallows the key, so the spin box and the dialog do not handle the
            // same Enter a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ql::gui
