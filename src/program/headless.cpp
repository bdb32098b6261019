#include "program/headless.h"

#include "base/codepage.h"
#include "base/headless_ui.h"
#include "base/text.h"
#include "evaluation/pending_packets.h"
#include "platform/fs.h"
#include "program/application.h"
#include "receiver/receiver_service.h"

#include <csignal>

namespace ql::app {

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int) {
    g_stop = 1;
}

// Installs the stop handlers for the life of the loop and restores the previous ones afterwards.
class StopSignals {
public:
    StopSignals() {
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, &m_oldTerm);
        ::sigaction(SIGINT, &sa, &m_oldInt);
    }
    ~StopSignals() {
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::sigaction(SIGINT, &m_oldInt, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
};

bool packetsLeft(const RunningState& run) {
    return !eval::pendingPackets(run.paths.dataDir).empty();
}

void reportPause(Application& app, std::ostream& err) {
    err << "quenlark: Verarbeitung unterbrochen";
    std::string reason = text::replaceAll(app.running().pauseReason, "\r\n", " / ");
    if (!reason.empty())
        err << ": " << codepage::cp1252ToUtf8(reason);
    err << '\n';
}

} // namespace

void requestHeadlessStop() {
    g_stop = 1;
}

int runHeadless(const Options& options, std::ostream& err) {
    SystemClock clock;
    return runHeadless(options, err, clock);
}

int runHeadless(const Options& options, std::ostream& err, Clock& clock) {
    HeadlessUi ui(err);
    Application app(options, clock, ui);
    g_stop = 0;
    StopSignals signals;

    switch (app.startProcess()) {
    case StartStatus::SecondInstance:
        err << "quenlark: Quenlark läuft bereits für " << app.running().paths.dataDir.string() << '\n';
        return kExitOk;
    case StartStatus::Failed:
        return kExitStartFailed;
    case StartStatus::Running:
        break;
    }
    if (!app.createMainForm() || !app.activate()) {
        app.shutdown();
        return kExitStartFailed;
    }

    int status = kExitOk;
    if (options.once) {
        for (;;) {
            eval::CycleOutcome outcome = app.evaluationTick();
            if (outcome == eval::CycleOutcome::NoPacket)
                break;
            if (outcome == eval::CycleOutcome::Paused || outcome == eval::CycleOutcome::Skipped) {
                status = kExitPaused;
                break;
            }
            if (outcome == eval::CycleOutcome::Quit || app.quitRequested()) {
                status = packetsLeft(app.running()) ? kExitPaused : kExitOk;
                break;
            }
            if (g_stop)
                break;
        }
    } else {
        using namespace std::chrono_literals;
        // The receiver link: the event socket and the supervision that starts, watches and stops the receiver.
        receiver::ReceiverService receiverLink(app.settings(), ui, clock, app.running());
        std::string socketError;
        if (!receiverLink.open(&socketError))
            err << "quenlark: Empfänger-Ereignisse nicht verfügbar: " << socketError << '\n';
        std::int64_t nextEvaluation = clock.tickMs() + 2000;
        std::int64_t nextSupervision = clock.tickMs() + 1555;
        while (!g_stop && !app.quitRequested()) {
            std::int64_t now = clock.tickMs();
            if (now >= nextSupervision) {
                if (app.running().supervisionTimerOn) {
                    app.supervisionTick();
                    receiverLink.tick();
                }
                nextSupervision = now + 1555;
            }
            if (now >= nextEvaluation) {
                if (app.running().evaluationTimerOn)
                    app.evaluationTick();
                nextEvaluation = clock.tickMs() + 2000;
            }
            receiverLink.readEvents();
            clock.wait(100ms);
        }
        // The receiver quits on the kill job.
        receiverLink.shutdown();
    }
    if (status == kExitPaused)
        reportPause(app, err);
    app.shutdown();
    return status;
}

} // namespace ql::app
