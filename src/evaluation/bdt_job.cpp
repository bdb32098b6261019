#include "evaluation/bdt_job.h"

#include "base/messages.h"
#include "base/text.h"
#include "evaluation/dispatch.h"
#include "evaluation/label_job.h"
#include "evaluation/packet_journal.h"
#include "export/bdt.h"
#include "export/placeholders.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace ql::bdt {

namespace fs = std::filesystem;

std::string returnFileFailedMessage(const std::string& path) {
    return msgFormat(Msg::BdtReturnFileFailed, {path});
}

namespace {

eval::StageOutcome fail(eval::Env& env, const std::string& text, const std::string& caption) {
    notify(env.ui, text, caption);
    return eval::StageOutcome::pause(text);
}

// The reference file first: a pair cut in between never leaves a reference without its data.
void deletePacketFiles(eval::Env& env, const eval::CycleState& state) {
    for (const auto& path : {state.refPath, state.dataPath}) {
        if (path.empty() || !platform::exists(path) || platform::removeFile(path))
            continue;
        env.ui.message({msgFormat(Msg::DeleteAfterProcessingFailed, {path.string()}), "OK", {}, MessageKind::PlainBox});
    }
}

} // namespace

eval::StageOutcome runBdtJob(eval::CycleState& state, eval::Env& env) {
    RunningState& run = env.run;
    HandoverState& h = run.handover;
    const bool handover = h.active && !run.sendOnly;
    const DateTime now = toLocal(env.clock.now());

    // Every packet gets its own pre-text and post-text.
    const std::string packetId = packetPatientId(state.resultList);
    PlaceholderValues values{state.model, now, h.active, h.patientNumber, packetId};
    BdtPacket packet{state.model,
                     state.resultList,
                     state.snap.deviceNumber,
                     handover,
                     h.patientNumber,
                     packetId,
                     expandPlaceholders(run.preText, values),
                     expandPlaceholders(run.postText, values),
                     eval::boundSelector(state, env, now)};
    const BdtOptions options = BdtOptions::load(env.settings, state.snap.formattedBdt, !handover);

    if (handover) {
        // The record is extended on a copy, so that a failed write leaves the return record as it was.
        std::vector<std::string> record = h.returnRecord;
        BdtOutcome outcome = writeBdt(record, packet, options);
        state.model.testCount = outcome.testCount;
        FinishedRecord finished = finishRecord(record, h.returnAppendFrom);
        if (finished.appended) {
            if (!platform::writeFileAtomic(h.returnFile, finished.bytes, eval::exportFileMode(env.settings)))
                return fail(env, returnFileFailedMessage(h.returnFile.string()), "Abbruch");
            h.returnWritten = true;
        }
        h.returnRecord = std::move(record);
        // The practice software imports the return file once the program has ended.
        deletePacketFiles(env, state);
        return eval::StageOutcome::quit();
    }

    std::vector<std::string> record;
    BdtOutcome outcome = writeBdt(record, packet, options);
    state.model.testCount = outcome.testCount;
    FinishedRecord finished = finishRecord(record, 0);
    std::string target =
        run.paths.bdtSendPath.empty() ? env.settings.text(Key::DirBDTSenden) : run.paths.bdtSendPath.string();
    fs::path written;
    const bool labels = eval::label::isLabelPrintClass(state.snap.deviceClass);
    const std::string tail = " - " + std::to_string(outcome.testCount) +
                             (outcome.textLines ? " Zeilen > BDT gesendet" : " Tests > BDT gesendet");
    if (finished.sum > 0) {
        NumberedName name = numberFreeName(target);
        if (name.allTaken) {
            // The practice software has not imported the files yet: keep the packet rather than overwrite one.
            return fail(env, allNumbersTakenMessage(name.path.filename().string()), "OK");
        }
        if (name.path.has_parent_path())
            platform::makeDirs(name.path.parent_path(), eval::exportDirMode(env.settings));
        // The report goes with the export (a label print reports through its print result instead).
        eval::ExportReport report =
            labels ? eval::ExportReport{} : eval::outputReport(state.model, env, name.path, tail);
        if (!eval::deliverExport(state, env, "BDT", name.path, finished.bytes, eval::exportFileMode(env.settings),
                                 std::move(report)))
            return fail(env, returnFileFailedMessage(name.path.string()), "Abbruch");
        written = name.path;
    }

    if (labels) {
        eval::label::checkPrintResult(state, env, written);
        return eval::StageOutcome::next();
    }
    if (written.empty())
        eval::writeExportReport(env, eval::outputReport(state.model, env, written, tail));
    return eval::StageOutcome::next();
}

} // namespace ql::bdt
