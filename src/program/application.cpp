#include "program/application.h"

#include "base/calendar.h"
#include "base/file_list.h"
#include "base/messages.h"
#include "base/monthly_log.h"
#include "base/record.h"
#include "base/serial_ports.h"
#include "base/text.h"
#include "config/setup_save.h"
#include "config/test_list.h"
#include "converters/registry.h"
#include "evaluation/collective_step.h"
#include "evaluation/dispatch.h"
#include "evaluation/packet_journal.h"
#include "evaluation/packet_names.h"
#include "platform/fs.h"
#include "program/data_dir.h"
#include "program/handover.h"

#include <algorithm>
#include <chrono>

namespace ql::app {

namespace {

constexpr const char* kParamNum = "param.num";
constexpr const char* kKillJob = "kill1.job";
constexpr const char* kResultsLog = "results.log";

// The file in `dir` whose name equals `name` without regard to case; nullopt when there is none.
std::optional<std::filesystem::path> findFile(const std::filesystem::path& dir, std::string_view name) {
    auto found = files::listFiles(dir, [&](std::string_view f) { return text::iequals(f, name); });
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::filesystem::path dirPath(std::string value) {
    return std::filesystem::path(platform::withSlash(text::replaceAll(text::trim(value), "\\", "/")));
}

std::string slashes(std::string value) {
    return text::replaceAll(text::trim(value), "\\", "/");
}

} // namespace

SystemHooks defaultSystemHooks() {
    return SystemHooks{[](const std::filesystem::path& p) { return platform::freeSpace(p); },
                       [](int n, std::string_view dev, std::string_view protocol) {
                           return ports::serialPortPresent(n, dev, protocol);
                       }};
}

std::optional<DateTime> parseDate(std::string_view s) {
    std::string t = text::trim(s);
    auto p1 = t.find('.');
    auto p2 = p1 == std::string::npos ? std::string::npos : t.find('.', p1 + 1);
    if (p2 == std::string::npos)
        return std::nullopt;
    std::string d = t.substr(0, p1), m = t.substr(p1 + 1, p2 - p1 - 1), y = t.substr(p2 + 1);
    if (d.empty() || d.size() > 2 || m.empty() || m.size() > 2 || y.size() != 4 || !text::isDigits(d) ||
        !text::isDigits(m) || !text::isDigits(y))
        return std::nullopt;
    DateTime dt;
    dt.day = std::stoi(d);
    dt.month = std::stoi(m);
    dt.year = std::stoi(y);
    if (!calendar::isCalendarDay(dt.year, dt.month, dt.day))
        return std::nullopt;
    return dt;
}

std::vector<std::string> pruneParamLines(const std::vector<std::string>& lines, const DateTime& today) {
    long long todayDays = calendar::dayNumber(today);
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        auto date = parseDate(text::word(rec::field(line, 4), 1));
        if (!date)
            continue;
        if (todayDays - calendar::dayNumber(*date) > 100)
            continue;
        kept.push_back(line);
    }
    return kept;
}

Application::Application(Options options, Clock& clock, UiPort& ui, SystemHooks hooks)
    : m_options(std::move(options)), m_clock(clock), m_ui(ui), m_hooks(std::move(hooks)) {}

Application::~Application() = default;

bool Application::fail(const std::string& text, const std::string& caption) {
    m_ui.message(Message{text, caption, {}, MessageKind::Form});
    m_run.quitRequested = true;
    return false;
}

void Application::log(std::string_view text) {
    if (!m_run.paths.logPath.empty())
        writeLogLine(m_run.paths.logPath, m_clock, text);
}

StartStatus Application::start() {
    StartStatus status = startProcess();
    if (status != StartStatus::Running)
        return status;
    return createMainForm() ? StartStatus::Running : StartStatus::Failed;
}

// ---- Start sequence -------------------------------------------------------------------------------------------

StartStatus Application::startProcess() {
    if (!chooseDataDirectory())
        return StartStatus::Failed;
    StartStatus instance = lockInstance();
    if (instance != StartStatus::Running)
        return instance;
    if (!createParamNum())
        return StartStatus::Failed;
    if (!migrateFromProgramDir())
        return StartStatus::Failed;
    if (!readHandoverInput(m_options.bdtFiles, m_run.handover, m_ui, m_clock))
        return StartStatus::Failed;
    setSettingsPaths();
    finishHandoverInput(m_run.handover, *m_settings, m_run.paths.dataDir, m_clock);
    if (!writeDefaultSettings())
        return StartStatus::Failed;
    writeLdtVersion();
    return StartStatus::Running;
}

bool Application::chooseDataDirectory() {
    m_run.paths.programDir = m_options.programDir ? *m_options.programDir : executableDir();
    DataDirChoice choice = chooseDataDir(m_options.dataDir, m_run.paths.programDir);
    m_run.paths.dataDir = choice.dataDir;
    m_run.dataDirFromAverZei = choice.fromAverZei;
    m_run.paths.logPath = choice.dataDir / "quenlark.log";
    // A directory that cannot be created shows up as the param.num failure of the next step.
    platform::makeDirs(choice.dataDir);
    return true;
}

StartStatus Application::lockInstance() {
    // A lock file that cannot be opened means the directory is unusable; the next step reports that.
    if (m_instanceLock.acquire(m_run.paths.dataDir) == platform::InstanceLock::Result::HeldByOther)
        return StartStatus::SecondInstance;
    return StartStatus::Running;
}

bool Application::createParamNum() {
    auto path = m_run.paths.dataDir / kParamNum;
    if (platform::exists(path))
        return true;
    if (!platform::appendFile(path, "") || !platform::exists(path))
        return fail(msgFormat(Msg::CannotCreate, {path.string()}));
    m_paramNumCreated = true;
    return true;
}

// Settings, test list and param.num of an old installation move from the program directory into the data directory
// named by "aver.zei". A file is only taken over when the data directory has none yet (an empty param.num created by
// the previous step counts as none); when both exist both stay and the monthly log says so.
bool Application::migrateFromProgramDir() {
    const auto& paths = m_run.paths;
    if (!m_run.dataDirFromAverZei || paths.programDir.empty())
        return true;
    std::error_code ec;
    if (std::filesystem::equivalent(paths.programDir, paths.dataDir, ec))
        return true;
    for (const char* name : {"Quenlark.ini", "QuenCom1.ini", kParamNum}) {
        auto source = findFile(paths.programDir, name);
        if (!source)
            continue;
        auto existing = findFile(paths.dataDir, name);
        bool replaceable = existing && std::string_view(name) == kParamNum && m_paramNumCreated;
        if (existing && !replaceable) {
            log(msgFormat(Msg::NotTakenOver, {source->string(), existing->string()}));
            continue;
        }
        auto target = existing ? *existing : paths.dataDir / source->filename();
        auto bytes = platform::readFile(*source);
        if (!bytes || !platform::writeFileAtomic(target, *bytes))
            return fail(msgFormat(Msg::CannotCreate, {target.string()}));
        if (!platform::removeFile(*source))
            return fail(msgFormat(Msg::CannotDelete, {source->string()}));
    }
    return true;
}

void Application::setSettingsPaths() {
    auto& paths = m_run.paths;
    paths.iniPath = paths.dataDir / "Quenlark.ini";
    auto testList = findFile(paths.dataDir, "quencom1.ini");
    paths.testListPath = testList ? *testList : paths.dataDir / "quencom1.ini";
    m_settings = std::make_unique<Settings>(paths.iniPath, paths.dataDir);
}

bool Application::writeDefaultSettings() {
    if (!m_settings->writeFirstStartDefaults(conv::deviceClassCount(), conv::deviceClassItems()))
        return fail(msgFormat(Msg::CannotCreate, {m_run.paths.iniPath.string()}));
    return true;
}

void Application::writeLdtVersion() {
    m_settings->writeLdtVersion();
}

// ---- Main form creation ---------------------------------------------------------------------------------------

bool Application::createMainForm() {
    initialiseMainForm();
    if (!createWorkingDirectories())
        return false;
    readLastPortState();
    readBasicSettings();
    // The patient form's check box: read at start, kept by the form, saved at shutdown; no setup value.
    m_run.firstBig = m_settings->on(Key::FirstBig);
    cleanUpOldFiles();
    pruneParamNum();
    readExportPaths();
    if (!createExportDirectories())
        return false;
    readRemainingSettings();
    switchOffSendOnly(m_run, m_ui);
    clearCrashLeftovers();
    moveLeftoverPackets();
    prepareReturnRecord(m_run.handover, *m_settings);
    checkPracticeData();
    // The test list editor, created with the forms, loads the port's test list once; the evaluation reads that list
    // until the editor replaces it.
    m_run.testList = config::TestList::load(m_run.paths.testListPath);
    m_cycle = std::make_unique<eval::EvaluationCycle>(env());
    // The service delivers a backlog in groups (a few disk syncs per group instead of per packet); the window keeps
    // one packet per cycle, so that what it counts as waiting is what the directory holds.
    if (m_options.headless || m_options.once)
        m_cycle->setGroupLimit(m_options.deliveryGroup);
    eval::Env e = env();
    eval::showProcessingState(e);
    return true;
}

void Application::initialiseMainForm() {
    m_mainFormCreated = true;
    m_run.evaluationTimerOn = false;
    m_run.supervisionTimerOn = false;
    m_run.eventCounters.fill(0);
    m_ui.listTrimFront(m_ui.listSize());
}

bool Application::createWorkingDirectories() {
    auto& paths = m_run.paths;
    paths.rawDir = paths.dataDir / "data/";
    paths.errorDir = paths.dataDir / "error/";
    paths.archiveDir = paths.dataDir / "ablage/";
    paths.noTestDir = paths.dataDir / "notest/";
    for (const auto& dir : {paths.dataDir, paths.rawDir, paths.errorDir, paths.archiveDir, paths.noTestDir})
        if (!platform::makeDirs(dir))
            return fail(msgFormat(Msg::DirectoryNotFound, {dir.string()}));
    platform::removeFile(paths.dataDir / kKillJob);
    return true;
}

void Application::readLastPortState() {
    m_run.portSwitchedOn = m_settings->text(Key::LastCom1) == "1";
}

void Application::collectiveFileCommand() {
    if (m_run.cycleRunning || !m_mainFormCreated)
        return;
    eval::Env e = env();
    eval::writeCollectiveFile(e, false);
}

void Application::takeOverSavedSetup() {
    readBasicSettings();
    readExportPaths();
    m_run.paths.bdtSendPath = config::belowDataDir(m_run.paths.dataDir, slashes(m_settings->text(Key::DirBDTSenden)));
    // A handover run keeps send-only switched off.
    m_run.sendOnly = !m_run.handover.active && m_settings->on(Key::BDTnurSenden);
    // New packet names stay above the files of the old and of the new LDT directory.
    m_run.highestLdtNumber = std::max(m_run.highestLdtNumber, eval::highestLdtNumber(m_run.paths.ldtDir));
    m_ui.setLabel("rd1", m_settings->text(Key::Rfdatum1));
}

void Application::readBasicSettings() {
    m_run.portParameterLine = m_settings->text(Key::ModeCom1);
    m_run.charsetCode = static_cast<int>(m_settings->integer(Key::P9106));
    m_run.clearDays = static_cast<int>(m_settings->integer(Key::Clear));
}

// Files in the error, archive and no-test directories older than [stuff] clear days (with fractions) go.
void Application::cleanUpOldFiles() {
    const auto& paths = m_run.paths;
    double nowSeconds = std::chrono::duration<double>(m_clock.now().time_since_epoch()).count();
    double limit = static_cast<double>(m_run.clearDays) * 86400.0;
    for (const auto& dir : {paths.errorDir, paths.archiveDir, paths.noTestDir}) {
        for (const auto& file : files::listFiles(dir, [](std::string_view) { return true; })) {
            auto mtime = platform::modificationTimeSeconds(file);
            if (mtime && nowSeconds - static_cast<double>(*mtime) > limit)
                platform::removeFile(file);
        }
    }
}

void Application::pruneParamNum() {
    auto path = m_run.paths.dataDir / kParamNum;
    auto bytes = platform::readFile(path);
    if (!bytes)
        return;
    auto lines = text::splitLines(*bytes);
    auto kept = pruneParamLines(lines, toLocal(m_clock.now()));
    if (kept.size() != lines.size() || text::joinLines(kept) != *bytes)
        platform::writeFileAtomic(path, text::joinLines(kept));
}

void Application::readExportPaths() {
    auto& paths = m_run.paths;
    // A relative value lies below the data directory; the working directory is never changed.
    paths.ldtDir = config::belowDataDir(paths.dataDir, dirPath(m_settings->text(Key::DirLdt)));
    paths.xmlDir = config::belowDataDir(paths.dataDir, dirPath(m_settings->text(Key::DirXML)));
    std::string sd = slashes(m_settings->text(Key::DirLdtSD));
    if (!sd.empty() && sd.back() == '/')
        sd += "Sammeldat.LDT";
    paths.ldtSdPath = config::belowDataDir(paths.dataDir, sd);
    std::string fileDevice = slashes(m_settings->text(Key::DirPfadDatei));
    if (!fileDevice.empty() && fileDevice.back() == '/')
        fileDevice += "Test.*";
    paths.fileDevicePath = config::belowDataDir(paths.dataDir, fileDevice);
}

bool Application::createExportDirectories() {
    // With [settings] exportgroup the export directories belong to that group and pass it on to every file written
    // in them, so that the practice software's account reads the exports (mode [settings] exportmode) while other
    // local users do not.
    const std::string group = text::trim(m_settings->text(Key::ExportGroup));
    for (const auto& dir : {m_run.paths.ldtDir, m_run.paths.xmlDir}) {
        if (!platform::makeDirs(dir, eval::exportDirMode(*m_settings)))
            return fail(msgFormat(Msg::DirectoryNotFound, {dir.string()}));
        if (!group.empty() && !platform::shareDirectoryWithGroup(dir, group))
            return fail(msgFormat(Msg::ExportGroupNotSet, {dir.string(), group}));
    }
    return true;
}

void Application::readRemainingSettings() {
    auto& s = *m_settings;
    m_run.paths.bdtSendPath = config::belowDataDir(m_run.paths.dataDir, slashes(s.text(Key::DirBDTSenden)));
    m_run.sendOnly = s.on(Key::BDTnurSenden);
    m_run.highestLdtNumber = eval::highestLdtNumber(m_run.paths.ldtDir);
    m_ui.setLabel("rd1", s.text(Key::Rfdatum1));
    m_ui.setLabel("Label1", s.text(Key::GeraetCom1));
    m_ui.setLabel("LabelCom", "com" + s.text(Key::Port1));
}

// With [settings] xclear: leftover packet files (X*.rd<p>, X*.tx<p>) and acknowledgement files (*ACK) of the data
// directory go to the error directory.
// What a crash leaves: packets cut off in the middle, finished from their journals first (a staged export is
// published from its temporary file), then the temporary files of atomic writes whose writer is gone.
void Application::clearCrashLeftovers() {
    eval::Env e = env();
    for (const auto& failed : eval::recoverPacketJournals(e)) {
        const std::string text = msgFormat(Msg::DeleteAfterProcessingFailed, {failed});
        eval::pauseProcessing(e, text);
        m_run.pauseNeedsPerson = true;
        m_ui.message(Message{text, "OK", {}, MessageKind::PlainBox});
    }
    const auto& paths = m_run.paths;
    for (const auto& dir : {paths.dataDir, paths.rawDir, paths.errorDir, paths.archiveDir, paths.noTestDir,
                            paths.ldtDir, paths.xmlDir, paths.bdtSendPath.parent_path()})
        if (!dir.empty())
            platform::removeStaleTemporaryFiles(dir);
}

void Application::moveLeftoverPackets() {
    if (!m_settings->on(Key::XClear))
        return;
    auto leftover = [](std::string_view name) {
        if (text::iendsWith(name, "ACK"))
            return true;
        if (name.size() < 4 || !text::istartsWith(name, "X"))
            return false;
        std::string_view kind = name.substr(name.size() - 3, 2);
        return text::iequals(kind, "RD") || text::iequals(kind, "TX");
    };
    for (const auto& file : files::listFiles(m_run.paths.dataDir, leftover))
        platform::moveFileInto(file, m_run.paths.errorDir);
}

void Application::checkPracticeData() {
    for (Key key : {Key::P0201, Key::P0203, Key::P0205, Key::P0215, Key::P0216, Key::P8300, Key::P8312}) {
        if (text::trim(m_settings->text(key)).empty()) {
            m_ui.message(Message{msgText(Msg::SetupIncomplete), "ok", {}, MessageKind::Form});
            return;
        }
    }
}

// ---- Activation -----------------------------------------------------------------------------------------------

bool Application::activate() {
    if (!m_mainFormCreated || m_run.quitRequested)
        return false;
    readPortPresence();
    m_ui.setLabel("labelp1", text::word(m_run.portParameterLine, 3));
    m_ui.setChecked("tasteverriegeln", m_run.setupLocked);
    if (!checkFreeSpace())
        return false;
    m_run.preText = m_settings->text(Key::Vortext);
    m_run.postText = m_settings->text(Key::Nachtext);
    // A paused processing or a running cycle keeps the evaluation timer off.
    m_run.evaluationTimerOn = m_run.processingOn && !m_run.cycleRunning;
    m_run.supervisionTimerOn = true;
    return true;
}

void Application::readPortPresence() {
    std::string device = m_settings->text(Key::Device1);
    std::string protocol = text::word(m_run.portParameterLine, 3);
    long long configured = m_settings->integer(Key::Port1);
    for (int n = 1; n <= static_cast<int>(m_run.portPresent.size()); ++n)
        m_run.portPresent[static_cast<std::size_t>(n - 1)] =
            m_hooks.portPresent(n, n == configured ? std::string_view(device) : std::string_view(), protocol);
}

bool Application::checkFreeSpace() {
    auto free = m_hooks.freeSpace(m_run.paths.dataDir);
    if (!free || *free >= kMinFreeSpace)
        return true;
    m_ui.beep();
    return fail(msgText(Msg::LowDiskSpace));
}

// ---- Timers ---------------------------------------------------------------------------------------------------

eval::CycleOutcome Application::evaluationTick() {
    if (!m_cycle)
        return eval::CycleOutcome::Skipped;
    // The settings files are asked for outside edits once per packet, not at every one of its many reads.
    eval::CycleOutcome outcome;
    {
        IniFile::CheckOnce settingsCheckedOnce;
        outcome = m_cycle->tick();
    }
    m_ui.showWaitingPackets(m_cycle->waitingPackets());
    if (m_shutdownPending && !m_run.cycleRunning)
        shutdown();
    return outcome;
}

void Application::supervisionTick() {
    // A shutdown asked for while a tick was running follows here, once neither tick is inside its handler.
    if (m_shutdownPending && !m_run.supervisionRunning && !m_run.cycleRunning)
        shutdown();
}

// ---- Shutdown -------------------------------------------------------------------------------------------------

bool Application::shutdown() {
    if (!m_mainFormCreated || m_shutDown)
        return true;
    m_run.quitRequested = true;
    if (m_run.cycleRunning || m_run.supervisionRunning) {
        // A handler is still inside its tick (a dialog keeps the event loop running): the shutdown follows when it
        // has returned.
        m_shutdownPending = true;
        m_run.evaluationTimerOn = false;
        return false;
    }
    m_shutDown = true;
    m_shutdownPending = false;
    // Packets staged for a group are delivered before the program ends.
    if (m_cycle)
        m_cycle->deliverGroup();
    m_run.supervisionTimerOn = false;
    m_run.evaluationTimerOn = false;
    const auto& dataDir = m_run.paths.dataDir;
    if (!platform::writeFileAtomic(dataDir / kKillJob, "wm_quit\r\n"))
        log(msgFormat(Msg::CannotWrite, {(dataDir / kKillJob).string()}));
    m_settings->setSwitch(Key::LastCom1, m_run.portSwitchedOn);
    m_settings->setSwitch(Key::FirstBig, m_run.firstBig);
    std::vector<std::string> counters;
    for (int n = 1; n <= 11; ++n)
        counters.push_back("com1_" + std::to_string(n) + ": " +
                           std::to_string(m_run.eventCounters[static_cast<std::size_t>(n - 1)]));
    if (!platform::writeFileAtomic(dataDir / kResultsLog, text::joinLines(counters)))
        log(msgFormat(Msg::CannotWrite, {(dataDir / kResultsLog).string()}));
    closeReturnRecord(m_run.handover, eval::exportFileMode(*m_settings));
    m_instanceLock.release();
    return true;
}

} // namespace ql::app
