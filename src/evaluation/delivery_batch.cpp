#include "evaluation/delivery_batch.h"

#include "base/messages.h"
#include "base/monthly_log.h"
#include "base/ui_port.h"
#include "evaluation/cycle.h"
#include "evaluation/label_job.h"
#include "evaluation/split.h"
#include "evaluation/stage_file.h"
#include "platform/fs.h"
#include "platform/staged_files.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace ql::eval {

namespace fs = std::filesystem;

namespace {

void removeStaged(const DeferredDelivery& p) {
    for (const auto& s : p.journal.staged)
        platform::removeFile(s.staged);
}

// The paused state after a failed write, rename or removal: message, pause reason. When a retry could deliver the
// packet twice the pause waits for a person and the message is the plain box the single-packet path shows for it.
void pauseFor(Env& env, Msg msg, const std::string& path, bool needsPerson) {
    const std::string text = msgFormat(msg, {path});
    pauseProcessing(env, text);
    env.run.pauseNeedsPerson = env.run.pauseNeedsPerson || needsPerson;
    if (needsPerson)
        env.ui.message(Message{text, "OK", {}, MessageKind::PlainBox});
    else
        notify(env.ui, text, "Abbruch");
}

// Removes the files of a delivered packet: the reference file first, then the data file (a cut in between leaves a
// packet that the group's journal has as done: it is only cleaned up). The file that could not be removed, or empty.
std::string removePacketFiles(const DeferredDelivery& p) {
    for (const auto& path : {p.refPath, p.dataPath})
        if (!platform::removeFile(path))
            return path.string();
    return {};
}

} // namespace

TaskCrew::~TaskCrew() {
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void TaskCrew::start(std::function<void(std::size_t)> task, std::size_t count) {
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_task = std::move(task);
        m_count = count;
        m_next = 0;
        m_done = 0;
    }
    try {
        while (m_threads.size() < std::min(m_wanted, count))
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads: the ones there take all tasks (or wait() runs them).
    }
    m_wake.notify_all();
}

void TaskCrew::wait() {
    std::unique_lock lock(m_mutex);
    if (m_threads.empty()) {
        // No thread could be started: the tasks run here.
        while (m_next < m_count) {
            const std::size_t i = m_next++;
            lock.unlock();
            m_task(i);
            lock.lock();
            ++m_done;
        }
    }
    m_finished.wait(lock, [this] { return m_done == m_count; });
}

void TaskCrew::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_next < m_count; });
        if (m_next >= m_count)
            return; // stopping, nothing left
        const std::size_t i = m_next++;
        lock.unlock();
        m_task(i);
        lock.lock();
        if (++m_done == m_count)
            m_finished.notify_all();
    }
}

namespace {

// A write that throws (out of memory) counts as failed like any other.
bool runWrite(const std::function<bool()>& write) noexcept {
    try {
        return write();
    } catch (...) {
        return false;
    }
}

} // namespace

WriteQueue::~WriteQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t WriteQueue::push(std::function<bool()> write) {
    std::size_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        number = m_results.size();
        m_results.push_back(false);
    }
    enqueue(std::move(write), number);
    return number;
}

void WriteQueue::pushUntracked(std::function<bool()> write) {
    enqueue(std::move(write), kUntracked);
}

void WriteQueue::enqueue(std::function<bool()> write, std::size_t slot) {
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() && !m_noThread) {
        try {
            m_thread = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            m_noThread = true;
        }
    }
    if (m_noThread) {
        // No thread: the write runs now, in its turn (nothing else can be queued).
        lock.unlock();
        const bool ok = runWrite(write);
        lock.lock();
        if (slot != kUntracked)
            m_results[slot] = ok;
        return;
    }
    m_queued.push_back({std::move(write), slot});
    ++m_pending;
    m_wake.notify_one();
}

void WriteQueue::drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending == 0; });
}

bool WriteQueue::succeeded(std::size_t number) const {
    return number < m_results.size() && m_results[number];
}

void WriteQueue::clear() {
    std::lock_guard lock(m_mutex);
    m_results.clear();
}

void WriteQueue::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queued.empty(); });
        if (m_queued.empty())
            return; // stopping, everything written
        Queued next = std::move(m_queued.front());
        m_queued.pop_front();
        lock.unlock();
        const bool ok = runWrite(next.write);
        lock.lock();
        if (next.slot != kUntracked)
            m_results[next.slot] = ok;
        if (--m_pending == 0)
            m_idle.notify_all();
    }
}

