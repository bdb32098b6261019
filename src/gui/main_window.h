#pragma once

// The main window: receiver state (lamp, labels, legend with event counters), the port's protocol and device class,
// the packet list, the processing and collective file states, and the menu. It owns the two timers; what the ticks
// and commands do belongs to the application, reached through the hooks.

#include "base/settings.h"
#include "base/ui_port.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"

#include <QLabel>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QDialog;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;
class QTimer;

namespace ql::platform {
class StopSignals;
}

namespace ql::gui {

class Lamp;

// A label that reports a click (the processing and collective file labels). It takes the keyboard focus with Tab
// and answers Space and Enter like a click; the hand cursor and a focus frame show that it can be clicked.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    ClickLabel(const QString& text, QWidget* parent);
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

struct MainWindowHooks {
    std::function<void()> evaluationTick;
    std::function<void()> supervisionTick;
    // Activation of the main window; false when the application must end (its message was shown).
    std::function<bool()> activate;
    std::function<void(int port, int event)> receiverEvent;
    // The user switched "Verarbeitung aktiv"; the application changes the running state.
    std::function<void(bool on)> processingSwitched;
    // The user switched the port check box (or a restored setup did); the application changes the running state.
    std::function<void(bool on)> portSwitched;
    // A click on the collective file label.
    std::function<void()> collectiveFile;
    // Opens the setup dialog modally; returns true when the changes need a restart.
    std::function<bool()> openSetup;
    // "stop sattelit"
    std::function<void()> stopReceiver;
    // Shutdown steps when the window closes.
    std::function<void()> shutdown;
    // A stage asked the program to end (handover).
    std::function<bool()> quitRequested;
};

class TFQuenlarkMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 284;
    static constexpr int kWideWidth = 560;
    static constexpr int kEvaluationIntervalMs = 2000;
    static constexpr int kSupervisionIntervalMs = 1555;
    static constexpr int kRestartLabelMs = 1333;

    TFQuenlarkMain(RunningState& run, Settings& settings, Clock& clock, UiPort& ui, MainWindowHooks hooks);
    ~TFQuenlarkMain() override;

    // Packet list (`Memo1`). `packetBase` is kept with the line as item data.
    void addListLine(const QString& line, const QString& packetBase);
    int listCount() const;
    void trimList(int count);

    // Status elements by their design names; false when the name is unknown.
    bool setLampColour(std::string_view name, const QColor& colour);
    bool setLabelText(std::string_view name, const QString& text, const QColor* background, const QColor& font);
    bool setCheckedByName(std::string_view name, bool checked);
    bool setEnabledByName(std::string_view name, bool enabled);

    // Counts of events 1 to 8 into the grid from the running state.
    void refreshCounters();

    // The status bar: the number of packets waiting in the data directory and the receiver's state (" passiv ",
    // " aktiviert ", ...). The window updates both itself after its ticks; other parts of the program may too.
    void setPendingCount(int count);
    void setReceiverState(const QString& state);
    QString pendingText() const;
    QString receiverText() const;

    // SIGTERM and SIGINT (logout, system shutdown, Ctrl+C) end the program through the normal shutdown: open modal
    // forms are dismissed as Escape would dismiss them, then the window closes without asking. Call once.
    void closeOnStopSignals();
    // What a stop signal does (also for tests).
    void stopRequested();

    // Runs the activation (also called once after the window is first shown, as a window manager may never send
    // an activation). Enables the timers when the application goes on; closes the window otherwise.
    void runActivation();

    // Commands of the menu and the labels.
    void setupCommand();
    void toggleProcessing();
    void toggleLegend();
    void toggleSetupLock();
    void backupCommand();
    void restoreCommand();
    void infoCommand();
    void helpCommand(bool fromF1);
    void openListItem(QListWidgetItem* item);

    // The timers' handlers.
    void onEvaluationTimer();
    void onSupervisionTimer();
    // Time between "Neustart Verarbeitung ..." and "Verarbeitung forsetzen ..." (1333 ms).
    void setRestartDelay(int ms) { m_restartDelayMs = ms; }

    // A receiver event arrived (port, event number).
    void receiverEvent(int port, int event);

    QAction* action(const char* name) const;
    QListWidget* list() const { return m_list; }
    QTableWidget* grid() const { return m_grid; }
    QCheckBox* portBox() const { return m_port; }
    Lamp* lamp(const char* name) const;
    QLabel* label(const char* name) const;
    QTimer* evaluationTimer() const { return m_evalTimer; }
    QTimer* supervisionTimer() const { return m_supTimer; }
    bool tickRunning() const { return m_tickRunning; }

    // The program's own help page, shown when no help file of the practice is found.
    QDialog* showBuiltInHelp();

    // Asks through the UI port (Windows-1252 texts); one caption gives a notice.
    int ask(const std::string& text, const std::string& left, const std::string& right = {});

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLeftPart();
    void buildLegend();
    void buildMenu();
    void buildStatusBar();
    void syncTimers();
    void applyLock();
    void setProcessingLabel(const QString& text, const QColor& background, const QColor& font);
    void showArchivedRecordSet(const QString& base, const QString& bytesPath);
    bool openLocalFile(const QString& path);
    void afterTick();
    void settleProcessingLabel();
    void reportPacketEnd(const QString& packet, const QString& refName);
    void refreshPendingCount();
    bool closeConfirmed();

    RunningState& m_run;
    Settings& m_settings;
    Clock& m_clock;
    UiPort& m_ui;
    MainWindowHooks m_hooks;

    QListWidget* m_list = nullptr;
    QTableWidget* m_grid = nullptr;
    QCheckBox* m_port = nullptr;
    QPushButton* m_killButton = nullptr;
    ClickLabel* m_processingLabel = nullptr;
    ClickLabel* m_collectiveLabel = nullptr;
    QLabel* m_pendingLabel = nullptr;
    QLabel* m_receiverLabel = nullptr;
    QTimer* m_evalTimer = nullptr;
    QTimer* m_supTimer = nullptr;
    QTimer* m_stopPoll = nullptr;
    std::unique_ptr<platform::StopSignals> m_stopSignals;

    bool m_portAvailable = true;
    bool m_tickRunning = false;
    bool m_inActivation = false;
    bool m_activatedOnce = false;
    bool m_ending = false;
    bool m_closePending = false;
    bool m_shutDown = false;
    bool m_stopBySignal = false;
    // The processing label ends at "Verarbeitung unterbrochen" or "Verarbeitung aktiv" once the switch has taken
    // effect.
    bool m_pauseSettling = false;
    bool m_resumeSettling = false;
    // The packet the running evaluation tick takes (its base name and reference file), and whether a list line of
    // that tick named it.
    QString m_tickPacket;
    bool m_tickPacketListed = false;
    std::uint64_t m_restartSerial = 0;
    int m_restartDelayMs = kRestartLabelMs;
};

} // namespace ql::gui
