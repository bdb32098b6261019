/*
 * Runs a packet's output jobs from a fixed table in which each entry pairs a "due" test, a
 * "runnable" test and a writer with a member pointer to the packet's done flag. dispatch reads the
 * packet's journal, publishes exports staged by an earlier attempt and sets the done flags the
 * journal records. It then refuses to write anything while a due job cannot run, and runs the
 * remaining jobs in table order. Each writer builds its file from a shared PacketContext, delivers
 * it through the journal with a report of list and monthly-log lines, and may store a generated
 * request ident on the model.
 */
#include "evaluation/dispatch.h"

#include "base/messages.h"
#include "base/monthly_log.h"
#include "base/text.h"
#include "evaluation/bdt_job.h"
#include "evaluation/collective_step.h"
#include "evaluation/delivery_batch.h"
#include "evaluation/ldt3_checksum.h"
#include "evaluation/packet_journal.h"
#include "export/bdt.h"
#include "export/export_input.h"
#include "export/ldt2.h"
#include "export/ldt3.h"
#include "export/xml.h"
#include "model/reference.h"
#include "platform/fs.h"

#include <algorithm>
#include <utility>

namespace ql::eval {

namespace fs = std::filesystem;

namespace {

// Two-digit field for the list line's "hh:mm" time.
std::string two(int n) {
    return text::padZero(std::to_string(n), 2);
}

// Collects what every writer needs from the snapshot, the handover data and the clock. The local
// time is taken once, so the file contents and the age used for reference bounds agree.
writer::PacketContext packetContext(const CycleState& state, const Env& env) {
    writer::PacketContext ctx;
    ctx.deviceClass = state.snap.deviceClass;
    ctx.facts = state.snap.facts;
    ctx.deviceNumber = state.snap.deviceNumber;
    ctx.baseName = state.baseName;
    ctx.now = toLocal(env.clock.now());
    const HandoverState& h = env.run.handover;
    ctx.handover = h.active;
    ctx.practicePatientNumber = h.patientNumber;
    ctx.packetPatientId = bdt::packetPatientId(state.resultList);
    ctx.patientStreet = h.street;
    ctx.patientHouseNumber = h.houseNumber;
    ctx.patientPostcode = h.postcode;
    ctx.patientCity = h.city;
    // Needs ctx.now, which is set above.
    ctx.selectBounds = boundSelector(state, env, ctx.now);
    // Copies only as many notes as both arrays hold; surplus notes are dropped and unfilled slots
    // keep their defaults.
    for (std::size_t i = 0; i < ctx.deviceNotes.size() && i < state.deviceNotes.size(); ++i)
        ctx.deviceNotes[i] = state.deviceNotes[i];
    return ctx;
}

// The log file path the monthly logs are named after.
fs::path monthlyLogBase(const Env& env) {
    // Without a configured log path the name is "quenlark.log" in the data directory.
    return env.run.paths.logPath.empty() ? env.run.paths.dataDir / "quenlark.log" : env.run.paths.logPath;
}

// For a QC packet the list and log lines name the device and the levels.
void nameQcPacket(CycleState& state) {
    if (!state.model.qc.isQc)
        return;
    // For example, device class "XN" and number 2 give the name "XN-2", and level "1" gives the
    // first name "Quali-Report-L1". This changes the packet model itself, not just the report.
    state.model.name = state.snap.deviceClass + "-" + std::to_string(state.snap.deviceNumber);
    state.model.firstName = "Quali-Report-L" + state.model.qc.level;
}

// The monthly log line of a delivered output (outputReport's, without the log's time stamp).
std::string outputLogLine(const PacketModel& m, const fs::path& written, const std::string& tail) {
    // Fields are joined by "|", and the tail follows the path directly.
    return m.device1 + " " + m.device2 + "|" + m.determinationTime + "|" + m.patientId + "|" + m.name + ", " +
           m.firstName + "|" + written.string() + tail;
}

// The monthly log line `text` as it is made now, for the configured log or the default one.
app::LoggedLine monthlyLogLine(const Env& env, const std::string& text) {
    return app::makeLogLine(monthlyLogBase(env), env.clock, text);
}

// The report of a job's export: the notes the writer left, then the export's own lines (a QC packet named by its
// device and levels first).
ExportReport jobReport(CycleState& state, const Env& env, const fs::path& written, int testCount,
                       const std::string& what, const std::vector<std::string>& notes = {}) {
    // The note lines come first, each prefixed with the file name, then the single output line.
    ExportReport report;
    for (const auto& n : notes)
        report.logLines.push_back(monthlyLogLine(env, written.filename().string() + ": " + n));
    // Must run before outputReport, because whoText and the log line read name and firstName.
    nameQcPacket(state);
    ExportReport output =
        outputReport(state.model, env, written, " - " + std::to_string(testCount) + " Tests >" + what);
    // outputReport always produces exactly one log line, so front() is that line.
    report.logLines.push_back(std::move(output.logLines.front()));
    report.listLines = std::move(output.listLines);
    return report;
}

// Publishes the job's export file exactly once (through the packet's journal). The reason to pause when the file could
// not be written (after its message), else nullopt.
std::optional<std::string> saveExport(JobContext& c, std::string_view job, const fs::path& path,
                                      const std::string& bytes, ExportReport report) {
    Env& env = c.env;
    // On a failed delivery the same text is both shown and returned as the pause reason.
    if (deliverExport(c.state, env, job, path, bytes, exportFileMode(env.settings), std::move(report)))
        return std::nullopt;
    const std::string text = msgFormat(Msg::FileNotWritable, {path.string()});
    env.ui.message({text, "Abbruch", {}, MessageKind::Form});
    return text;
}

// LDT and BDT are due by the packet's snapshot; XML is due by a setting alone.
bool ldtDue(const CycleState& state, const Env&) {
    return state.snap.ldt;
}
bool xmlDue(const CycleState&, const Env& env) {
    return env.settings.on(Key::Orvel);
}
bool bdtDue(const CycleState& state, const Env&) {
    return state.snap.bdt;
}
bool always(const JobContext&) {
    return true;
}

StageOutcome runLdt(JobContext& c) {
    CycleState& state = c.state;
    Env& env = c.env;
    const writer::LdtOptions o = writer::readLdtOptions(env.settings);
    const writer::PacketContext ctx = packetContext(state, env);
    // The export directory; the file name is added to it once known.
    fs::path path = exportPath(env.run.paths.ldtDir, env, Key::DirLdt);
    int testCount = 0;
    if (o.ldt3) {
        writer::Ldt3Body body = writer::writeLdt3Body(state.model, state.resultList, o, ctx);
        ChecksumEnv ce{env.run.paths.dataDir, env.run.paths.programDir, c.runner, env.clock, env.ui};
        // The checksum covers the body lines joined. Without one, nothing is written and the
        // packet pauses.
        auto checksum = obtainChecksum(text::joinLines(body.lines), ce);
        if (!checksum)
            return StageOutcome::pause(msgText(Msg::ChecksumMissing));
        path /= body.fileName;
        testCount = body.testCount;
        ExportReport report = jobReport(state, env, path, testCount, " LDT bereitgestellt", body.notes);
        if (auto failed = saveExport(c, "LDT", path, writer::finishLdt3(body, *checksum, o.charset), std::move(report)))
            return StageOutcome::pause(*failed);
        // The generated ident is kept only after the file has been delivered.
        if (!body.generatedIdent.empty())
            state.model.requestIdent = body.generatedIdent;
    } else {
        writer::LdtFile f = writer::writeLdt2(state.model, state.resultList, o, ctx);
        // The writer vouches for the usual file; any other is read again.
        if (auto problem = f.consistent ? std::nullopt : writer::checkLdt2(f.bytes)) {
            env.ui.beep();
            env.ui.message({*problem, "OK", {}, MessageKind::PlainBox});
            return StageOutcome::pause(*problem);
        }
        path /= f.fileName;
        testCount = f.testCount;
        ExportReport report = jobReport(state, env, path, testCount, " LDT bereitgestellt", f.notes);
        if (auto failed = saveExport(c, "LDT", path, f.bytes, std::move(report)))
            return StageOutcome::pause(*failed);
        if (!f.generatedIdent.empty())
            state.model.requestIdent = f.generatedIdent;
        // Both settings must be on. A failure here pauses after the LDT file is already delivered,
        // so dispatch does not mark the job done.
        if (env.settings.on(Key::LDT_SD) && env.settings.on(Key::LDT_SDkum)) {
            if (!writeCollectiveFile(env, true).ok)
                return StageOutcome::pause(msgFormat(
                    Msg::CollectiveNotWritten, {exportPath(env.run.paths.ldtSdPath, env, Key::DirLdtSD).string()}));
        }
    }
    return StageOutcome::next();
}

StageOutcome runXml(JobContext& c) {
    CycleState& state = c.state;
    Env& env = c.env;
    const writer::LdtOptions o = writer::readLdtOptions(env.settings);
    const writer::PacketContext ctx = packetContext(state, env);
    writer::XmlFile f = writer::writeXml(state.model, state.resultList, o, ctx);
    const fs::path path = exportPath(env.run.paths.xmlDir, env, Key::DirXML) / f.fileName;
    ExportReport report = jobReport(state, env, path, f.testCount, " XML bereitgestellt");
    if (auto failed = saveExport(c, "XML", path, f.bytes, std::move(report)))
        return StageOutcome::pause(*failed);
    if (!f.generatedIdent.empty())
        state.model.requestIdent = f.generatedIdent;
    return StageOutcome::next();
}

// BDT output runs in handover mode or with send-only.
bool bdtRunnable(const JobContext& c) {
    // Without handover and send-only, a due BDT job blocks the whole dispatch.
    return c.env.run.handover.active || c.env.run.sendOnly;
}

StageOutcome runBdt(JobContext& c) {
    return bdt::runBdtJob(c.state, c.env);
}

// Shows that the job was not done; returns the text.
std::string notDone(Env& env, const JobDef& job) {
    // The returned text serves as the pause reason for the first such job.
    std::string text = msgFormat(Msg::JobNotDone, {job.name});
    notify(env.ui, text, "Abbruch");
    return text;
}

} // namespace

// Built once on first use; its order (LDT, XML, BDT) is the run order and the order of "not done"
// messages.
const std::vector<JobDef>& jobTable() {
    static const std::vector<JobDef> table = {
        {JobId::Ldt, "LDT", &ldtDue, &always, &runLdt, &CycleState::ldtDone},
        {JobId::Xml, "XML", &xmlDue, &always, &runXml, &CycleState::xmlDone},
        {JobId::Bdt, "BDT", &bdtDue, &bdtRunnable, &runBdt, &CycleState::bdtDone},
    };
    return table;
}

// Reads each job's flag through its member pointer, so flags set after a run are seen.
std::vector<const JobDef*> dueJobsNotDone(const CycleState& state, const Env& env) {
    std::vector<const JobDef*> out;
    for (const JobDef& job : jobTable())
        if (job.due(state, env) && !(state.*job.done))
            out.push_back(&job);
    return out;
}

// The list line takes the current local time; for example, 9:05 gives "09:05 - " + who + tail.
ExportReport outputReport(const PacketModel& m, const Env& env, const fs::path& written, const std::string& tail) {
    ExportReport report;
    report.logLines.push_back(monthlyLogLine(env, outputLogLine(m, written, tail)));
    const DateTime now = toLocal(env.clock.now());
    report.listLines.push_back(two(now.hour) + ":" + two(now.minute) + " - " + whoText(m) + tail);
    return report;
}

writer::BoundSelector boundSelector(const CycleState& state, const Env& env, const DateTime& today) {
    const ReferenceOptions refOptions = referenceOptions(env.settings, state.snap.facts);
    const std::string birthDate = state.model.birthDate;
    const std::string sexCode = state.model.sexCode;
    // The selector captures copies of the options, birth date and sex, so later edits to the model
    // do not reach it.
    return [=](const std::string& spec) {
        ReferenceBounds b = selectReferenceBounds(spec, birthDate, sexCode, refOptions, today);
        return std::make_pair(std::move(b.lower), std::move(b.upper));
    };
}

// The running state's path wins; the setting is read only when that path is empty.
fs::path exportPath(const fs::path& fromPaths, const Env& env, Key key) {
    if (!fromPaths.empty())
        return fromPaths;
    return fs::path(env.settings.text(key));
}

fs::path archiveDirectory(const Env& env) {
    return env.run.paths.archiveDir.empty() ? env.run.paths.dataDir / "ablage" : env.run.paths.archiveDir;
}

// Parses up to four octal digits. For example, "644" gives 0644; "400" gives 0600 because owner
// read and write are forced. "755" has execute bits and "8" is not octal, so both fall back to
// 0640, as does an empty or overlong text.
unsigned exportFileMode(const Settings& settings) {
    constexpr unsigned kDefault = 0640;
    const std::string text = text::trim(settings.text(Key::ExportMode));
    if (text.empty() || text.size() > 4)
        return kDefault;
    unsigned mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return kDefault;
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    // The owner always reads and writes; nothing is ever executable.
    return (mode & 0111) != 0 ? kDefault : (mode | 0600);
}

// Each read bit also grants search, shifted from read to execute (0444 >> 2 is 0111), and the
// owner always gets rwx. For example, 0640 becomes 0640 | 0110 | 0700 = 0750.
unsigned exportDirMode(const Settings& settings) {
    const unsigned file = exportFileMode(settings);
    return file | ((file & 0444) >> 2) | 0700;
}

fs::path jobRecordPath(const CycleState& state, const Env& env) {
    return journalPath(env.run.paths.dataDir, state.baseName);
}

// A blank name and first name fall through to the patient id; in that case the id alone is shown.
std::string whoText(const PacketModel& m) {
    if (m.qc.isQc)
        return m.firstName;
    if (!text::trim(m.name).empty() || !text::trim(m.firstName).empty())
        return m.name + ", " + m.firstName;
    if (!text::trim(m.patientId).empty())
        return m.patientId;
    return "???";
}

void appendMonthlyLog(const Env& env, const std::string& line) {
    app::writeLogLine(monthlyLogBase(env), env.clock, line);
}

void appendMonthlyLogAsIs(const Env& env, const std::string& line) {
    app::writeLogLineAsIs(monthlyLogBase(env), env.clock, line);
}

StageOutcome dispatch(CycleState& state, Env& env) {
    platform::PosixProcessRunner runner;
    return dispatch(state, env, runner);
}

// The order matters: staged files are published first, then done flags are restored from the
// journal, then every due job is checked for runnability before any writer runs.
StageOutcome dispatch(CycleState& state, Env& env, platform::ProcessRunner& runner) {
    JobContext ctx{state, env, runner};
    const fs::path recordPath = jobRecordPath(state, env);
    // std::exchange consumes journalAbsent: once set, the journal file is not read, and the flag
    // is cleared for later calls.
    PacketJournal journal = std::exchange(state.journalAbsent, false) ? PacketJournal{} : readJournal(recordPath);
    std::string unpublished;
    // Exports staged by an earlier attempt must be published before anything new is written; the
    // first one that fails is named.
    if (!publishStagedExports(journal, &unpublished)) {
        const std::string text = msgFormat(Msg::FileNotWritable, {unpublished});
        notify(env.ui, text, "Abbruch");
        return StageOutcome::pause(text);
    }
    const auto& jobs = jobTable();

    // Jobs the journal records as done are skipped, so a resumed packet does not deliver them
    // again.
    for (const JobDef& job : jobs)
        if (journal.jobDone(job.name))
            state.*job.done = true;

    // Nothing is written while any due job could not run at all.
    std::string firstBlocked;
    for (const JobDef& job : jobs) {
        // Every blocked job gets its own message, but only the first text becomes the reason.
        if (job.due(state, env) && !(state.*job.done) && (!job.run || !job.runnable(ctx))) {
            std::string text = notDone(env, job);
            if (firstBlocked.empty())
                firstBlocked = std::move(text);
        }
    }
    if (!firstBlocked.empty())
        return StageOutcome::pauseUnlessReasoned(firstBlocked);

    // Each job starts from the filter's test count, and the count is restored afterwards, so one
    // writer's change reaches neither the next job nor the cycle.
    const int testCount = state.model.testCount;
    for (const JobDef& job : jobs) {
        if (!job.due(state, env) || state.*job.done)
            continue;
        state.model.testCount = testCount;
        StageOutcome outcome = job.run(ctx);
        state.model.testCount = testCount;
        if (outcome.paused())
            return outcome;
        // A job is marked done only when it did not pause.
        state.*job.done = true;
        // A packet delivered with its group records its jobs with the group.
        if (state.deferred == nullptr)
            recordJobDone(state, env, job.name);
        if (outcome.kind == StageOutcome::Kind::Quit) {
            // The program ends now (the handover BDT job ends it once the results are in the return file). Only a
            // packet with jobs still due keeps its record for the next start.
            if (dueJobsNotDone(state, env).empty())
                platform::removeFile(recordPath);
            return outcome;
        }
    }

    std::string firstMissing;
    // Re-checks after the runs; any due job still without its flag pauses the packet with the
    // first message.
    for (const JobDef* job : dueJobsNotDone(state, env)) {
        std::string text = notDone(env, *job);
        if (firstMissing.empty())
            firstMissing = std::move(text);
    }
    if (!firstMissing.empty())
        return StageOutcome::pauseUnlessReasoned(firstMissing);
    // The journal stays until the cycle has removed the packet's files: a packet cut off before that is only
    // cleaned up, never delivered again.
    return StageOutcome::next();
}

} // namespace ql::eval