void DeferredDelivery::addReport(ExportReport report) {
    journal.logLines.insert(journal.logLines.end(), std::make_move_iterator(report.logLines.begin()),
                            std::make_move_iterator(report.logLines.end()));
    listLines.insert(listLines.end(), std::make_move_iterator(report.listLines.begin()),
                     std::make_move_iterator(report.listLines.end()));
}

void DeferredDelivery::stageLater(std::string_view job, const fs::path& target, std::string bytes, unsigned mode) {
    fs::path staged = platform::temporaryNameFor(target);
    writes.push_back(queue->push(
        [staged, bytes = std::move(bytes), mode] { return platform::stageFileUnsyncedAs(staged, bytes, mode); }));
    journal.staged.push_back({std::string(job), std::move(staged), target});
}

bool groupable(const CycleState& state, const Env& env) {
    const Settings& s = env.settings;
    return !state.snap.bdt && !env.run.handover.active && !s.on(Key::Kestrel) &&
           !(s.on(Key::LDT_SD) && s.on(Key::LDT_SDkum)) && !label::isLabelPrintClass(state.snap.deviceClass) &&
           (state.journalAbsent || !platform::exists(journalPath(env.run.paths.dataDir, state.baseName)));
}

DeferredDelivery& DeliveryBatch::add(CycleState& state, const fs::path& archiveDir) {
    DeferredDelivery& p = m_packets.emplace_back();
    p.baseName = state.baseName;
    p.refPath = state.refPath;
    p.dataPath = state.dataPath;
    p.isSubPacket = state.isSubPacket;
    p.queue = &m_writes;
    state.deferred = &p;
    if (state.stageText.unwritten && !state.baseName.empty() && !archiveDir.empty()) {
        // Queued before the packet's exports, so written before them; its failure does not stop the packet (as with
        // the stage file written at once). The text goes with the write: nothing is appended to it after this.
        state.stageText.unwritten = false;
        m_writes.pushUntracked([archiveDir, baseName = state.baseName, bytes = std::move(state.stageText.bytes)] {
            return writeStageText(archiveDir, baseName, bytes);
        });
        state.stageText.bytes.clear();
    }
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
    // Its temporary files may still be being written.
    m_writes.drain();
    removeStaged(*it);
    m_packets.erase(it);
}

