#pragma once

// The patient assignment form: shows a packet and lets the user complete or correct patient identifier, name,
// first name, birth date and sex before the results are passed on.

#include "base/ui_port.h"
#include "platform/clock.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QWidget;

namespace ql::gui {

class TFORMVerarbeiten : public QDialog {
    Q_OBJECT
public:
    // `ask` shows a message form and returns its answer; `today` gives the date for the birth date rules.
    TFORMVerarbeiten(QWidget* parent, std::function<int(const Message&)> ask, std::function<DateTime()> today);

    // Fills the form from the proposal.
    void load(const PatientFormData& data);
    // Writes the user's input back.
    void store(PatientFormData& data) const;

    // Tries to close the form as "&übernehmen" does: asks when no patient is given, checks the birth date.
    // Returns true when the form was accepted.
    bool tryClose();

    QLineEdit* laborId() const { return m_laborId; }
    QLineEdit* name() const { return m_name; }
    QLineEdit* firstName() const { return m_firstName; }
    QLineEdit* birthDate() const { return m_birth; }
    QGroupBox* sexGroup() const { return m_sexBox; }
    QRadioButton* sexButton(int index) const;
    QCheckBox* again() const { return m_again; }
    QCheckBox* firstBig() const { return m_firstBig; }
    QPlainTextEdit* memo() const { return m_memo; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void capitalise(QLineEdit* edit);
    bool birthDateEntered();
    void focusSex();
    void clearFields();

    std::function<int(const Message&)> m_ask;
    std::function<DateTime()> m_today;
    bool m_barcodeEntry = false;

    QPlainTextEdit* m_memo = nullptr;
    QLineEdit* m_laborId = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_firstName = nullptr;
    QLineEdit* m_birth = nullptr;
    QWidget* m_manualPanel = nullptr;
    QGroupBox* m_sexBox = nullptr;
    QButtonGroup* m_sex = nullptr;
    QCheckBox* m_again = nullptr;
    QCheckBox* m_firstBig = nullptr;
    QRadioButton* m_statutory = nullptr;
    QRadioButton* m_private = nullptr;
    QRadioButton* m_accident = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_clear = nullptr;
};

} // namespace ql::gui
