#include "gui/desktop.h"

#include "evaluation/pending_packets.h"
#include "gui/main_window.h"
#include "gui/notices.h"
#include "gui/qt_ui.h"
#include "gui/raise_channel.h"
#include "gui/setup_dialog.h"
#include "gui/test_list_dialog.h"
#include "gui/translations.h"
#include "platform/clock.h"
#include "platform/dir_watch.h"
#include "program/application.h"
#include "receiver/receiver_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <iostream>

namespace ql::gui {

namespace {

// Waits keep the event loop running, so timers, receiver events and the close request are served meanwhile.
class DesktopClock : public SystemClock {
public:
    void wait(std::chrono::milliseconds duration) override {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
        loop.exec();
    }
};

constexpr std::chrono::milliseconds kSplashTime{2000};

void showSplash(Clock& clock) {
    TFORMStartUP splash;
    splash.show();
    splash.raise();
    clock.wait(kSplashTime);
    splash.hide();
}

} // namespace

int runDesktop(const ql::app::Options& opts, int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlark"));
    QApplication::setQuitOnLastWindowClosed(true);
    if (!installGermanTranslations(qapp))
        std::cerr << "quenlark: Qt-Übersetzung qtbase_de fehlt (Paket qt6-translations-l10n)\n";

    DesktopClock clock;
    QtUi ui(clock);
    app::Application application(opts, clock, ui);

    switch (application.startProcess()) {
    case app::StartStatus::SecondInstance:
        std::cerr << "quenlark: Quenlark läuft bereits für " << application.running().paths.dataDir.string() << '\n';
        askRunningInstanceToRaise(application.running().paths.dataDir);
        return 0;
    case app::StartStatus::Failed:
        return 1;
    case app::StartStatus::Running:
        break;
    }
    RunningState& run = application.running();
    const bool handover = run.handover.active;
    if (!handover)
        showSplash(clock);

    receiver::ReceiverService receiverLink(application.settings(), ui, clock, run);

    MainWindowHooks hooks;
    TFQuenlarkMain* windowPtr = nullptr;
    // The test list editor lives from the main form's creation to the end, hidden between its uses; the main
    // window owns it.
    TFORMFilterCOM1* testListEditor = nullptr;
    // While packets wait, the next cycle follows after one return to the event loop (a zero interval of the
    // evaluation timer), so the window stays responsive; with none left the timer goes back to its interval.
    hooks.evaluationTick = [&] {
        const bool more = application.evaluationTick() == eval::CycleOutcome::Handled;
        if (windowPtr)
            windowPtr->evaluationTimer()->setInterval(more ? 0 : TFQuenlarkMain::kEvaluationIntervalMs);
    };
    // A packet that is complete starts a cycle at once, unless the timer is off (processing paused, a tick running).
    auto evaluateSoon = [&] {
        if (windowPtr && windowPtr->evaluationTimer()->isActive())
            windowPtr->evaluationTimer()->start(0);
    };
    hooks.supervisionTick = [&] {
        application.supervisionTick();
        receiverLink.tick();
    };
    hooks.activate = [&] {
        const bool goOn = application.activate();
        const long long port = application.settings().integer(Key::Port1);
        const bool present = port >= 1 && port <= static_cast<long long>(run.portPresent.size()) &&
                             run.portPresent[static_cast<std::size_t>(port - 1)];
        if (windowPtr)
            windowPtr->setEnabledByName("iscom1", present);
        return goOn;
    };
    hooks.receiverEvent = [&](int port, int event) { receiverLink.supervisor().handleEvent(port, event); };
    auto switchPort = [&](bool on) {
        application.setPortSwitchedOn(on);
        receiverLink.supervisor().setPortSwitchedOn(on);
    };
    hooks.processingSwitched = [&](bool on) { application.setProcessingOn(on); };
    hooks.portSwitched = switchPort;
    hooks.openSetup = [&] {
        SetupDialogHooks setupHooks;
        setupHooks.openTestList = [&](bool& para1, bool& para2) {
            if (!testListEditor)
                return;
            testListEditor->showModal(para1, para2);
            para1 = testListEditor->para1();
            para2 = testListEditor->para2();
        };
        setupHooks.supervisionRestart = [&] { receiverLink.supervisor().setupSaved(); };
        setupHooks.saved = [&] { application.takeOverSavedSetup(); };
        TFORMSetup dialog(application.settings(), ui, run.paths, setupHooks, windowPtr);
        dialog.activate(windowPtr && windowPtr->portBox()->isEnabled());
        dialog.exec();
        // Whatever the answer, the port counts as available and its check box is checked afterwards.
        if (dialog.portAvailable())
            switchPort(true);
        return dialog.restartNeeded();
    };
    hooks.collectiveFile = [&] { application.collectiveFileCommand(); };
    hooks.stopReceiver = [&] { receiverLink.supervisor().stopReceiver(); };
    hooks.quitRequested = [&] { return application.quitRequested(); };
    hooks.shutdown = [&] {
        application.shutdown();
        receiverLink.shutdown();
    };

    TFORMClear clearNotice;
    TFQuenlarkMain window(run, application.settings(), clock, ui, hooks);
    windowPtr = &window;
    ui.setWaitingPacketsShown([&window](std::size_t count) { window.setPendingCount(static_cast<int>(count)); });
    ui.attach(&window, &run);

    clearNotice.show();
    clearNotice.raise();
    QCoreApplication::processEvents();
    const bool created = application.createMainForm();
    clearNotice.hide();
    if (!created) {
        application.shutdown();
        return 1;
    }
    window.portBox()->setChecked(run.portSwitchedOn);
    testListEditor = new TFORMFilterCOM1(run.testList, run.paths.testListPath, run.paths.programDir, ui, &window);

    std::string socketError;
    if (!receiverLink.open(&socketError))
        std::cerr << "quenlark: Empfänger-Ereignisse nicht verfügbar: " << socketError << '\n';
    std::unique_ptr<QSocketNotifier> events;
    if (receiverLink.eventFd() >= 0) {
        events = std::make_unique<QSocketNotifier>(receiverLink.eventFd(), QSocketNotifier::Read);
        QObject::connect(events.get(), &QSocketNotifier::activated, &window, [&] {
            receiverLink.readEvents();
            window.refreshCounters();
            evaluateSoon();
        });
    }
    // Packets dropped into the data directory by other means.
    platform::DirWatch dataDirWatch(run.paths.dataDir);
    std::unique_ptr<QSocketNotifier> appeared;
    if (dataDirWatch.valid()) {
        appeared = std::make_unique<QSocketNotifier>(dataDirWatch.fd(), QSocketNotifier::Read);
        QObject::connect(appeared.get(), &QSocketNotifier::activated, &window, [&] {
            if (dataDirWatch.takeAppeared(eval::isPendingPacket))
                evaluateSoon();
        });
    }

    // A second start on this data directory brings the window to the front.
    RaiseListener raiser([&ui] { ui.bringToFront(); });
    if (!raiser.listen(run.paths.dataDir))
        std::cerr << "quenlark: " << raiseSocketPath(run.paths.dataDir).string() << " nicht verfügbar\n";

    window.closeOnStopSignals();
    window.show();
    // A window manager may never report the activation (a bare X server): run it once at the start.
    QTimer::singleShot(0, &window, &TFQuenlarkMain::runActivation);
    const int status = qapp.exec();
    events.reset();
    appeared.reset();
    ui.attach(nullptr, nullptr);
    if (!handover)
        showSplash(clock);
    return status;
}

} // namespace ql::gui
