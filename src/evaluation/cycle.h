#pragma once

// The evaluation cycle: one call of `tick` processes at most one received packet from the data directory, from
// pick-up to deletion, or ends it through one of the exits. Each stage returns its outcome (continue, end the packet
// with its exit, pause, quit); only the cycle acts on it, so a stage never pauses processing or ends the program
// itself.

#include "evaluation/cycle_state.h"
#include "evaluation/delivery_batch.h"
#include "evaluation/pending_packets.h"

#include <string>
#include <string_view>

namespace ql::eval {

enum class CycleOutcome {
    Skipped,  // re-entered, setup dialog open or processing paused: nothing touched
    NoPacket, // no packet in the data directory
    Handled,  // a packet was exported, split, or moved to the error or no-test directory
    Paused,   // processing is paused; the packet stays unless an exit moved it
    Quit,     // a stage asked the program to end (handover mode, exhausted packet names)
};

class EvaluationCycle {
public:
    explicit EvaluationCycle(Env env) : m_env(env) {}

    // One firing of the evaluation timer. Re-entering returns at once.
    CycleOutcome tick();
    // Packets of the current listing of the data directory that wait behind the one of the last tick.
    std::size_t waitingPackets() const { return m_packets.waitingBehindFront(); }

    // How many packets of a backlog may be delivered as one group (1: each packet alone, the default).
    void setGroupLimit(std::size_t limit) { m_groupLimit = limit < 1 ? 1 : limit; }
    // Delivers the packets staged for a group now (before the program ends or the setup opens). False when
    // processing had to pause.
    bool deliverGroup();

private:
    CycleOutcome run(CycleState& state);
    bool findPacket(CycleState& state);
    bool outputOptionsMissing(CycleState& state);
    StageOutcome convert(CycleState& state);
    StageOutcome runStages(CycleState& state);
    bool finishExit(CycleState& state, const PacketEnd& end);
    bool checkJobs(CycleState& state);
    void deletePacket(CycleState& state);
    void endOfCycle(CycleState& state);
    void unexpectedFailure(CycleState& state, std::string_view what);
    void lampOff();

    Env m_env;
    PendingQueue m_packets;
    DeliveryBatch m_group;
    std::size_t m_groupLimit = 1;
};

// Names of the status elements the cycle drives.
inline constexpr const char* kLampEvaluation = "lampeauswertung";
inline constexpr const char* kLabelProcessing = "LabelVerarbeitung";
inline constexpr const char* kMenuProcessing = "machweiter";
inline constexpr const char* kLabelCollective = "Label11";

// Pause: untick "Verarbeitung aktiv", paused label, evaluation timer off until the user resumes. `reason` is kept
// for the headless exit status report.
void pauseProcessing(Env& env, std::string_view reason);
// Resume (the user ticks "Verarbeitung aktiv"): label on, evaluation timer on.
void resumeProcessing(Env& env);
// Shows the processing state (label and menu tick) without changing it.
void showProcessingState(Env& env);

// Error exit: moves the packet files to the error directory (no-test directory with the flag no test), list line with
// FMeldung, monthly log line. False when a file could not be moved; processing is then paused with a message so
// that the packet is not picked up again and again.
bool errorExit(CycleState& state, Env& env, std::string_view reason);
// Quiet error exit: error directory, no list line and no message; the monthly log still gets its line.
bool quietErrorExit(CycleState& state, Env& env, std::string_view reason);
// No-test exit: flag no test, then the error exit (no-test directory, logged as "kein Test", no list line or box).
bool noTestExit(CycleState& state, Env& env, std::string_view reason);

// True when every job the job table makes due for this packet has been done (see `jobTable` in dispatch.h).
bool allDueJobsDone(const CycleState& state, const Env& env);

} // namespace ql::eval
