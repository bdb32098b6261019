#pragma once

// Delivery of a backlog in groups: while packets wait, the exports of up to `limit` packets are staged under
// temporary names and delivered together, with three disk syncs for the whole group instead of three per packet:
//
//   - staging: every staged export and the group's journal (each packet's staged exports, their monthly log lines and
//     "done") written, one sync; the exports and the packets' stage files are written on a thread of their own
//     (`WriteQueue`) while the next packets are evaluated, and the group waits for them here;
//   - recording: the group's journal takes its name, one sync; from here on a restart publishes the exports, writes
//     the log lines its log lacks and only cleans up;
//   - publishing: the exports take their names (the practice software sees them), the log and list lines are
//     written, one sync;
//   - cleaning up: the packets' files removed, the group's journal last.
//
// A packet's cycle ends once its exports are staged, with its files still in the data directory; a cut before the
// group's journal has its name leaves no journal, so the packet is evaluated again and its temporary files are swept
// at the next start. Only packets whose outputs no later packet of the group reads are grouped (see `groupable`); the
// others are delivered alone.

#include "evaluation/cycle_state.h"
#include "evaluation/packet_journal.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ql::eval {

// A few threads that work through numbered tasks (0 .. count-1) while their starter goes on, kept from one run to the
// next (a backlog starts one run per group; starting threads for each cost more than the removals they made
// parallel). When no thread can be started the tasks run on the caller's thread in wait().
class TaskCrew {
public:
    explicit TaskCrew(std::size_t threads) : m_wanted(threads) {}
    TaskCrew(const TaskCrew&) = delete;
    TaskCrew& operator=(const TaskCrew&) = delete;
    // Waits for the run in progress, then ends the threads.
    ~TaskCrew();

    // Starts `task` for every number below `count`; a run in progress is waited for first.
    void start(std::function<void(std::size_t)> task, std::size_t count);
    // Returns once every task of the last run has returned.
    void wait();

private:
    void work();

    std::size_t m_wanted;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::function<void(std::size_t)> m_task;
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    std::size_t m_done = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Writes run on a thread of their own, one after the other in the order they were queued, while the queuing thread
// goes on (the files a packet of a group leaves are written while the next packet is evaluated). When no thread can
// be started a write runs at once on the queuing thread.
class WriteQueue {
public:
    WriteQueue() = default;
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;
    // Runs what is queued, then ends the thread.
    ~WriteQueue();

    // Queues `write` (true when it succeeded); its number for succeeded().
    std::size_t push(std::function<bool()> write);
    // Queues a write whose result nobody asks for (a record whose failure is ignored).
    void pushUntracked(std::function<bool()> write);
    // Returns once every queued write has run.
    void drain();
    // Whether write `number` ran and succeeded; only after drain().
    bool succeeded(std::size_t number) const;
    // Forgets the results and numbers from 0 again; only after drain().
    void clear();

private:
    struct Queued {
        std::function<bool()> write;
        std::size_t slot; // in m_results, or kUntracked
    };
    static constexpr std::size_t kUntracked = static_cast<std::size_t>(-1);

    void enqueue(std::function<bool()> write, std::size_t slot);
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Queued> m_queued;
    std::vector<bool> m_results; // by number: whether the tracked write ran and succeeded
    std::size_t m_pending = 0;   // queued or running
    bool m_stop = false;
    bool m_noThread = false;
    std::thread m_thread;
};

// One packet of a group: its files, the exports staged for it, and what to report once they are delivered.
struct DeferredDelivery {
    std::string baseName;
    std::filesystem::path refPath;
    std::filesystem::path dataPath;
    bool isSubPacket = false;
    PacketJournal journal; // the staged exports and their log lines; "done" is added when the group is delivered
    std::vector<std::string> listLines; // the exports' lines in the window's list
    WriteQueue* queue = nullptr;
    std::vector<std::size_t> writes; // the queued writes of the staged exports, in the order of journal.staged

    // Records an export staged for the group under a new temporary name; its file is written on the group's queue.
    void stageLater(std::string_view job, const std::filesystem::path& target, std::string bytes, unsigned mode);
    // An export's report, written once the group's exports have their names (its log lines recorded with them).
    void addReport(ExportReport report);
};

// Whether the packet's outputs may wait for the group: none of its jobs reads what an earlier packet's export leaves
// (numbered send-only names, the cumulative collective file, the used-barcode register, the handover return file, a
// label print), and no journal of an earlier attempt is there to merge with.
bool groupable(const CycleState& state, const Env& env);

class DeliveryBatch {
public:
    DeliveryBatch() = default;
    DeliveryBatch(const DeliveryBatch&) = delete;
    DeliveryBatch& operator=(const DeliveryBatch&) = delete;
    ~DeliveryBatch();

    bool empty() const { return m_packets.empty(); }
    std::size_t size() const { return m_packets.size(); }

    // A new entry for the packet of `state`; `state.deferred` points to it until the packet's cycle ends. A stage file
    // still unwritten is written on the group's queue (nothing adds to it after the output jobs).
    DeferredDelivery& add(CycleState& state, const std::filesystem::path& archiveDir);
    // Writes a record for people (whose failure is ignored) on the group's write queue, after what is queued there.
    void queueRecord(std::function<bool()> write) { m_writes.pushUntracked(std::move(write)); }
    // Returns once everything queued for writing is written.
    void drainWrites() { m_writes.drain(); }
    // Takes the packet's entry out again (its cycle did not end in delivery): its temporary files are removed.
    void discard(CycleState& state);

    // Delivers every entry (staging to cleaning up, as above), once the queued writes have run; a packet whose export
    // could not be written, and those after it, are not delivered and stay to be evaluated again. False when processing
    // was paused: a packet that could not be delivered stays in the data directory (with a journal only where an export
    // already has its name). The delivered packets' files are removed on a thread of their own (on some disks each
    // removal waits milliseconds for the device), which finishRemoval waits for.
    bool deliver(Env& env);
    // Waits until the files of the last delivered group are removed; to be called before the data directory is
    // listed again and before the program ends. False when a file could not be removed (processing paused).
    bool finishRemoval(Env& env);
    // Whether delivered packets' files may still be in the data directory.
    bool removing() const { return !m_removing.empty(); }

private:
    std::vector<DeferredDelivery> m_packets;
    std::vector<DeferredDelivery> m_removing;
    std::vector<bool> m_removingDelivered;
    std::vector<std::string> m_notRemoved;
    std::filesystem::path m_groupJournal; // of the group being removed; goes once its packets are gone
    bool m_keepGroupJournal = false;
    // On some disks a removal that frees blocks waits for the device for milliseconds, and such waits overlap: the
    // packets are shared out among a few threads, each removing whole packets.
    TaskCrew m_removers{8};
    // Stage files and staged exports of the group's packets; declared last, so that it ends first.
    WriteQueue m_writes;
};

} // namespace ql::eval
