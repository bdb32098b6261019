#include "receiver/supervisor.h"

#include "base/codepage.h"
#include "base/text.h"
#include "config/port_parameter.h"
#include "platform/fs.h"
#include "receiver/receiver_contract.h"

namespace ql::receiver {

using namespace ql::literals;

namespace {

// The kill job while the port is off always names port 1, the only port the program configures.
constexpr int kConfiguredPort = 1;

std::string fatalText(std::string_view detail) {
    return "Achtung !!!\r\n" + std::string(detail) + "\r\n\r\n" + "Benutzereingriff erforderlich !";
}

} // namespace

bool writeKillJob(const std::filesystem::path& dataDir, int port, std::string_view line) {
    return platform::writeFileAtomic(dataDir / killJobName(port), std::string(line) + "\r\n");
}

Supervisor::Supervisor(Settings& settings, UiPort& ui, Clock& clock, RunningState& run, ProcessControl& processes,
                       std::filesystem::path eventSocketPath)
    : m_settings(settings), m_ui(ui), m_clock(clock), m_run(run), m_processes(processes),
      m_eventSocketPath(std::move(eventSocketPath)) {}

void Supervisor::start() {
    m_alarm = false;
    m_countdown = 0;
    restartWait();
}

int Supervisor::portNumber() const {
    return static_cast<int>(m_settings.integer(Key::Port1));
}

void Supervisor::runningIndicator(bool present) {
    if (present) {
        m_ui.setLabel(kActionLabel, " aktiviert ", Colour::Lime);
    } else {
        setLamp(Colour::ButtonFace);
        m_ui.setLabel(kActionLabel, " passiv ", Colour::ButtonFace);
    }
}

void Supervisor::setLamp(Colour colour) {
    m_lamp = colour;
    m_ui.setLamp(kReceiverLamp, colour);
}

void Supervisor::restartWait() {
    m_referenceTick = m_clock.tickMs();
}

void Supervisor::fatal(const std::string& text) {
    m_ui.bringToFront();
    m_alarm = true;
    m_ui.beep();
    notify(m_ui, text, "ok");
}

void Supervisor::switchPortOff() {
    m_ui.setChecked(kPortCheckBox, false);
    setPortSwitchedOn(false);
}

void Supervisor::setPortSwitchedOn(bool on) {
    m_run.portSwitchedOn = on;
    if (on)
        restartWait();
    else
        m_ui.setLabel(kModeLabel, "");
}

void Supervisor::setupSaved() {
    m_alarm = false;
    restartWait();
}

void Supervisor::tick() {
    // A message box opened by a tick keeps events running; a second tick must not start meanwhile.
    if (m_run.supervisionRunning)
        return;
    runningIndicator(m_processes.receiverPresent());
    if (m_alarm)
        return;
    m_run.supervisionRunning = true;

    const bool present = m_processes.receiverPresent();
    if (!present)
        setLamp(Colour::ButtonFace);
    const bool on = m_run.portSwitchedOn;
    const std::int64_t waited = m_clock.tickMs() - m_referenceTick;
    const long long wait = m_settings.integer(Key::Wait);
    const std::string port = std::to_string(portNumber());

    if (on && !present) {
        --m_countdown;
        if (waited > wait) {
            fatal(fatalText("Fehler in Port-Initialisierung:\r\ncom" + port +
                            " nicht aktivierbar innerhalb Soll-Zeit !"));
            m_ui.setEnabled(kPortCheckBox, true);
            refreshCounters();
            m_run.supervisionRunning = false;
            return;
        }
    }
    if (on && present && m_lamp == Colour::ButtonFace && waited > wait) {
        fatal(fatalText("Fehler in Port-Initialisierung:\r\ncom" + port + " nach Empfang noch aktiv !"));
        refreshCounters();
        m_run.supervisionRunning = false;
        return;
    }
    if (on && !present && m_countdown <= 0) {
        m_countdown = 3;
        launch();
    }
    if (!on && present)
        writeKillJob(m_run.paths.dataDir, kConfiguredPort, formatDateTime(toLocal(m_clock.now())));
    refreshCounters();
    m_run.supervisionRunning = false;
}

void Supervisor::launch() {
    const std::string line = m_settings.text(Key::ModeCom1);
    if (!config::isValidParameterLine(line)) {
        fatal(fatalText("Fehler in Port-Steuerung:\r\n[" + line + "]"));
        return;
    }
    const int port = portNumber();
    const auto args = buildReceiverArguments(line, m_eventSocketPath, port, m_settings.text(Key::GeraetCom1));
    const std::filesystem::path program = m_run.paths.programDir / kReceiverProgram;
    if (!m_processes.programExists(program)) {
        switchPortOff();
        m_ui.message(Message{program.string() + " fehlt !" + "\r\n" + "Prüfen Sie die Installation !"_cp,
                             "OK",
                             {},
                             MessageKind::PlainBox});
        return;
    }
    ++m_launches;
    if (m_processes.launch(program, args, m_run.paths.dataDir)) {
        m_ui.setLabel(kModeLabel, config::modeLabelText(line));
        return;
    }
    switchPortOff();
    m_ui.message(
        Message{"Kann Empfänger nicht aktivieren !\r\nPrüfen Sie die Funktion von COM"_cp + std::to_string(port) + " !",
                "OK",
                {},
                MessageKind::PlainBox});
    m_ui.setLabel(kModeLabel, "");
}

void Supervisor::refreshCounters() {
    for (int n = 1; n <= 8; ++n)
        m_ui.setLabel(kCounterGridPrefix + std::to_string(n),
                      std::to_string(m_run.eventCounters[static_cast<std::size_t>(n - 1)]));
}

void Supervisor::stopReceiver() {
    m_processes.stopReceiver();
}

bool Supervisor::writeShutdownJob() {
    return writeKillJob(m_run.paths.dataDir, kConfiguredPort, kShutdownJobText);
}

void Supervisor::handleEvent(int port, int event) {
    if (event < kFirstEvent || event > kLastEvent)
        return;
    ++m_run.eventCounters[static_cast<std::size_t>(event - 1)];
    const std::string portText = std::to_string(port);
    switch (event) {
    case EventReady:
        setLamp(Colour::Yellow);
        break;
    case EventReceiving:
        setLamp(Colour::Green);
        break;
    case EventPacket:
        setLamp(Colour::Lime);
        break;
    case EventError:
        setLamp(Colour::Red);
        break;
    case EventOk:
        setLamp(Colour::Maroon);
        restartWait();
        break;
    case EventStop:
        setLamp(Colour::ButtonFace);
        restartWait();
        break;
    case EventRestarted:
        break;
    case EventTimeout:
        if (text::word(m_settings.text(Key::ModeCom1), 3) != "SPEZIAL")
            m_ui.listLine("TimeOut von Port" + portText);
        break;
    case EventInitError:
        setLamp(Colour::Fuchsia);
        m_ui.listLine("Init-Fehler bei Port" + portText);
        m_ui.listLine("Wiederholung in ca. 2 sec ...");
        break;
    case EventCannotSend:
        switchPortOff();
        m_ui.listLine("fatal: Port" + portText + " kann nicht senden !(?)");
        break;
    case EventStopReceiver:
        stopReceiver();
        restartWait();
        break;
    case EventStartTimeout:
        setLamp(Colour::Blue);
        break;
    default:
        break;
    }
}

} // namespace ql::receiver
