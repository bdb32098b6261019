#pragma once

// Receiver supervision: keeps the port receiver running while the port is switched on, stops it while the port is
// off, and tells the user once when it cannot be started or does not settle. `tick()` is a step function the shell
// calls every 1555 ms (a QTimer in the window, the loop of the headless service); it never sleeps. Receiver events
// from the event socket go to `handleEvent()`.
//
// Main window elements it drives through the UI port: the receiver lamp "Shape1", the labels "LabelAction" and
// "LabelMode", the port check box "iscom1" (checked and enabled state), the packet list, and the event counter grid
// as the labels "gitter1" .. "gitter8" (the counts of events 1 to 8).

#include "base/settings.h"
#include "base/ui_port.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"
#include "receiver/process_control.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace ql::receiver {

inline constexpr int kSupervisionIntervalMs = 1555;
inline constexpr const char* kReceiverLamp = "Shape1";
inline constexpr const char* kActionLabel = "LabelAction";
inline constexpr const char* kModeLabel = "LabelMode";
inline constexpr const char* kPortCheckBox = "iscom1";
inline constexpr const char* kCounterGridPrefix = "gitter";

// Writes "kill" + port + ".job" in the data directory with one line; false when the write failed.
bool writeKillJob(const std::filesystem::path& dataDir, int port, std::string_view line);

class Supervisor {
public:
    Supervisor(Settings& settings, UiPort& ui, Clock& clock, RunningState& run, ProcessControl& processes,
               std::filesystem::path eventSocketPath);

    // Program start: clears the alarm latch and starts the wait for the receiver.
    void start();
    // One supervision step.
    void tick();
    // A receiver event (port number, event number); numbers outside 1 to 12 change nothing.
    void handleEvent(int port, int event);
    // The port check box was switched (by the user or by the program).
    void setPortSwitchedOn(bool on);
    // The setup was saved: clears the alarm latch and restarts the wait.
    void setupSaved();
    // Asks a running receiver to quit ("stop sattelit", event 11).
    void stopReceiver();
    // Shutdown: the kill job with "wm_quit" tells the receiver to quit.
    bool writeShutdownJob();

    bool busy() const { return m_run.supervisionRunning; }
    bool alarmLatched() const { return m_alarm; }
    int startCountdown() const { return m_countdown; }
    std::int64_t referenceTick() const { return m_referenceTick; }
    Colour lamp() const { return m_lamp; }
    int launches() const { return m_launches; }

private:
    void runningIndicator(bool present);
    void setLamp(Colour colour);
    void restartWait();
    void fatal(const std::string& text);
    void switchPortOff();
    void launch();
    void refreshCounters();
    int portNumber() const;

    Settings& m_settings;
    UiPort& m_ui;
    Clock& m_clock;
    RunningState& m_run;
    ProcessControl& m_processes;
    std::filesystem::path m_eventSocketPath;

    std::int64_t m_referenceTick = 0;
    int m_countdown = 0;
    bool m_alarm = false;
    Colour m_lamp = Colour::ButtonFace;
    int m_launches = 0;
};

} // namespace ql::receiver
