/*
 * Runs the label tool around a print job's conversion. startPrintJob writes the patient number
 * file, starts the tool and keeps its process id in env.run.labelToolPid; checkPrintResult later
 * waits for the tool's LOG file and reports its first line. When the tool could not be started,
 * startPrintJob leaves a failure text in state.labelToolFailure, and checkPrintResult reports that
 * instead of waiting. toolEnded collects the tool's end and clears the pid, which inUseByLabelTool
 * consults to keep the number file while the tool runs.
 */
#include "evaluation/label_job.h"

#include "base/codepage.h"
#include "base/text.h"
#include "converters/label_print.h"
#include "evaluation/dispatch.h"
#include "platform/fs.h"
#include "platform/process.h"

#include <chrono>
#include <functional>
#include <thread>

namespace ql::eval::label {

namespace fs = std::filesystem;
namespace cl = conv::label;
using namespace ql::literals;
using std::chrono::milliseconds;

namespace {

// 151 checks of 100 ms give about 15 s for the LOG to appear. At 5 s per label, three labels allow
// 15 s for the tool to end.
constexpr milliseconds kCheckInterval{100};
constexpr int kLogChecks = 151;
constexpr milliseconds kPerLabel{5000};

// Waits until `done` holds, checking every 100 ms, for at most `budget` on the clock and in real time both (the
// tool runs in real time even when the clock is a test's).
bool waitUntil(Env& env, milliseconds budget, const std::function<bool()>& done) {
    const std::int64_t startTick = env.clock.tickMs();
    const auto startReal = std::chrono::steady_clock::now();
    while (!done()) {
        const bool clockOver = env.clock.tickMs() - startTick >= budget.count();
        const bool realOver = std::chrono::steady_clock::now() - startReal >= budget;
        // It gives up only once both budgets have passed. If a test clock jumps 15 s at once, the
        // loop still checks until 15 s of real time have passed too.
        if (clockOver && realOver)
            return false;
        const auto before = std::chrono::steady_clock::now();
        env.clock.wait(kCheckInterval);
        // A clock that does not sleep must not make this a busy loop.
        if (std::chrono::steady_clock::now() - before < milliseconds(1))
            std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// True when no label tool of ours is running any more (its exit status is collected then).
bool toolEnded(Env& env) {
    // A pid of 0 means no tool was started or its end has already been collected.
    if (env.run.labelToolPid == 0)
        return true;
    if (!platform::childEnded(env.run.labelToolPid))
        return false;
    // Cleared once the end is seen, so childEnded is never asked again about a collected pid.
    env.run.labelToolPid = 0;
    return true;
}

std::string hourMinute(const Env& env) {
    return formatTime(toLocal(env.clock.now())).substr(0, 5);
}

std::string patientText(const PacketModel& m) {
    if (!text::trim(m.name).empty() || !text::trim(m.firstName).empty())
        return m.name + ", " + m.firstName;
    if (!m.patientId.empty())
        return m.patientId;
    return "???";
}

// A failed print: the reason in the list and the monthly log.
void reportFailure(Env& env, const std::string& reason) {
    appendMonthlyLog(env, reason);
    env.ui.listLine(hourMinute(env) + " - " + reason);
}

void storeChoice(Env& env, const LabelPrintChoice& choice) {
    // Storing keepFixed as "1" makes later print jobs skip the dialog, because startPrintJob
    // checks BcEinstellungFest.
    env.settings.set({{Key::BcAnzahl, std::to_string(choice.count)},
                      {Key::BcEinzelSchneiden, choice.cutEach ? "1" : "0"},
                      {Key::BcEinstellungFest, choice.keepFixed ? "1" : "0"}});
}

} // namespace

bool isLabelPrintClass(std::string_view deviceClass) {
    return text::iequals(text::trim(deviceClass), cl::kClassName);
}

fs::path toolPath(const Env& env) {
    // An empty setting selects our own tool; a relative path is resolved against the program
    // directory, not the current directory.
    const std::string configured = text::trim(env.settings.text(Key::BcProgramm));
    if (configured.empty())
        return env.run.paths.programDir / kOwnTool;
    const fs::path path(configured);
    return path.is_absolute() ? path : env.run.paths.programDir / path;
}

std::string numberFileName(const Settings& settings) {
    // Backslashes become slashes first, so "..\x\nr.txt" also reduces to "nr.txt". An empty name,
    // "." or ".." falls back to the setting's default.
    std::string name =
        fs::path(text::replaceAll(text::trim(settings.text(Key::BcDateiname)), "\\", "/")).filename().string();
    if (name.empty() || name == "." || name == "..")
        name = keyDef(Key::BcDateiname).whenMissing;
    return name;
}

void startPrintJob(CycleState& state, Env& env, conv::ConvertInput& input) {
    const fs::path& dataDir = env.run.paths.dataDir;
    // An old LOG is removed before the tool starts, so checkPrintResult cannot take it for this
    // job's result.
    platform::removeFile(dataDir / kLogFile);
    // Collects the end of an earlier tool, if any; its pid is overwritten once this job's tool
    // starts.
    toolEnded(env);

    if (!env.settings.on(Key::BcEinstellungFest)) {
        LabelPrintChoice choice;
        choice.count = cl::labelCount(env.settings.text(Key::BcAnzahl));
        choice.cutEach = env.settings.on(Key::BcEinzelSchneiden);
        choice.keepFixed = false;
        // The choice is stored only when the dialog is confirmed.
        if (env.ui.labelPrintOptions(choice))
            storeChoice(env, choice);
    }

    const std::string number = cl::patientNumber(state.lines);
    const std::string fileName = numberFileName(env.settings);

    // The settings again: the dialog may have changed them.
    cl::ToolOptions options;
    options.numberFile = fileName;
    options.count = cl::labelCount(env.settings.text(Key::BcAnzahl));
    options.accessCode = env.settings.text(Key::BcZugangscode);
    options.cutEach = env.settings.on(Key::BcEinzelSchneiden);
    options.model = text::trim(env.settings.text(Key::BcModel));
    options.roll = text::trim(env.settings.text(Key::BcRolle));
    options.barcodeType = text::trim(env.settings.text(Key::BcTyp));
    options.printer = text::trim(env.settings.text(Key::BcDrucker));
    // The converter records the count as read here, after any change made in the dialog.
    input.labelCount = std::to_string(options.count);

    const fs::path numberFile = dataDir / fileName;
    // On any failure below, the tool is not started and checkPrintResult reports the stored text.
    if (!platform::writeFileAtomic(numberFile, cl::paddedPatientNumber(number) + "\r\n")) {
        state.labelToolFailure = "Kann " + numberFile.string() + " nicht schreiben !";
        env.ui.message({state.labelToolFailure, "OK", {}, MessageKind::PlainBox});
        return;
    }

    const fs::path tool = toolPath(env);
    if (!platform::isExecutableFile(tool)) {
        state.labelToolFailure = tool.string() + " fehlt !";
        env.ui.message(
            {state.labelToolFailure + "\r\n" + "Prüfen Sie die Installation !"_cp, "OK", {}, MessageKind::PlainBox});
        return;
    }
    const auto pid = platform::startProcess(tool, cl::toolArguments(options), dataDir, platform::ChildState::Fresh);
    if (!pid) {
        state.labelToolFailure = tool.string() + " startet nicht !";
        env.ui.message(
            {state.labelToolFailure + "\r\n" + "Prüfen Sie die Installation !"_cp, "OK", {}, MessageKind::PlainBox});
        return;
    }
    // Only from here on does inUseByLabelTool protect the number file.
    env.run.labelToolPid = *pid;
}

void checkPrintResult(const CycleState& state, Env& env, const fs::path& returnFile) {
    // A failed start is only reported here; its message box was already shown.
    if (!state.labelToolFailure.empty()) {
        reportFailure(env, state.labelToolFailure);
        return;
    }
    const fs::path log = env.run.paths.dataDir / kLogFile;
    // The log, or the tool's end without one.
    waitUntil(env, kCheckInterval * kLogChecks, [&] { return platform::exists(log) || toolEnded(env); });
    // The wait's own result is not used: whether the LOG exists is tested again here.
    if (!platform::exists(log)) {
        appendMonthlyLog(env, "QL-LOG wurde nicht innerhalb der Sollzeit gefunden! ");
        env.ui.listLine(hourMinute(env) + " - " + "QL-LOG fehlt");
        return;
    }
    const int count = cl::labelCount(env.settings.text(Key::BcAnzahl));
    // The tool may still be printing: give it its time per label.
    waitUntil(env, kPerLabel * count, [&] { return toolEnded(env); });

    const std::vector<std::string> lines = text::splitLines(platform::readFile(log).value_or(std::string()));
    // Only the trimmed first line counts as the result.
    std::string result = lines.empty() ? std::string() : text::trim(lines.front());
    if (result.empty())
        result = "QL-LOG ist leer!";
    // The LOG is deleted before the result is judged, so it never outlives this job.
    platform::removeFile(log);
    // Any result other than exactly "success!" is reported as a failure, with that text as the
    // reason.
    if (result != "success!") {
        reportFailure(env, result);
        return;
    }

    const PacketModel& m = state.model;
    const std::string now = formatDateTime(toLocal(env.clock.now()));
    const std::string unit = " " + cl::unitFor(count);
    appendMonthlyLog(env, m.device1 + " " + m.device2 + "|" + now + "|" + m.patientId + "|" + m.name + ", " +
                              m.firstName + "|" + returnFile.string() + " - " + std::to_string(count) + unit +
                              " gedruckt");
    env.ui.listLine(hourMinute(env) + " - " + patientText(m) + " - " + std::string(cl::kClassName) + " " +
                    std::to_string(count) + unit);
}

bool inUseByLabelTool(std::string_view fileName, Env& env) {
    return !toolEnded(env) && text::iequals(fileName, numberFileName(env.settings));
}

} // namespace ql::eval::label
