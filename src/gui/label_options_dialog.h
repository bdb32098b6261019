#pragma once

// The label print options dialog: before a print job is printed, the user chooses the number of labels, whether the
// printer cuts after each label, and whether the dialog is shown again. Every way of closing it (the button
// "Drucken", Enter in the count field, closing the window, Escape) takes the choice over.

#include "base/ui_port.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace ql::gui {

class TFormbarcode : public QDialog {
    Q_OBJECT
public:
    explicit TFormbarcode(QWidget* parent = nullptr);

    // Presets the controls (radio buttons, count) and puts the focus into the count field.
    void load(const LabelPrintChoice& choice);
    // The choice as the dialog was closed.
    const LabelPrintChoice& choice() const { return m_choice; }

    QSpinBox* count() const { return m_count; }
    QRadioButton* cutEach() const { return m_cutEach; }
    QRadioButton* cutAtEnd() const { return m_cutAtEnd; }
    QCheckBox* keepFixed() const { return m_keepFixed; }
    QPushButton* printButton() const { return m_print; }

    // "Drucken": takes the choice over and closes the dialog.
    void TasteDruckenClick();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeChoice();

    LabelPrintChoice m_choice;
    QSpinBox* m_count = nullptr;
    QRadioButton* m_cutEach = nullptr;
    QRadioButton* m_cutAtEnd = nullptr;
    QCheckBox* m_keepFixed = nullptr;
    QPushButton* m_print = nullptr;
};

} // namespace ql::gui
