#pragma once

// The setup dialog " Quenlark    Setup": six pages that show almost every setting of the settings file and build
// the port parameter line the receiver is started with. Its controls are bound to the setup model
// (config::SetupState), which the standard settings change and which is saved when the user confirms
// "Setup-Werte speichern ?" on closing.

#include "base/settings.h"
#include "base/ui_port.h"
#include "config/setup_state.h"
#include "evaluation/running_state.h"

#include <QDialog>

#include <functional>
#include <map>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace ql::gui {

struct SetupDialogHooks {
    // "conf": opens the test list editor with the parameter choice Para1/Para2; the editor updates both when its
    // changes are saved.
    std::function<void(bool& para1, bool& para2)> openTestList;
    // Saving starts: the receiver supervision clears its alarm latch and restarts its wait.
    std::function<void()> supervisionRestart;
    // Saving is done: the program takes over the saved settings it keeps in memory (export paths and the like).
    std::function<void()> saved;
};

class TFORMSetup : public QDialog {
    Q_OBJECT
public:
    TFORMSetup(Settings& settings, UiPort& ui, const Paths& paths, SetupDialogHooks hooks, QWidget* parent = nullptr);
    ~TFORMSetup() override;

    // Fills every control from the settings. `portControlsEnabled`: the main window's port check box is enabled
    // (setup lock released and port present); the port-related controls of "Schnittstelle" follow it.
    void activate(bool portControlsEnabled);

    // "set": builds the parameter line from the interface controls; false when a check failed (its message shown).
    bool setCommand();
    // "Standardeinstellung setzen" for the class chosen in the device class list; a message lists what it changed.
    void standardSettingsCommand();
    // "conf".
    void testListCommand();
    // The closing rule ("&Beenden" or the close box): the port counts as available, then "Setup-Werte speichern ?";
    // "Ja" saves. Returns whether the settings were saved.
    bool closeRequest();

    bool restartNeeded() const { return m_restartNeeded; }
    bool portAvailable() const { return m_state.portAvailable; }
    bool saved() const { return m_saved; }

    // The control bound to a setting (check box, line edit, combo or spin box); nullptr when none is.
    QWidget* control(Key key) const;
    QTabWidget* pages() const { return m_pages; }
    // The model as the controls show it now.
    config::SetupState shownState() const;
    QString parameterLineShown() const;
    // The stored parameter line could not be read: the interface controls stay empty, a notice says so, and the
    // line is kept as it is until the user builds a new one.
    bool parameterLineUnreadable() const { return m_lineUnreadable; }
    // Mandatory practice data that is still missing is marked light blue.
    static QColor missingColour();
    bool markedMissing(Key key) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QWidget* buildGeneralPage();
    QWidget* buildInterfacePage();
    QWidget* buildLdtPage();
    QWidget* buildBdtPage();
    QWidget* buildTextsPage();
    QWidget* buildBarcodePage();
    QWidget* finishPage(QWidget* page, QVBoxLayout* layout, QWidget* note = nullptr, bool stretch = true);

    QCheckBox* boundCheck(Key key, const QString& caption, QWidget* parent, const QString& hint = {});
    QAbstractButton* bind(Key key, QAbstractButton* button);
    QLineEdit* boundEdit(Key key, QWidget* parent);
    QComboBox* boundCombo(Key key, const QStringList& items, QWidget* parent, bool editable = false);
    QWidget* boundSpin(Key key, int low, int high, QWidget* parent);

    void showState(const config::SetupState& state);
    config::LineParts shownLine() const;
    void showLine(const config::LineParts& parts);
    void arrangeForProtocol();
    void updateNormControls();
    void message(const std::string& text);
    void markMissingFields();
    void showLineUnreadable(bool unreadable);
    void fitToScreen();
    QString captionOf(const QWidget* control) const;
    std::string describeChanges(const config::SetupState& before, const config::SetupState& after) const;

    Settings& m_settings;
    UiPort& m_ui;
    const Paths& m_paths;
    SetupDialogHooks m_hooks;

    config::SetupState m_state;  // what the controls showed last; the parameter line and the Para choice live here
    config::SetupState m_loaded; // as loaded on activation, to see what changed
    std::map<Key, QWidget*> m_bound;
    bool m_portControlsEnabled = true;
    bool m_restartNeeded = false;
    bool m_saved = false;
    bool m_closing = false;
    bool m_lineUnreadable = false;
    bool m_fitted = false;

    QTabWidget* m_pages = nullptr;
    QLineEdit* m_charset = nullptr;
    QWidget* m_xmlPanel = nullptr;
    QGroupBox* m_portGroup = nullptr;
    QComboBox* m_baud = nullptr;
    QComboBox* m_parity = nullptr;
    QComboBox* m_bits = nullptr;
    QComboBox* m_stopBits = nullptr;
    QComboBox* m_flow = nullptr;
    QComboBox* m_protocol = nullptr;
    QComboBox* m_portNumber = nullptr;
    QLineEdit* m_path = nullptr;
    QLineEdit* m_charTimeout = nullptr;
    QLineEdit* m_totalTimeout = nullptr;
    QLineEdit* m_lineShown = nullptr;
    QGroupBox* m_lineGroup = nullptr;
    QLabel* m_lineNotice = nullptr;
    QLabel* m_missingNote = nullptr;
    QComboBox* m_deviceClass = nullptr;
    QGroupBox* m_outputPanel = nullptr;
    QWidget* m_agePanel = nullptr;
};

} // namespace ql::gui
