#include "program/headless.h"

#include "base/codepage.h"
#include "base/headless_ui.h"
#include "base/text.h"
#include "evaluation/pending_packets.h"
#include "platform/fs.h"
#include "platform/stop_signals.h"
#include "program/application.h"
#include "receiver/receiver_service.h"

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

} // namespace

void requestHeadlessStop() {
    platform::requestStop();
}

int runHeadless(const Options& options, std::ostream& err) {
    SystemClock clock;
    return runHeadless(options, err, clock);
}

int runHeadless(const Options& options, std::ostream& err, Clock& clock) {
    HeadlessUi ui(err);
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
