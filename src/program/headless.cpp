#include "program/headless.h"

#include "base/codepage.h"
#include "base/headless_ui.h"
#include "base/text.h"
#include "evaluation/pending_packets.h"
#include "platform/fs.h"
#include "platform/stop_signals.h"
#include "program/application.h"
#include "receiver/receiver_service.h"

#include <sstream>

namespace ql::app {

namespace {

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

// A paused processing retries its cause on a back-off: every kRetryMs, or at once on SIGHUP. The outage is logged
// once and its end once; what a failing retry shows (the same message again) is held back and dropped.
class PauseRetry {
public:
    PauseRetry(Application& app, std::ostream& err, std::ostream& uiOut) : m_app(app), m_err(err), m_uiOut(uiOut) {}

    void tick(std::int64_t now) {
        RunningState& run = m_app.running();
        if (run.processingOn || run.cycleRunning || run.setupOpen) {
            m_outage = false;
            return;
        }
        if (!m_outage) {
            m_outage = true;
            m_nextRetry = now + kRetryMs;
            m_err << "quenlark: Verarbeitung unterbrochen";
            if (!run.pauseReason.empty())
                m_err << ": " << codepage::cp1252ToUtf8(text::replaceAll(run.pauseReason, "\r\n", " / "));
            m_err << (run.pauseNeedsPerson ? "; weiter nach Prüfung mit SIGHUP\n"
                                           : "; neuer Versuch alle 30 s oder bei SIGHUP\n");
        }
        const bool asked = platform::takeResumeRequest();
        if (!asked && (run.pauseNeedsPerson || now < m_nextRetry))
            return;
        m_nextRetry = now + kRetryMs;
        eval::Env env = m_app.env();
        eval::resumeProcessing(env);
        std::stringbuf held;
        std::streambuf* shown = m_uiOut.rdbuf(&held);
        m_app.evaluationTick();
        m_uiOut.rdbuf(shown);
        if (!run.processingOn)
            return;
        m_outage = false;
        m_err << "quenlark: Verarbeitung wieder aufgenommen\n" << held.str();
    }

private:
    static constexpr std::int64_t kRetryMs = 30000;

    Application& m_app;
    std::ostream& m_err;
    std::ostream& m_uiOut;
    bool m_outage = false;
    std::int64_t m_nextRetry = 0;
};

} // namespace

void requestHeadlessStop() {
    platform::requestStop();
}

void requestHeadlessResume() {
    platform::requestResume();
}

int runHeadless(const Options& options, std::ostream& err) {
    SystemClock clock;
    return runHeadless(options, err, clock);
}

int runHeadless(const Options& options, std::ostream& err, Clock& clock) {
    // The window's messages go through a stream of their own, so that a failing retry can hold them back.
    std::ostream uiOut(err.rdbuf());
    HeadlessUi ui(uiOut);
    Application app(options, clock, ui);
    platform::clearStopRequest();
    // The stop handlers live as long as the loop; the previous ones come back afterwards.
    platform::StopSignals signals;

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
            if (platform::stopRequested())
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
        PauseRetry retry(app, err, uiOut);
        platform::takeResumeRequest();
        while (!platform::stopRequested() && !app.quitRequested()) {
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
            retry.tick(clock.tickMs());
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
