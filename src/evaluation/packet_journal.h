#pragma once

// The packet journal: a small file beside each packet in the data directory, "<base>.jobs", that records the packet's
// progress before every step another program or a later cycle can see, so that a packet interrupted at any point (a
// crash, a kill, a power cut) is finished from its record and delivered exactly once:
//
//   - "split" and the parts' names and lines, before the first part appears: the split is completed from the record
//     (missing parts written, the received pair removed) and never done again; "split done" once every part is
//     written but the received pair could not be removed;
//   - a job's export staged: "<job>\t<temporary file>\t<export file>", synced before the temporary file is renamed
//     to the export file. While the temporary file exists the export is still to be published (a restart renames
//     it); once it is gone the export was published, even when the practice software has already taken it;
//   - "<job>": the job is done;
//   - "log\t<monthly log file>\t<line>": a line the delivery of an export writes to the monthly log, recorded with
//     the export; the start that finishes the packet writes each one its file does not hold yet;
//   - "done": every due job is done; the packet is only cleaned up.
//
// The journal goes last, after the packet's files: a journal whose packet has no reference file left belongs to a
// packet that was finished and is only cleaned up.

#include "base/monthly_log.h"
#include "evaluation/cycle_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::eval {

inline constexpr const char* kJournalExtension = ".jobs";

struct StagedExport {
    std::string job;
    std::filesystem::path staged;
    std::filesystem::path target;
};

struct SplitPart {
    std::string baseName;
    std::vector<std::string> lines;
};

struct PacketJournal {
    std::vector<std::string> doneJobs;
    std::vector<StagedExport> staged;
    bool split = false;
    char port = '1';        // the port digit of the parts' file names
    bool splitDone = false; // every part is written; only the received pair is left to remove
    std::vector<SplitPart> parts;
    std::vector<app::LoggedLine> logLines; // what the delivery of the recorded exports writes to the monthly log
    bool packetDone = false;

    bool empty() const { return doneJobs.empty() && staged.empty() && !split && !packetDone; }
    bool jobDone(std::string_view job) const;
    std::string text() const;
    static PacketJournal parse(std::string_view text);
};

// The journal of packets delivered as one group (see delivery_batch.h): each packet's journal under its base name,
// in one file "<first base>.group" instead of one per packet. At the next start each entry whose packet is not
// finished becomes the packet's own journal (unless it has one, which is newer), then the group file goes.
inline constexpr const char* kGroupJournalExtension = ".group";

struct GroupJournal {
    std::vector<std::pair<std::string, PacketJournal>> packets;

    std::string text() const;
    static GroupJournal parse(std::string_view text);
};

// Data directory + base name + ".jobs".
std::filesystem::path journalPath(const std::filesystem::path& dataDir, std::string_view baseName);
// Data directory + the group's first base name + ".group".
std::filesystem::path groupJournalPath(const std::filesystem::path& dataDir, std::string_view firstBaseName);
// The packet's journal; an empty one when there is none.
PacketJournal readJournal(const std::filesystem::path& path);
// Writes the journal whole (atomically); `durable` syncs it to disk before returning.
bool writeJournal(const std::filesystem::path& path, const PacketJournal& journal, bool durable);

// What the delivery of an export reports: its monthly log lines and its lines in the window's list. They are made
// before the export is written, and written once it has its name.
struct ExportReport {
    std::vector<app::LoggedLine> logLines;
    std::vector<std::string> listLines;
};

// Publishes an export file of the packet's job exactly once: the bytes go to a synced temporary file beside
// `target`, the journal records it with the report's log lines, then it is renamed to `target`, the report is
// written, and the journal records the job as done. False (nothing published, no temporary file left, nothing
// reported) when a step fails. A packet delivered with its group hands both to the group (see delivery_batch.h).
bool deliverExport(const CycleState& state, const Env& env, std::string_view job, const std::filesystem::path& target,
                   std::string_view bytes, unsigned mode, ExportReport report = {});
// Writes the report: the log lines appended, one write per file, and the list lines shown.
void writeExportReport(const Env& env, const ExportReport& report);

// Publishes the staged exports whose temporary file is still there and records every staged job as done. False when
// one could not be published (its target in `failedPath`).
bool publishStagedExports(PacketJournal& journal, std::string* failedPath = nullptr);

// Records that every due job of the packet is done (before anything else is recorded for it, such as its used
// barcodes): from here on the packet is only cleaned up.
void recordPacketDone(const CycleState& state, const Env& env);

// Records `job` as done in the packet's journal (unsynced: a job of a packet that is never repeated).
void recordJobDone(const CycleState& state, const Env& env, std::string_view job);

enum class Recovery {
    NoJournal, // the packet has no journal: it is evaluated from the start
    Continue,  // the packet is to be evaluated (done jobs are skipped by the dispatch)
    Finished,  // the packet was finished from its journal; nothing of it is left
    Failed,    // a file could not be removed or written; processing must pause
};

// Rolls the packet `baseName` forward from its journal: publishes staged exports whose temporary file is left,
// completes a recorded split, and cleans up a packet whose files are gone. Without a journal: NoJournal.
Recovery recoverPacket(const Env& env, const std::string& baseName, std::string* failedPath = nullptr);

// At start, before any cycle: every journal of the data directory rolled forward, split parts whose files are gone
// taken off the part list, and a data file whose reference file went to the error or no-test directory moved after
// it. Returns the paths that could not be handled.
std::vector<std::string> recoverPacketJournals(const Env& env);

} // namespace ql::eval
