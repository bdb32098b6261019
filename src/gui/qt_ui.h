#pragma once

// The UI port of the desktop program: every message and question of the pipeline appears as the program's message
// form, the patient form is the patient assignment form, and list lines, lamps, labels and check marks go to the
// main window. Before the main window exists, messages are shown without an owner and list lines are kept until
// the window is attached.

#include "base/ui_port.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"

#include <QPointer>

class QWidget;

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ql::gui {

class TFQuenlarkMain;
class TFORMVerarbeiten;

class QtUi : public UiPort {
public:
    explicit QtUi(const Clock& clock);
    ~QtUi() override;

    void attach(TFQuenlarkMain* window, RunningState* run);
    TFQuenlarkMain* window() const { return m_window; }

    // Replaces the message form (tests answer from a script); the default shows TBVMessageDlg.
    void setAsker(std::function<int(const Message&)> ask) { m_ask = std::move(ask); }

    int message(const Message& msg) override;
    bool patientForm(PatientFormData& data) override;
    void listLine(std::string_view line) override;
    void packetListLine(std::string_view line, std::string_view packetBase) override;
    std::size_t listSize() const override;
    void listTrimFront(std::size_t count) override;
    void setLamp(std::string_view name, Colour colour) override;
    void setLabel(std::string_view name, std::string_view text, Colour background, Colour font) override;
    void setChecked(std::string_view name, bool checked) override;
    void setEnabled(std::string_view name, bool enabled) override;
    bool labelPrintOptions(LabelPrintChoice& choice) override;
    void beep() override;
    void bringToFront() override;
    // "n Pakete warten" in the main window's status bar (cleared at 0), or whatever setWaitingPacketsShown installs.
    void showWaitingPackets(std::size_t count) override;
    // Replaces where the count of waiting packets is shown (a status bar of the window's own, say).
    void setWaitingPacketsShown(std::function<void(std::size_t)> show) { m_showWaiting = std::move(show); }
    std::size_t waitingPackets() const { return m_waiting; }

    TFORMVerarbeiten* patientFormWidget();

private:
    int showForm(const Message& msg);

    const Clock& m_clock;
    QPointer<TFQuenlarkMain> m_window;
    RunningState* m_run = nullptr;
    std::function<int(const Message&)> m_ask;
    // Created at its first use, owned by the main window (or by this port when there is none).
    QPointer<TFORMVerarbeiten> m_patientForm;
    std::vector<std::pair<std::string, std::string>> m_pendingLines;
    std::function<void(std::size_t)> m_showWaiting;
    std::size_t m_waiting = 0;
};

// The status text for `count` waiting packets: "1 Paket wartet", "n Pakete warten"; empty for 0.
std::string waitingPacketsText(std::size_t count);

// The message form for a port message. A single caption is shown as the right-hand button, as the program's
// notices are; the answer names the caption's place in the message (left 0, right 1), Escape gives 255.
int showPortMessage(QWidget* owner, const Message& msg);

} // namespace ql::gui
