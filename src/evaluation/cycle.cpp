#include "evaluation/cycle.h"

#include "app/codepage.h"
#include "app/monthly_log.h"
#include "app/raw_buffer.h"
#include "app/text.h"
#include "converters/catalogue.h"
#include "evaluation/dispatch.h"
#include "evaluation/filter.h"
#include "evaluation/first_pass.h"
#include "evaluation/identity.h"
#include "evaluation/interpretation.h"
#include "evaluation/packet_names.h"
#include "evaluation/patient_assignment.h"
#include "evaluation/split.h"
#include "platform/fs.h"

#include <exception>

namespace ql::eval {

using namespace ql::literals;

namespace {

std::string nowText(const Env& env) {
    return formatDateTime(toLocal(env.clock.now()));
}

void logLine(Env& env, std::string_view text) {
    app::writeLogLine(env.run.paths.logPath, env.clock, text);
}

void showMessage(Env& env, std::string text, std::string caption, MessageKind kind = MessageKind::Form) {
    env.ui.message(Message{std::move(text), std::move(caption), {}, kind});
}

std::string portText(int port) {
    return std::to_string(port);
}

// Temporary files of atomic writes ("<name>.<suffix>.part") are never packets, even when the name matches "*.tx*".
bool isPacketReference(std::string_view name) {
    return platform::wildcardMatch("*.tx*", name) && !text::iendsWith(name, ".part");
}

// The file in `dir` named `name`, compared without regard to case (an exact match first).
std::filesystem::path findCaseInsensitive(const std::filesystem::path& dir, const std::string& name) {
    auto exact = dir / name;
    if (platform::exists(exact))
        return exact;
    auto found = platform::listFiles(dir, [&](std::string_view f) { return text::iequals(f, name); });
    return found.empty() ? exact : found.front();
}

bool moveInto(const std::filesystem::path& file, const std::filesystem::path& dir) {
    if (!platform::exists(file))
        return true;
    platform::makeDirs(dir);
    auto target = dir / file.filename();
    if (platform::exists(target))
        platform::removeFile(target);
    return platform::moveFileInto(file, dir);
}

bool movePacket(CycleState& state, Env& env, const std::filesystem::path& dir) {
    bool ok = moveInto(state.dataPath, dir);
    ok = moveInto(state.refPath, dir) && ok;
    if (!ok) {
        std::string text =
            "Fehler !\r\nKann " + state.dataPath.string() + "\r\nnicht nach " + dir.string() + " verschieben !";
        pauseProcessing(env, text);
        showMessage(env, text, "Abbruch");
    }
    return ok;
}

} // namespace

void showProcessingState(Env& env) {
    env.ui.setChecked(kMenuProcessing, env.run.processingOn);
    if (env.run.processingOn)
        env.ui.setLabel(kLabelProcessing, "Verarbeitung aktiv", Colour::Lime, Colour::Black);
    else
        env.ui.setLabel(kLabelProcessing, "Verarbeitung unterbrochen", Colour::Red, Colour::Yellow);
}

void pauseProcessing(Env& env, std::string_view reason) {
    env.run.processingOn = false;
    env.run.evaluationTimerOn = false;
    env.run.pauseReason = std::string(reason);
    showProcessingState(env);
}

void resumeProcessing(Env& env) {
    env.run.processingOn = true;
    env.run.pauseReason.clear();
    env.run.evaluationTimerOn = true;
    showProcessingState(env);
}

bool errorExit(CycleState& state, Env& env, std::string_view reason) {
    state.aborted = true;
    state.structureError = true;
    std::string why(reason);
    if (state.noTest)
        why = "kein Test";
    else if (env.settings.on(Key::FMeldung))
        env.ui.listLine("->ERROR " + state.dataPath.filename().string() + " " + why + " " + nowText(env));
    bool moved = movePacket(state, env, state.noTest ? env.run.paths.noTestDir : env.run.paths.errorDir);
    logLine(env, state.dataPath.string() + " > " + why);
    return moved;
}

bool quietErrorExit(CycleState& state, Env& env, std::string_view reason) {
    bool moved = movePacket(state, env, env.run.paths.errorDir);
    state.aborted = false;
    state.structureError = false;
    logLine(env,
            state.dataPath.string() + " > " + (reason.empty() ? conv::invalidFormatReason() : std::string(reason)));
    return moved;
}

bool noTestExit(CycleState& state, Env& env, std::string_view reason) {
    state.noTest = true;
    return errorExit(state, env, reason);
}

bool allDueJobsDone(const CycleState& state, const Env& env) {
    bool xmlDue = env.settings.on(Key::Orvel);
    return (!state.snap.ldt || state.ldtDone) && (!xmlDue || state.xmlDone) && (!state.snap.bdt || state.bdtDone);
}

void EvaluationCycle::lampOff() {
    m_env.ui.setLamp(kLampEvaluation, Colour::ButtonFace);
}

CycleOutcome EvaluationCycle::tick() {
    // Step 1: keep the packet list short.
    if (m_env.ui.listSize() > 50)
        m_env.ui.listTrimFront(m_env.ui.listSize() - 10);
    if (m_env.run.cycleRunning || m_env.run.setupOpen || !m_env.run.processingOn || m_env.run.quitRequested)
        return CycleOutcome::Skipped;
    m_env.run.cycleRunning = true;
    m_env.run.evaluationTimerOn = false;
    CycleState state;
    CycleOutcome outcome;
    try {
        outcome = run(state);
    } catch (const std::exception& e) {
        unexpectedFailure(state, e.what());
        outcome = CycleOutcome::Paused;
    } catch (...) {
        unexpectedFailure(state, "unbekannter Fehler");
        outcome = CycleOutcome::Paused;
    }
    // A part of a split packet leaves the list once its files are gone (exported or moved).
    if (state.isSubPacket && !platform::exists(state.dataPath) && !platform::exists(state.refPath))
        forgetSplitSubPacket(m_env.run.paths.dataDir, state.baseName);
    m_env.run.cycleRunning = false;
    return outcome;
}

// An unexpected failure inside a cycle: log line, list line with FMeldung, visible message, processing paused; the
// packet stays where it is.
void EvaluationCycle::unexpectedFailure(CycleState& state, std::string_view what) {
    try {
        std::string reason = "Unerwarteter Fehler: " + std::string(what);
        std::string name = state.dataPath.empty() ? std::string("-") : state.dataPath.filename().string();
        logLine(m_env, (state.dataPath.empty() ? std::string("-") : state.dataPath.string()) + " > " + reason);
        if (m_env.settings.on(Key::FMeldung))
            m_env.ui.listLine("->ERROR " + name + " " + reason + " " + nowText(m_env));
        std::string text = "Fehler bei " + name + " !\r\n" + reason + "\r\nVerarbeitung unterbrochen !";
        pauseProcessing(m_env, text);
        lampOff();
        showMessage(m_env, text, "Abbruch");
    } catch (...) {
        m_env.run.processingOn = false;
        m_env.run.evaluationTimerOn = false;
    }
}

bool EvaluationCycle::findPacket(CycleState& state) {
    const auto& dataDir = m_env.run.paths.dataDir;
    // Step 4: text files in the data directory are leftovers of exchanges and go at every tick.
    for (const auto& f :
         platform::listFiles(dataDir, [](std::string_view n) { return platform::wildcardMatch("*.txt", n); }))
        platform::removeFile(f);
    // Step 5: the first reference file in file-system order.
    auto found = platform::listFiles(dataDir, isPacketReference);
    if (found.empty())
        return false;
    state.refPath = found.front();
    state.packetFileName = state.refPath.filename().string();
    return true;
}

CycleOutcome EvaluationCycle::run(CycleState& state) {
    Env& env = m_env;
    if (!findPacket(state)) {
        endOfCycle(state);
        return CycleOutcome::NoPacket;
    }

    // Step 6: packet time from the reference file.
    auto mtime = platform::modificationTimeSeconds(state.refPath);
    if (!mtime) {
        // The pair disappeared between listing and reading; nothing to do in this tick.
        endOfCycle(state);
        return CycleOutcome::Handled;
    }
    state.packetTime = formatDateTime(toLocal(*mtime));
    env.ui.setLamp(kLampEvaluation, Colour::Lime);

    // Step 7: port digit and data file.
    const std::string& name = state.packetFileName;
    std::size_t dot = text::ifind(name, ".tx");
    while (dot != std::string::npos && text::ifind(name, ".tx", dot + 1) != std::string::npos)
        dot = text::ifind(name, ".tx", dot + 1);
    std::string portChar = name.substr(dot + 3, 1);
    state.baseName = name.substr(0, dot);
    state.port = portChar.empty() ? -1 : static_cast<unsigned char>(portChar[0]) - '0';
    state.dataPath = findCaseInsensitive(env.run.paths.dataDir, state.baseName + ".rd" + portChar);
    state.isSubPacket = isSplitSubPacket(env.run.paths.dataDir, state.baseName);

    // Step 8: reference without data.
    if (!platform::exists(state.dataPath)) {
        std::string text = "Fehler: Referenz vorhanden, \r\nDaten " + state.dataPath.filename().string() + " fehlen !";
        pauseProcessing(env, text);
        env.ui.beep();
        errorExit(state, env, "TXi vorhanden, RDi fehlt !");
        env.ui.bringToFront();
        showMessage(env, text, "Abbruch");
        lampOff();
        return CycleOutcome::Paused;
    }

    // Step 9: raw buffer; a failure to write it is ignored.
    app::appendRawBuffer(env.run.paths.rawDir, toLocal(env.clock.now()), state.packetFileName,
                         env.settings.on(Key::BDT1) ? env.run.handover.patientBanner : std::string(), state.refPath);

    // Step 10: only port 1 is configured; a packet of another port would otherwise wait forever.
    if (state.port != 1) {
        state.end = PacketEnd{conv::PacketExit::Error, "Port " + portChar + " ist nicht eingerichtet !"};
        if (!finishExit(state))
            return CycleOutcome::Paused;
        endOfCycle(state);
        return env.run.processingOn ? CycleOutcome::Handled : CycleOutcome::Paused;
    }
    auto& snap = state.snap;
    snap.deviceClass = text::trim(env.settings.text(Key::GeraetCom1));
    snap.deviceNumber = static_cast<int>(env.settings.integer(Key::GN1));
    snap.formattedBdt = env.settings.on(Key::Form1);
    snap.completeByForm = env.settings.on(Key::De1);
    snap.filter = env.settings.on(Key::F1);
    snap.ldt = env.settings.on(Key::LDT1);
    snap.bdt = env.settings.on(Key::BDT1);
    snap.protocol = text::word(env.settings.text(Key::ModeCom1), 3);

    // Step 11: output options.
    if (outputOptionsMissing(state))
        return CycleOutcome::Paused;

    // Step 12: device class.
    if (snap.deviceClass.empty() || text::iequals(snap.deviceClass, "nil")) {
        std::string text = "Für Port"_cp + portText(state.port) + " wurde keine Geräteklasse festgelegt !"_cp;
        pauseProcessing(env, text);
        env.ui.beep();
        showMessage(env, text, "Abbruch");
        env.ui.listLine("Verarbeitung unterbrochen !");
        lampOff();
        return CycleOutcome::Paused;
    }

    // Step 13: load the data file.
    auto bytes = platform::readFile(state.dataPath);
    if (!bytes) {
        if (!platform::exists(state.dataPath) && !platform::exists(state.refPath)) {
            // Taken away while we looked at it: nothing left to process.
            endOfCycle(state);
            return CycleOutcome::Handled;
        }
        throw std::runtime_error("Kann " + state.dataPath.string() + " nicht lesen");
    }
    state.lines = text::splitLines(*bytes);
    if (state.lines.empty())
        state.end = PacketEnd{conv::PacketExit::Error, "Datei ist leer !"};

    bool goOn = !state.end && runStages(state);
    if (state.pause || !env.run.processingOn) {
        if (env.run.processingOn)
            pauseProcessing(env, env.run.pauseReason);
        lampOff();
        return env.run.quitRequested ? CycleOutcome::Quit : CycleOutcome::Paused;
    }
    if (env.run.quitRequested) {
        lampOff();
        return CycleOutcome::Quit;
    }
    if (state.end) {
        if (!finishExit(state))
            return CycleOutcome::Paused;
    } else if (goOn) {
        // Step 20 done; job check, then step 21.
        if (!checkJobs(state))
            return CycleOutcome::Paused;
        // Every output is done: only now the packet's barcodes count as used (a retried packet must not meet its
        // own entry).
        recordUsedBarcodes(state, env);
        deletePacket(state);
    }
    endOfCycle(state);
    return env.run.processingOn ? CycleOutcome::Handled : CycleOutcome::Paused;
}

// Step 11. True when processing was paused for want of an output option.
bool EvaluationCycle::outputOptionsMissing(CycleState& state) {
    Env& env = m_env;
    if (env.settings.on(Key::Orvel))
        return false;
    std::string text;
    if (env.run.sendOnly) {
        if (!state.snap.ldt && !state.snap.bdt)
            text = "Für Port"_cp + portText(state.port) + " wurden keine Ausgabeoptionen festgelegt !"_cp;
    } else if (!state.snap.ldt && !(state.snap.bdt && env.run.handover.active)) {
        text = "Für Port"_cp + portText(state.port) +
               " wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne BDT-Datei(en) gestartet !"_cp;
    }
    if (text.empty())
        return false;
    pauseProcessing(env, text);
    showMessage(env, text, "Abbruch");
    lampOff();
    return true;
}

// Step 14 for a received packet. False when the converter ended the packet.
bool EvaluationCycle::convert(CycleState& state) {
    Env& env = m_env;
    conv::ConvertInput input;
    input.deviceClass = state.snap.deviceClass;
    input.deviceNumber = state.snap.deviceNumber;
    input.packetTime = state.packetTime;
    input.dateOrder = env.settings.text(Key::Rfdatum1);
    input.protocol = state.snap.protocol;
    input.crc = env.settings.on(Key::CRC);
    input.ignoreAlert = env.settings.on(Key::IgnoreAlert);
    input.fileDevicePath = env.run.paths.fileDevicePath;
    input.dataDir = env.run.paths.dataDir;
    conv::ConvertResult converted = conv::convertPacket(std::move(state.lines), input);
    if (!converted.ackFileName.empty()) {
        // Only a plain file name: the acknowledgement belongs into the data directory.
        auto ackName = std::filesystem::path(converted.ackFileName).filename();
        if (!ackName.empty())
            platform::writeFileAtomic(env.run.paths.dataDir / ackName, converted.ackBytes);
    }
    state.lines = std::move(converted.lines);
    state.raw1 = std::move(converted.raw1);
    state.raw2 = std::move(converted.raw2);
    state.qc = converted.qc;
    state.rdwMode = converted.rdwMode;
    state.textLines = converted.textLines;
    if (!converted.notice.empty()) {
        env.ui.beep();
        showMessage(env, converted.notice, "OK");
    }
    if (converted.exit != conv::PacketExit::None) {
        state.end = PacketEnd{converted.exit, converted.reason, converted.noNotice};
        return false;
    }
    return true;
}

// Steps 14 to 20. False when the packet ended (state.end), was split, or processing paused (state.pause).
bool EvaluationCycle::runStages(CycleState& state) {
    Env& env = m_env;
    auto stopped = [&] { return state.end || state.pause || env.run.quitRequested || !env.run.processingOn; };

    // Step 14: conversion by device class. A part of a split packet already holds normalized records.
    if (!state.isSubPacket && !convert(state))
        return false;

    // Step 15: first pass, stage file, verdict.
    firstPass(state, env);
    if (stopped())
        return false;
    // Step 16: several patients: split into new packets for later ticks, under the name lock.
    if (state.counters.patients >= 2) {
        PacketNamer namer(env);
        if (!namer.locked()) {
            pauseProcessing(env, nameLockFailedMessage());
            state.pause = true;
            return false;
        }
        if (splitPacketWith(state, env, [&namer] { return namer.next(); }))
            return false;
    }
    if (stopped())
        return false;
    // Steps 17 to 19.
    interpret(state, env);
    if (stopped())
        return false;
    assignPatient(state, env);
    if (stopped())
        return false;
    filterTests(state, env);
    if (stopped())
        return false;
    // Step 20.
    dispatch(state, env);
    return !stopped();
}

// Runs the exit a stage asked for. False when the packet could not be moved (processing paused).
bool EvaluationCycle::finishExit(CycleState& state) {
    const PacketEnd& end = *state.end;
    switch (end.kind) {
    case conv::PacketExit::QuietError:
        return quietErrorExit(state, m_env, end.reason);
    case conv::PacketExit::NoTest:
        return noTestExit(state, m_env, end.reason);
    case conv::PacketExit::Error:
    case conv::PacketExit::None:
        break;
    }
    bool moved = errorExit(state, m_env, end.reason.empty() ? conv::invalidFormatReason() : end.reason);
    if (end.noNotice) {
        state.aborted = false;
        state.structureError = false;
    }
    return moved;
}

// Every due job must be done; otherwise a message per missing job, processing paused, the packet stays.
bool EvaluationCycle::checkJobs(CycleState& state) {
    if (allDueJobsDone(state, m_env))
        return true;
    std::string first;
    auto report = [&](bool due, bool done, const char* job) {
        if (!due || done)
            return;
        std::string text = std::string("Job Ausgabe ") + job + " wurde nicht erledigt !";
        if (first.empty())
            first = text;
        showMessage(m_env, text, "Abbruch");
    };
    report(state.snap.ldt, state.ldtDone, "LDT");
    report(m_env.settings.on(Key::Orvel), state.xmlDone, "XML");
    report(state.snap.bdt, state.bdtDone, "BDT");
    pauseProcessing(m_env, first);
    lampOff();
    return false;
}

// Step 21. A failed delete pauses processing so that the packet is never output twice.
void EvaluationCycle::deletePacket(CycleState& state) {
    for (const auto& path : {state.dataPath, state.refPath}) {
        if (!platform::exists(path) || platform::removeFile(path))
            continue;
        std::string text = "Fehler bei Löschen von\r\n"_cp + path.string() + "\r\nnach Verarbeitung";
        pauseProcessing(m_env, text);
        showMessage(m_env, text, "OK", MessageKind::PlainBox);
    }
}

// Steps 22 to 24.
void EvaluationCycle::endOfCycle(CycleState& state) {
    Env& env = m_env;
    lampOff();
    if ((state.aborted || !state.sampleIdValid || state.structureError) && !state.noTest &&
        env.settings.on(Key::FMeldung)) {
        env.ui.bringToFront();
        showMessage(env,
                    "Fehler bei " + state.baseName + " !" + "\r\n" + "Port" + portText(state.port) + ": " +
                        state.snap.deviceClass + "\r\n" + "Datenpaket ungültig !"_cp + "\r\n" + "Senden wiederholen !",
                    "weiter");
    }
    showProcessingState(env);
    env.run.evaluationTimerOn = env.run.processingOn && !env.run.quitRequested;
    if (env.settings.on(Key::LDT_SDkum))
        env.ui.setLabel(kLabelCollective, "Sammeldatei LDT erzeugen (kumulativ)", Colour::Lime);
    else if (env.settings.on(Key::LDT_SD))
        env.ui.setLabel(kLabelCollective, "Sammeldatei LDT erzeugen", Colour::Lime);
    else
        env.ui.setLabel(kLabelCollective, "Sammeldatei LDT erzeugen", Colour::ButtonFace);
}

} // namespace ql::eval
