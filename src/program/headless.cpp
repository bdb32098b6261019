#include "program/headless.h"

#include "base/codepage.h"
#include "base/headless_ui.h"
#include "base/text.h"
#include "evaluation/pending_packets.h"
#include "platform/dir_watch.h"
#include "platform/fs.h"
#include "platform/stop_signals.h"
#include "program/application.h"
#include "receiver/receiver_service.h"

#include <algorithm>
#include <array>
#include <poll.h>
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

constexpr std::int64_t kEvaluationIntervalMs = 2000;
constexpr std::int64_t kSupervisionIntervalMs = 1555;
// The longest sleep: a stop or resume signal that comes just before the sleep is seen at most this late.
constexpr std::int64_t kLongestSleepMs = 250;
// The step of a clock of the caller's (tests): each wait advances it by this much.
constexpr auto kClockStep = std::chrono::milliseconds(100);

// The service loop. A packet is evaluated as soon as it is complete: the receiver's event or the notification of a
// reference file in the data directory wakes the loop, and the cycles run back to back while packets wait. The
// evaluation timer stays as the fallback for packets that come without either. With `realWaits` the loop sleeps in
// poll() until the next timer or a wake-up; otherwise every wait goes through `clock` in steps of kClockStep and the
// wake-up sources are only looked at between them.
void serve(Application& app, std::ostream& err, std::ostream& uiOut, Clock& clock, bool realWaits) {
    RunningState& run = app.running();
    // The receiver link: the event socket and the supervision that starts, watches and stops the receiver.
    receiver::ReceiverService receiverLink(app.settings(), app.ui(), clock, run);
    std::string socketError;
    if (!receiverLink.open(&socketError))
        err << "quenlark: Empfänger-Ereignisse nicht verfügbar: " << socketError << '\n';
    platform::DirWatch watch(run.paths.dataDir);
    if (!watch.valid())
        err << "quenlark: Datenverzeichnis wird nicht überwacht, Pakete alle 2 s\n";
    std::int64_t nextEvaluation = clock.tickMs() + kEvaluationIntervalMs;
    std::int64_t nextSupervision = clock.tickMs() + kSupervisionIntervalMs;
    bool evaluateNow = false;
    PauseRetry retry(app, err, uiOut);
    platform::takeResumeRequest();
    while (!platform::stopRequested() && !app.quitRequested()) {
        std::int64_t now = clock.tickMs();
        if (now >= nextSupervision) {
            if (run.supervisionTimerOn) {
                app.supervisionTick();
                receiverLink.tick();
            }
            nextSupervision = now + kSupervisionIntervalMs;
        }
        if (evaluateNow || now >= nextEvaluation) {
            evaluateNow = false;
            // While packets wait, the next cycle follows at once (after a look at the other sources).
            if (run.evaluationTimerOn)
                evaluateNow = app.evaluationTick() == eval::CycleOutcome::Handled;
            nextEvaluation = clock.tickMs() + kEvaluationIntervalMs;
        }
        retry.tick(clock.tickMs());
        if (platform::stopRequested() || app.quitRequested())
            break;

        std::int64_t sleepMs = 0;
        if (!evaluateNow && realWaits) {
            now = clock.tickMs();
            sleepMs = std::clamp(std::min(nextEvaluation, nextSupervision) - now, std::int64_t{0}, kLongestSleepMs);
        } else if (!evaluateNow) {
            clock.wait(kClockStep);
        }
        std::array<pollfd, 2> fds{{{receiverLink.eventFd(), POLLIN, 0}, {watch.fd(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), static_cast<int>(sleepMs)) <= 0)
            continue;
        if (fds[0].revents != 0) {
            receiverLink.readEvents();
            evaluateNow = true;
        }
        if (fds[1].revents != 0 && watch.takeAppeared(eval::isPendingPacket))
            evaluateNow = true;
    }
    // Events the receiver sent before the stop still count.
    receiverLink.readEvents();
    // The receiver quits on the kill job.
    receiverLink.shutdown();
}

int runService(const Options& options, std::ostream& err, Clock& clock, bool realWaits) {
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
        serve(app, err, uiOut, clock, realWaits);
    }
    if (status == kExitPaused)
        reportPause(app, err);
    app.shutdown();
    return status;
}

} // namespace

void requestHeadlessStop() {
    platform::requestStop();
}

void requestHeadlessResume() {
    platform::requestResume();
}

int runHeadless(const Options& options, std::ostream& err) {
    SystemClock clock;
    return runService(options, err, clock, true);
}

int runHeadless(const Options& options, std::ostream& err, Clock& clock) {
    return runService(options, err, clock, false);
}

} // namespace ql::app
