#pragma once

// The application object: owns the settings and the running state for the whole program run and drives start-up,
// activation, the evaluation tick and shutdown. The desktop window and the headless service are shells around it:
// they own the timers, call `evaluationTick` every 2000 ms while `running().evaluationTimerOn`, and call `shutdown`
// when the program closes.
//
// The start-up and the main form creation are ordered lists of small steps (see application.cpp), so that further
// steps (the handover patient file, the receiver) slot in at their place.

#include "base/settings.h"
#include "base/ui_port.h"
#include "evaluation/cycle.h"
#include "evaluation/running_state.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "program/options.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql::app {

enum class StartStatus {
    Running,        // started; the shell runs its timers
    SecondInstance, // another instance runs on this data directory; end quietly with status 0
    Failed,         // a start step failed with its message; end with status 1
};

// Operating-system queries that tests replace.
struct SystemHooks {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace;
    std::function<bool(int comNumber, std::string_view devicePath, std::string_view protocol)> portPresent;
};
SystemHooks defaultSystemHooks();

// Free space below this stops the program at activation (100 MiB).
inline constexpr std::uint64_t kMinFreeSpace = 104857600;

class Application {
public:
    Application(Options options, Clock& clock, UiPort& ui, SystemHooks hooks = defaultSystemHooks());
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // startProcess() then createMainForm().
    StartStatus start();
    // Start sequence up to the forms: single instance, data directory, param.num, migration, settings file, default
    // settings, LDT version. The desktop shows its splash after this.
    StartStatus startProcess();
    // Main form creation: working directories, settings into the running state, clean-up, export directories,
    // leftover packets, practice data check. False when the application must end (its message was shown).
    bool createMainForm();
    // Every activation of the main form: port presence, labels, free disk space, pre- and post-text, timers. False
    // when the application must end (its message was shown).
    bool activate();

    // The setup was saved: the settings the running program keeps in memory (parameter line, character set, file
    // age, export paths, send-only switch, date order label) are taken over, so the next packet uses them.
    void takeOverSavedSetup();

    // A click on the collective file label: the collective LDT file on demand. Waits for no cycle: while one is
    // inside its tick (a question is open) the click does nothing, as the cycle may be writing LDT files.
    void collectiveFileCommand();

    // One evaluation cycle (the evaluation timer). Re-entering returns at once.
    eval::CycleOutcome evaluationTick();
    // Receiver supervision timer (1555 ms): completes a shutdown that waited for a tick to return. The supervision of
    // the port receiver itself is the receiver service, which the window and the headless loop tick beside this.
    void supervisionTick();

    // The shutdown steps: kill1.job, [last] com1, [stuff] firstbig, results.log. Runs once, and only after the main
    // form was created. Called while a cycle or the supervision is inside its tick (a modal dialog keeps the event
    // loop running), it only asks the program to end and returns false; the shutdown then runs as soon as that tick
    // has returned (the shell closes when `shutDown()` is true).
    bool shutdown();
    bool shutDown() const { return m_shutDown; }

    // The two switches the user changes in the window: the menu item "Verarbeitung aktiv" and the port check box
    // (also set by a restored setup and by the setup dialog). The UI port only displays them; a shell changes the
    // running state through these calls, so the desktop, the headless service and the tests keep the same state.
    void setProcessingOn(bool on) { m_run.processingOn = on; }
    void setPortSwitchedOn(bool on) { m_run.portSwitchedOn = on; }

    bool quitRequested() const { return m_run.quitRequested; }
    void requestQuit() { m_run.quitRequested = true; }

    Settings& settings() { return *m_settings; }
    RunningState& running() { return m_run; }
    const Options& options() const { return m_options; }
    UiPort& ui() { return m_ui; }
    Clock& clock() { return m_clock; }
    eval::Env env() { return eval::Env{*m_settings, m_ui, m_clock, m_run}; }

private:
    // Start sequence.
    bool chooseDataDirectory();
    StartStatus lockInstance();
    bool createParamNum();
    bool migrateFromProgramDir();
    void setSettingsPaths();
    bool writeDefaultSettings();
    void writeLdtVersion();

    // Main form creation.
    void initialiseMainForm();
    bool createWorkingDirectories();
    void readLastPortState();
    void readBasicSettings();
    void cleanUpOldFiles();
    void pruneParamNum();
    void readExportPaths();
    bool createExportDirectories();
    void readRemainingSettings();
    void clearCrashLeftovers();
    void moveLeftoverPackets();
    void checkPracticeData();

    // Activation.
    void readPortPresence();
    bool checkFreeSpace();

    bool fail(const std::string& text, const std::string& caption = "Abbruch");
    void log(std::string_view text);

    Options m_options;
    Clock& m_clock;
    UiPort& m_ui;
    SystemHooks m_hooks;
    RunningState m_run;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<eval::EvaluationCycle> m_cycle;
    platform::InstanceLock m_instanceLock;
    bool m_paramNumCreated = false;
    bool m_mainFormCreated = false;
    bool m_shutDown = false;
    bool m_shutdownPending = false;
};

// Removes the lines of param.num whose date (first word of field 4) is more than 100 days before `today` or cannot
// be read. Returns the kept lines.
std::vector<std::string> pruneParamLines(const std::vector<std::string>& lines, const DateTime& today);

// "d.m.yyyy" (one or two digits for day and month) as a real calendar date.
std::optional<DateTime> parseDate(std::string_view text);

} // namespace ql::app
