#include "evaluation/cycle.h"

#include "base/file_list.h"
#include "base/messages.h"
#include "base/monthly_log.h"
#include "base/raw_buffer.h"
#include "base/text.h"
#include "converters/registry.h"
#include "evaluation/dispatch.h"
#include "evaluation/filter.h"
#include "evaluation/first_pass.h"
#include "evaluation/identity.h"
#include "evaluation/interpretation.h"
#include "evaluation/label_job.h"
#include "evaluation/packet_journal.h"
#include "evaluation/packet_names.h"
#include "evaluation/patient_assignment.h"
#include "evaluation/pending_packets.h"
#include "evaluation/split.h"
#include "platform/fs.h"

#include <exception>
#include <optional>

namespace ql::eval {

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

// The file in `dir` named `name`, compared without regard to case (an exact match first); `found` tells whether
// there was one.
std::filesystem::path findCaseInsensitive(const std::filesystem::path& dir, const std::string& name, bool& found) {
    auto exact = dir / name;
    found = true;
    if (platform::exists(exact))
        return exact;
    auto matches = files::listFiles(dir, [&](std::string_view f) { return text::iequals(f, name); });
    found = !matches.empty();
    return found ? matches.front() : exact;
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

// The reference file moves first (a pair cut in between never leaves a reference without its data in the data
// directory; the data file follows at the next start), then the packet's journal goes.
bool movePacket(CycleState& state, Env& env, const std::filesystem::path& dir) {
    bool ok = moveInto(state.refPath, dir);
    ok = ok && moveInto(state.dataPath, dir);
    if (ok && !state.baseName.empty()) {
        const auto journal = journalPath(env.run.paths.dataDir, state.baseName);
        if (platform::exists(journal))
            platform::removeFile(journal);
    }
    if (!ok) {
        std::string text = msgFormat(Msg::MoveFailed, {state.dataPath.string(), dir.string()});
        pauseProcessing(env, text);
        showMessage(env, text, "Abbruch");
    }
    return ok;
}

} // namespace

void showProcessingState(Env& env) {
    env.ui.setChecked(kMenuProcessing, env.run.processingOn);
    if (env.run.processingOn)
        env.ui.setLabel(kLabelProcessing, msgText(Msg::ProcessingActive), Colour::Lime, Colour::Black);
    else
        env.ui.setLabel(kLabelProcessing, msgText(Msg::ProcessingPaused), Colour::Red, Colour::Yellow);
}

void pauseProcessing(Env& env, std::string_view reason) {
    env.run.processingOn = false;
    env.run.evaluationTimerOn = false;
    env.run.pauseReason = std::string(reason);
    env.run.pauseNeedsPerson = false;
    showProcessingState(env);
}

void resumeProcessing(Env& env) {
    env.run.processingOn = true;
    env.run.pauseReason.clear();
    env.run.pauseNeedsPerson = false;
    env.run.evaluationTimerOn = true;
    showProcessingState(env);
}

bool errorExit(CycleState& state, Env& env, std::string_view reason) {
    state.aborted = true;
    state.structureError = true;
    std::string why(reason);
    if (state.noTest)
        why = msgText(Msg::ReasonNoTest);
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
    return dueJobsNotDone(state, env).empty();
}

void EvaluationCycle::lampOff() {
    m_env.ui.setLamp(kLampEvaluation, Colour::ButtonFace);
}

CycleOutcome EvaluationCycle::tick() {
    // Keep the packet list short.
    if (m_env.ui.listSize() > 50)
        m_env.ui.listTrimFront(m_env.ui.listSize() - 10);
    if (m_env.run.cycleRunning)
        return CycleOutcome::Skipped;
    if (m_env.run.setupOpen || !m_env.run.processingOn || m_env.run.quitRequested) {
        // Staged packets are not kept waiting behind a setup dialog or an ending program.
        deliverGroup();
        return CycleOutcome::Skipped;
    }
    m_env.run.cycleRunning = true;
    m_env.run.evaluationTimerOn = false;
    CycleState state;
    CycleOutcome outcome;
    try {
        outcome = run(state);
        // A group is delivered when it is full, when no packet of the listing waits behind it, when the cycle did
        // not simply hand over its packet, and in any case before the directory is listed again (in run). The
        // removal of its packets' files overlaps with the next packets' evaluation while more wait; otherwise the
        // tick ends with the packets gone.
        const bool goesOn = outcome == CycleOutcome::Handled && m_env.run.processingOn && !m_env.run.quitRequested &&
                            !m_packets.dropGone();
        bool ok = true;
        if (!m_group.empty() && (!goesOn || m_group.size() >= m_groupLimit))
            ok = m_group.deliver(m_env);
        if (m_group.removing() && !goesOn)
            ok = m_group.finishRemoval(m_env) && ok;
        // A tick that leaves no packet waiting leaves every queued record written too.
        if (!goesOn)
            m_group.drainWrites();
        if (!ok && outcome == CycleOutcome::Handled)
            outcome = CycleOutcome::Paused;
    } catch (const std::exception& e) {
        m_group.discard(state);
        unexpectedFailure(state, e.what());
        outcome = CycleOutcome::Paused;
    } catch (...) {
        m_group.discard(state);
        unexpectedFailure(state, msgText(Msg::ReasonUnknownError));
        outcome = CycleOutcome::Paused;
    }
    // A packet that stopped before the filter (paused, or failed) leaves its stage file too.
    try {
        writeUnwrittenStage(state, m_env);
    } catch (...) {
        // A record for people only; the packet's way does not depend on it.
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
        std::string reason = msgFormat(Msg::UnexpectedError, {what});
        std::string name = state.dataPath.empty() ? std::string("-") : state.dataPath.filename().string();
        logLine(m_env, (state.dataPath.empty() ? std::string("-") : state.dataPath.string()) + " > " + reason);
        if (m_env.settings.on(Key::FMeldung))
            m_env.ui.listLine("->ERROR " + name + " " + reason + " " + nowText(m_env));
        std::string text = msgFormat(Msg::ErrorAtPacket, {name, reason});
        pauseProcessing(m_env, text);
        lampOff();
        showMessage(m_env, text, "Abbruch");
    } catch (...) {
        m_env.run.processingOn = false;
        m_env.run.evaluationTimerOn = false;
    }
}

bool EvaluationCycle::deliverGroup() {
    if ((m_group.empty() && !m_group.removing()) || m_env.run.cycleRunning)
        return true;
    // Delivery may show a message, during which the window's event loop runs: no cycle may start meanwhile.
    m_env.run.cycleRunning = true;
    bool ok = false;
    try {
        ok = m_group.deliver(m_env);
        ok = m_group.finishRemoval(m_env) && ok;
    } catch (const std::exception& e) {
        CycleState none;
        unexpectedFailure(none, e.what());
    } catch (...) {
        CycleState none;
        unexpectedFailure(none, msgText(Msg::ReasonUnknownError));
    }
    m_env.run.cycleRunning = false;
    return ok;
}

bool EvaluationCycle::findPacket(CycleState& state) {
    // One listing serves a whole backlog (see PendingQueue): text files in the data directory are leftovers of
    // exchanges and go with every listing; the packet is the first reference file in file-system order (a text file
    // that could not be removed counts too).
    const auto isText = [](std::string_view n) { return files::wildcardMatch("*.txt", n); };
    // The label tool's patient number file stays while the tool runs.
    std::optional<std::filesystem::path> packet =
        m_packets.next(m_env.run.paths.dataDir, isText, [this](const std::filesystem::path& f) {
            return label::inUseByLabelTool(f.filename().string(), m_env) || platform::removeFile(f);
        });
    if (!packet)
        return false;
    state.refPath = std::move(*packet);
    state.packetFileName = state.refPath.filename().string();
    return true;
}

CycleOutcome EvaluationCycle::run(CycleState& state) {
    Env& env = m_env;
    // Staged packets, and delivered ones whose files are still being removed, are in the directory: they are
    // delivered and gone before it is listed again.
    if ((!m_group.empty() || m_group.removing()) && m_packets.dropGone()) {
        bool ok = m_group.deliver(env);
        ok = m_group.finishRemoval(env) && ok;
        if (!ok) {
            lampOff();
            return CycleOutcome::Paused;
        }
    }
    if (!findPacket(state)) {
        endOfCycle(state);
        return CycleOutcome::NoPacket;
    }

    // The packet time is the reference file's modification time.
    const PendingQueue::Known& known = m_packets.known();
    auto mtime = known.modified ? known.modified : platform::modificationTimeSeconds(state.refPath);
    if (!mtime) {
        // The pair disappeared between listing and reading; nothing to do in this tick.
        endOfCycle(state);
        return CycleOutcome::Handled;
    }
    state.packetTime = formatDateTime(toLocal(*mtime));
    env.ui.setLamp(kLampEvaluation, Colour::Lime);

    // Port digit and data file from the reference file's name (the listing already saw the data file under its
    // exact name, as a rule).
    ReferenceName ref = splitReferenceName(state.packetFileName);
    state.baseName = std::move(ref.baseName);
    state.port = ref.port.empty() ? -1 : static_cast<unsigned char>(ref.port[0]) - '0';
    bool dataFound = known.dataListed;
    const std::string dataName = state.baseName + ".rd" + ref.port;
    state.dataPath =
        dataFound ? env.run.paths.dataDir / dataName : findCaseInsensitive(env.run.paths.dataDir, dataName, dataFound);
    state.isSubPacket = isSplitSubPacket(env.run.paths.dataDir, state.baseName);

    // A packet with a journal was cut off earlier: finish what the journal records (a split, a published export,
    // a packet already delivered) before anything is done again.
    std::string failedPath;
    const Recovery recovery = known.noJournal ? Recovery::NoJournal : recoverPacket(env, state.baseName, &failedPath);
    state.journalAbsent = recovery == Recovery::NoJournal;
    switch (recovery) {
    case Recovery::NoJournal:
    case Recovery::Continue:
        break;
    case Recovery::Finished:
        endOfCycle(state);
        return env.run.processingOn ? CycleOutcome::Handled : CycleOutcome::Paused;
    case Recovery::Failed: {
        std::string text = msgFormat(Msg::DeleteAfterProcessingFailed, {failedPath});
        pauseProcessing(env, text);
        env.run.pauseNeedsPerson = true;
        showMessage(env, text, "OK", MessageKind::PlainBox);
        lampOff();
        return CycleOutcome::Paused;
    }
    }

    // A reference without its data file: error exit and pause. Without a journal nothing has moved the file since
    // it was found; reading it copes with one taken away meanwhile.
    if (!(dataFound && state.journalAbsent) && !platform::exists(state.dataPath)) {
        std::string text = msgFormat(Msg::ReferenceWithoutData, {state.dataPath.filename().string()});
        pauseProcessing(env, text);
        env.ui.beep();
        errorExit(state, env, msgText(Msg::ReasonReferenceWithoutData));
        env.ui.bringToFront();
        showMessage(env, text, "Abbruch");
        lampOff();
        return CycleOutcome::Paused;
    }

    // Copy into the raw buffer; a failure to write it is ignored. The bytes read here serve the conversion too.
    // While packets are delivered in groups the copy is appended on the group's write queue, in packet order (every
    // copy goes there then).
    auto transmission = platform::readFile(state.refPath);
    const std::string banner = env.settings.on(Key::BDT1) ? env.run.handover.patientBanner : std::string();
    if (m_groupLimit > 1)
        m_group.queueRecord(
            [path = app::rawBufferPath(env.run.paths.rawDir, toLocal(env.clock.now())),
             chunk = app::rawBufferChunk(state.packetFileName, banner, transmission ? &*transmission : nullptr)] {
                return platform::appendFile(path, chunk);
            });
    else
        app::appendRawBuffer(env.run.paths.rawDir, toLocal(env.clock.now()), state.packetFileName, banner,
                             transmission ? &*transmission : nullptr);
    if (transmission)
        state.transmission = std::move(*transmission);

    // Only port 1 is configured; a packet of another port would otherwise wait forever.
    if (state.port != 1) {
        if (!finishExit(state, PacketEnd{conv::PacketExit::Error, msgFormat(Msg::ReasonPortNotSetUp, {ref.port})}))
            return CycleOutcome::Paused;
        endOfCycle(state);
        return env.run.processingOn ? CycleOutcome::Handled : CycleOutcome::Paused;
    }
    auto& snap = state.snap;
    snap.deviceClass = text::trim(env.settings.text(Key::GeraetCom1));
    snap.facts = conv::classFacts(snap.deviceClass);
    snap.deviceNumber = static_cast<int>(env.settings.integer(Key::GN1));
    snap.formattedBdt = env.settings.on(Key::Form1);
    snap.completeByForm = env.settings.on(Key::De1);
    snap.filter = env.settings.on(Key::F1);
    snap.ldt = env.settings.on(Key::LDT1);
    snap.bdt = env.settings.on(Key::BDT1);
    snap.protocol = text::word(env.settings.text(Key::ModeCom1), 3);

    // Without an output option there is nothing to deliver: pause.
    if (outputOptionsMissing(state))
        return CycleOutcome::Paused;

    // Without a device class the packet cannot be converted: pause.
    if (snap.deviceClass.empty() || text::iequals(snap.deviceClass, "nil")) {
        std::string text = msgFormat(Msg::NoDeviceClass, {portText(state.port)});
        pauseProcessing(env, text);
        env.ui.beep();
        showMessage(env, text, "Abbruch");
        env.ui.listLine(msgText(Msg::ProcessingPausedList));
        lampOff();
        return CycleOutcome::Paused;
    }

    // Load the data file.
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
    const StageOutcome outcome =
        state.lines.empty() ? StageOutcome::endWith(PacketEnd{conv::PacketExit::Error, msgText(Msg::ReasonEmptyFile)})
                            : runStages(state);
    // Exports staged for a group count only when the packet's cycle runs to its delivery.
    if (state.deferred != nullptr && (!outcome.goesOn() || !env.run.processingOn || env.run.quitRequested))
        m_group.discard(state);

    // Only here a stage's outcome takes effect.
    if (outcome.paused() && !outcome.pauseReason.empty() && (!outcome.firstReason || env.run.pauseReason.empty()))
        env.run.pauseReason = outcome.pauseReason;
    if (outcome.kind == StageOutcome::Kind::Quit)
        env.run.quitRequested = true;
    if (outcome.paused() || !env.run.processingOn) {
        if (env.run.processingOn)
            pauseProcessing(env, env.run.pauseReason);
        if (outcome.paused() && outcome.needsPerson)
            env.run.pauseNeedsPerson = true;
        lampOff();
        return env.run.quitRequested ? CycleOutcome::Quit : CycleOutcome::Paused;
    }
    if (env.run.quitRequested) {
        lampOff();
        return CycleOutcome::Quit;
    }
    if (outcome.kind == StageOutcome::Kind::End) {
        // The stage file is there before the packet leaves the data directory.
        writeUnwrittenStage(state, env);
        if (!finishExit(state, *outcome.end))
            return CycleOutcome::Paused;
    } else if (outcome.goesOn()) {
        // Dispatch done: check that every due job ran, then delete the packet.
        if (!checkJobs(state)) {
            m_group.discard(state);
            return CycleOutcome::Paused;
        }
        if (state.deferred != nullptr) {
            // Staged: the group delivers it. The listing goes on with the next packet.
            state.deferred = nullptr;
            m_packets.dropFront();
        } else {
            // Every output is done: recorded first, so that a packet cut off from here on is only cleaned up. Only
            // now the packet's barcodes count as used (a retried packet must not meet its own entry).
            recordPacketDone(state, env);
            recordUsedBarcodes(state, env);
            deletePacket(state);
        }
    }
    endOfCycle(state);
    return env.run.processingOn ? CycleOutcome::Handled : CycleOutcome::Paused;
}

// True when processing was paused for want of an output option.
bool EvaluationCycle::outputOptionsMissing(CycleState& state) {
    Env& env = m_env;
    if (env.settings.on(Key::Orvel))
        return false;
    std::string text;
    if (env.run.sendOnly) {
        if (!state.snap.ldt && !state.snap.bdt)
            text = msgFormat(Msg::NoOutputOptions, {portText(state.port)});
    } else if (!state.snap.ldt && !(state.snap.bdt && env.run.handover.active)) {
        text = msgFormat(Msg::NoOutputOptionsOrBdtFiles, {portText(state.port)});
    }
    if (text.empty())
        return false;
    pauseProcessing(env, text);
    showMessage(env, text, "Abbruch");
    lampOff();
    return true;
}

// Conversion of a received packet by its device class; ends the packet when the converter rejects it.
StageOutcome EvaluationCycle::convert(CycleState& state) {
    Env& env = m_env;
    conv::ConvertInput input;
    input.deviceClass = state.snap.deviceClass;
    input.deviceNumber = state.snap.deviceNumber;
    input.packetTime = state.packetTime;
    input.dateOrder = env.settings.text(Key::Rfdatum1);
    input.protocol = state.snap.protocol;
    input.crc = env.settings.on(Key::CRC);
    input.ignoreAlert = env.settings.on(Key::IgnoreAlert);
    input.kestrel = env.settings.on(Key::Kestrel);
    input.fileDevicePath = env.run.paths.fileDevicePath;
    input.dataDir = env.run.paths.dataDir;
    input.transmission = state.transmission;
    input.bdtOutput = state.snap.bdt;
    input.bdtSendOnly = env.settings.on(Key::BDTnurSenden);
    input.handover = env.run.handover.active;
    input.kestrel = env.settings.on(Key::Kestrel);
    if (label::isLabelPrintClass(input.deviceClass))
        label::startPrintJob(state, env, input);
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
    state.deviceNotes = std::move(converted.deviceNotes);
    if (!converted.notice.empty()) {
        env.ui.beep();
        showMessage(env, converted.notice, "OK");
    }
    if (converted.exit != conv::PacketExit::None)
        return StageOutcome::endWith(PacketEnd{converted.exit, converted.reason, converted.noNotice});
    return StageOutcome::next();
}

// The stages from conversion to dispatch, in order, until one does not continue or processing stopped.
StageOutcome EvaluationCycle::runStages(CycleState& state) {
    Env& env = m_env;
    auto stopped = [&](const StageOutcome& o) { return !o.goesOn() || env.run.quitRequested || !env.run.processingOn; };
    StageOutcome outcome;

    // Conversion by device class. A part of a split packet already holds normalized records.
    if (!state.isSubPacket) {
        outcome = convert(state);
        if (!outcome.goesOn())
            return outcome;
    }

    // First pass, stage file, verdict.
    outcome = firstPass(state, env);
    if (stopped(outcome))
        return outcome;
    // Several patients: split into new packets for later ticks, under the name lock. The received packet's stage file
    // is written before its files go.
    if (state.counters.patients >= 2) {
        writeUnwrittenStage(state, env);
        PacketNamer namer(env);
        if (!namer.locked())
            return StageOutcome::pause(nameLockFailedMessage());
        outcome = splitPacketWith(state, env, [&namer] { return namer.next(); });
        if (!outcome.goesOn())
            return outcome;
    }
    if (stopped(outcome))
        return outcome;
    // Interpretation, patient assignment, test filter.
    for (auto stage : {&interpret, &assignPatient, &filterTests}) {
        outcome = stage(state, env);
        if (stopped(outcome))
            return outcome;
    }
    // The output jobs; their exports wait for the group while more packets wait. The stage file is written before
    // them: at once, or first on the group's queue.
    if (m_groupLimit > 1 && groupable(state, env))
        m_group.add(state, env.run.paths.archiveDir);
    writeUnwrittenStage(state, env);
    return dispatch(state, env);
}

// Runs the exit a stage asked for. False when the packet could not be moved (processing paused).
bool EvaluationCycle::finishExit(CycleState& state, const PacketEnd& end) {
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
    const std::vector<const JobDef*> missing = dueJobsNotDone(state, m_env);
    if (missing.empty())
        return true;
    std::string first;
    for (const JobDef* job : missing) {
        std::string text = msgFormat(Msg::JobNotDone, {job->name});
        if (first.empty())
            first = text;
        showMessage(m_env, text, "Abbruch");
    }
    pauseProcessing(m_env, first);
    lampOff();
    return false;
}

// Deletes the packet files after delivery, then its journal. A failed delete pauses processing so that the packet is
// never output twice. The reference file goes first: a pair cut in between leaves a data file without reference, never
// a reference without its data (which would pause the next start); the journal left beside it says the packet is done.
void EvaluationCycle::deletePacket(CycleState& state) {
    for (const auto& path : {state.refPath, state.dataPath, journalPath(m_env.run.paths.dataDir, state.baseName)}) {
        // A file that is not there counts as removed.
        if (platform::removeFile(path))
            continue;
        std::string text = msgFormat(Msg::DeleteAfterProcessingFailed, {path.string()});
        pauseProcessing(m_env, text);
        m_env.run.pauseNeedsPerson = true;
        showMessage(m_env, text, "OK", MessageKind::PlainBox);
        return;
    }
}

// End of a cycle: lamp off, a notice for an invalid packet, processing state, evaluation timer, collective label.
void EvaluationCycle::endOfCycle(CycleState& state) {
    Env& env = m_env;
    lampOff();
    if ((state.aborted || !state.sampleIdValid || state.structureError) && !state.noTest &&
        env.settings.on(Key::FMeldung)) {
        env.ui.bringToFront();
        showMessage(env, msgFormat(Msg::InvalidPacket, {state.baseName, portText(state.port), state.snap.deviceClass}),
                    "weiter");
    }
    showProcessingState(env);
    env.run.evaluationTimerOn = env.run.processingOn && !env.run.quitRequested;
    if (env.settings.on(Key::LDT_SDkum))
        env.ui.setLabel(kLabelCollective, msgText(Msg::CollectiveLabelCumulative), Colour::Lime);
    else if (env.settings.on(Key::LDT_SD))
        env.ui.setLabel(kLabelCollective, msgText(Msg::CollectiveLabel), Colour::Lime);
    else
        env.ui.setLabel(kLabelCollective, msgText(Msg::CollectiveLabel), Colour::ButtonFace);
}

} // namespace ql::eval