bool DeliveryBatch::deliver(Env& env) {
    // One removal at a time: the previous group's ends first.
    bool removed = finishRemoval(env);
    std::vector<DeferredDelivery> packets;
    packets.swap(m_packets);
    m_writes.drain();
    // The first packet with an export that could not be written stays, and with it every later one (they are
    // evaluated again in their order once processing goes on); their temporary files go.
    std::string notWritten;
    for (std::size_t i = 0; i < packets.size() && notWritten.empty(); ++i)
        for (std::size_t k = 0; k < packets[i].writes.size(); ++k)
            if (!m_writes.succeeded(packets[i].writes[k])) {
                notWritten = packets[i].journal.staged[k].target.string();
                for (std::size_t j = i; j < packets.size(); ++j)
                    removeStaged(packets[j]);
                packets.resize(i);
                break;
            }
    m_writes.clear();
    if (!notWritten.empty()) {
        if (removed)
            pauseFor(env, Msg::FileNotWritable, notWritten, false);
        removed = false;
    }
    if (packets.empty())
        return removed;
    const fs::path dataDir = env.run.paths.dataDir;

    // Staging: the group's journal beside the staged exports; one sync makes all of them durable.
    GroupJournal group;
    std::vector<fs::path> toSync;
    for (auto& p : packets) {
        p.journal.packetDone = true;
        for (const auto& s : p.journal.staged)
            toSync.push_back(s.staged);
        group.packets.emplace_back(p.baseName, p.journal);
    }
    const fs::path groupPath = groupJournalPath(dataDir, packets.front().baseName);
    auto groupTemp = platform::stageFileUnsynced(groupPath, group.text(), platform::kPrivateFileMode);
    if (groupTemp)
        toSync.push_back(*groupTemp);
    // Recording: the journal takes its name, one sync: from here on the group is finished from it.
    if (!groupTemp || !platform::syncStagedFiles(toSync) ||
        !platform::publishStagedFile(*groupTemp, groupPath, false)) {
        // Nothing has a name yet: every packet stays to be evaluated again.
        for (const auto& p : packets)
            removeStaged(p);
        if (groupTemp)
            platform::removeFile(*groupTemp);
        pauseFor(env, Msg::FileNotWritable, groupPath.string(), false);
        return false;
    }
    platform::syncFileSystem(dataDir);
    bool ok = removed;
    bool keepGroupJournal = false;

    // Publishing: the exports take their names, then one sync of each file system they are on.
    std::vector<fs::path> targetDirs;
    std::vector<bool> delivered(packets.size(), false);
    for (std::size_t i = 0; i < packets.size(); ++i) {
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
        // that the next attempt writes just those. The packet's own journal says so; it outranks the group's.
        const std::string failedTarget = p.journal.staged[named].target.string();
        PacketJournal rest = p.journal;
        rest.packetDone = false;
        rest.staged.resize(named);
        rest.logLines.clear(); // the packet reports when it is delivered
        const fs::path path = journalPath(dataDir, p.baseName);
        const bool rewritten = writeJournal(path, rest, true);
        if (rewritten)
            for (std::size_t k = named; k < p.journal.staged.size(); ++k)
                platform::removeFile(p.journal.staged[k].staged);
        else
            keepGroupJournal = true; // its entry (the exports still to be published) is the packet's only record
        if (ok)
            pauseFor(env, Msg::FileNotWritable, rewritten ? failedTarget : path.string(), !rewritten);
        ok = false;
    }

    // The reports of the delivered packets: their log lines (one write per file), then their list lines. A run cut
    // off before has them recorded in the group's journal.
    {
        app::HeldLogLines held;
        for (std::size_t i = 0; i < packets.size(); ++i)
            if (delivered[i])
                for (const auto& line : packets[i].journal.logLines)
                    held.add(line);
        held.flush();
        for (std::size_t i = 0; i < packets.size(); ++i)
            if (delivered[i])
                for (const auto& line : packets[i].listLines)
                    env.ui.listLine(line);
    }
    // The packets' files go only once their exports are durable: on a thread of their own while the next packets are
    // evaluated (see finishRemoval).
    for (const auto& dir : targetDirs)
        platform::syncFileSystem(dir);
    m_removing = std::move(packets);
    m_removingDelivered = std::move(delivered);
    m_notRemoved.assign(m_removing.size(), std::string());
    m_groupJournal = groupPath;
    m_keepGroupJournal = keepGroupJournal;
    m_removers.start(
        [this](std::size_t i) {
            if (m_removingDelivered[i])
                m_notRemoved[i] = removePacketFiles(m_removing[i]);
        },
        m_removing.size());
    return ok;
}

bool DeliveryBatch::finishRemoval(Env& env) {
    m_removers.wait();
    if (m_groupJournal.empty())
        return true;
    const fs::path& dataDir = env.run.paths.dataDir;
    bool ok = true;
    bool groupStillNeeded = m_keepGroupJournal;
    for (std::size_t i = 0; i < m_removing.size(); ++i) {
        const DeferredDelivery& p = m_removing[i];
        if (!m_removingDelivered[i])
            continue;
        if (!m_notRemoved[i].empty()) {
            // The packet is met again: its own journal says "done", so that it is only cleaned up, never delivered
            // twice. Without that journal the group's stays for the next start.
            const fs::path path = journalPath(dataDir, p.baseName);
            if (!platform::exists(path) && !writeJournal(path, p.journal, true))
                groupStillNeeded = true;
            if (ok)
                pauseFor(env, Msg::DeleteAfterProcessingFailed, m_notRemoved[i], true);
            ok = false;
        } else if (p.isSubPacket) {
            forgetSplitSubPacket(dataDir, p.baseName);
        }
    }
    // Every packet is finished or has a journal of its own: the group's journal goes.
    if (!groupStillNeeded && !platform::removeFile(m_groupJournal)) {
        if (ok)
            pauseFor(env, Msg::DeleteAfterProcessingFailed, m_groupJournal.string(), true);
        ok = false;
    }
    m_groupJournal.clear();
    m_removing.clear();
    m_removingDelivered.clear();
    m_notRemoved.clear();
    return ok;
}

DeliveryBatch::~DeliveryBatch() {
    // The removal in progress ends with its crew; a group journal left behind is finished at the next start.
    m_removers.wait();
}

} // namespace ql::eval
