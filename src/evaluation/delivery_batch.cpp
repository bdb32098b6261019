#include "evaluation/delivery_batch.h"

#include "base/messages.h"
#include "base/ui_port.h"
#include "evaluation/cycle.h"
#include "evaluation/label_job.h"
#include "evaluation/split.h"
#include "platform/fs.h"
#include "platform/staged_files.h"

#include <algorithm>
#include <optional>

namespace ql::eval {

namespace fs = std::filesystem;

namespace {

void removeStaged(const DeferredDelivery& p) {
    for (const auto& s : p.journal.staged)
        platform::removeFile(s.staged);
}

// The paused state after a failed step: message, pause reason; the packet waits for a person when a retry could
// deliver it twice.
void pauseFor(Env& env, Msg msg, const std::string& path, bool needsPerson) {
    const std::string text = msgFormat(msg, {path});
    pauseProcessing(env, text);
    env.run.pauseNeedsPerson = env.run.pauseNeedsPerson || needsPerson;
    notify(env.ui, text, needsPerson ? "OK" : "Abbruch");
}

} // namespace

bool groupable(const CycleState& state, const Env& env) {
    const Settings& s = env.settings;
    return !state.snap.bdt && !env.run.handover.active && !s.on(Key::Kestrel) &&
           !(s.on(Key::LDT_SD) && s.on(Key::LDT_SDkum)) && !label::isLabelPrintClass(state.snap.deviceClass) &&
           !platform::exists(journalPath(env.run.paths.dataDir, state.baseName));
}

DeferredDelivery& DeliveryBatch::add(CycleState& state) {
    DeferredDelivery& p = m_packets.emplace_back();
    p.baseName = state.baseName;
    p.refPath = state.refPath;
    p.dataPath = state.dataPath;
    p.isSubPacket = state.isSubPacket;
    state.deferred = &p;
    return p;
}

void DeliveryBatch::discard(CycleState& state) {
    if (state.deferred == nullptr)
        return;
    auto it = std::find_if(m_packets.begin(), m_packets.end(),
                           [&](const DeferredDelivery& p) { return &p == state.deferred; });
    state.deferred = nullptr;
    if (it == m_packets.end())
        return;
    removeStaged(*it);
    m_packets.erase(it);
}

bool DeliveryBatch::deliver(Env& env) {
    std::vector<DeferredDelivery> packets;
    packets.swap(m_packets);
    if (packets.empty())
        return true;
    const fs::path& dataDir = env.run.paths.dataDir;

    // 1. The journals beside the staged exports; one sync makes all of them durable.
    std::vector<fs::path> toSync;
    std::vector<fs::path> journalTemps;
    std::optional<std::string> failed;
    for (auto& p : packets) {
        p.journal.packetDone = true;
        for (const auto& s : p.journal.staged)
            toSync.push_back(s.staged);
        auto temp = platform::stageFileUnsynced(journalPath(dataDir, p.baseName), p.journal.text(),
                                                platform::kPrivateFileMode);
        if (!temp) {
            failed = journalPath(dataDir, p.baseName).string();
            break;
        }
        journalTemps.push_back(*temp);
        toSync.push_back(*temp);
    }
    if (!failed && !platform::syncStagedFiles(toSync))
        failed = dataDir.string();
    if (failed) {
        // Nothing has a name yet: every packet stays to be evaluated again.
        for (const auto& p : packets)
            removeStaged(p);
        for (const auto& t : journalTemps)
            platform::removeFile(t);
        pauseFor(env, Msg::FileNotWritable, *failed, false);
        return false;
    }

    // 2. The journals take their names. A packet whose journal could not be named is evaluated again later.
    bool ok = true;
    std::vector<bool> recorded(packets.size(), false);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const fs::path path = journalPath(dataDir, packets[i].baseName);
        if (platform::publishStagedFile(journalTemps[i], path, false)) {
            recorded[i] = true;
            continue;
        }
        platform::removeFile(journalTemps[i]);
        removeStaged(packets[i]);
        if (ok)
            pauseFor(env, Msg::FileNotWritable, path.string(), false);
        ok = false;
    }
    platform::syncFileSystem(dataDir);

    // 3. The exports take their names, then one sync of each file system they are on.
    std::vector<fs::path> targetDirs;
    std::vector<bool> delivered(packets.size(), false);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (!recorded[i])
            continue;
        DeferredDelivery& p = packets[i];
        bool all = true;
        std::size_t named = 0;
        for (; named < p.journal.staged.size(); ++named) {
            const StagedExport& s = p.journal.staged[named];
            if (!platform::publishStagedFile(s.staged, s.target, false)) {
                all = false;
                break;
            }
            if (std::find(targetDirs.begin(), targetDirs.end(), s.target.parent_path()) == targetDirs.end())
                targetDirs.push_back(s.target.parent_path());
        }
        if (all) {
            delivered[i] = true;
            continue;
        }
        // The exports named so far stay recorded (their temporary files are gone: published); the failed one and the
        // rest are taken out of the record before their temporary files go, and the packet is no longer done, so
        // that the next attempt writes just those.
        const std::string failedTarget = p.journal.staged[named].target.string();
        PacketJournal rest = p.journal;
        rest.packetDone = false;
        rest.staged.resize(named);
        const fs::path path = journalPath(dataDir, p.baseName);
        const bool rewritten = writeJournal(path, rest, true);
        if (rewritten)
            for (std::size_t k = named; k < p.journal.staged.size(); ++k)
                platform::removeFile(p.journal.staged[k].staged);
        if (ok)
            pauseFor(env, Msg::FileNotWritable, rewritten ? failedTarget : path.string(), !rewritten);
        ok = false;
    }
    for (const auto& dir : targetDirs)
        platform::syncFileSystem(dir);

    // 4. Delivered: the reports, then the packet's files, the reference file first, its journal last. A file that
    // cannot be removed pauses processing (the packet must never be delivered twice).
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (!delivered[i])
            continue;
        DeferredDelivery& p = packets[i];
        for (auto& report : p.reports)
            report();
        for (const auto& path : {p.refPath, p.dataPath, journalPath(dataDir, p.baseName)}) {
            if (platform::removeFile(path))
                continue;
            if (ok)
                pauseFor(env, Msg::DeleteAfterProcessingFailed, path.string(), true);
            ok = false;
            break;
        }
        if (p.isSubPacket && !platform::exists(p.dataPath) && !platform::exists(p.refPath))
            forgetSplitSubPacket(dataDir, p.baseName);
    }
    return ok;
}

void afterDelivery(CycleState& state, std::function<void()> report) {
    if (state.deferred != nullptr)
        state.deferred->reports.push_back(std::move(report));
    else
        report();
}

} // namespace ql::eval
