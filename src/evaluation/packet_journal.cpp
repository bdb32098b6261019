#include "evaluation/packet_journal.h"

#include "base/file_list.h"
#include "base/text.h"
#include "evaluation/delivery_batch.h"
#include "evaluation/split.h"
#include "platform/fs.h"
#include "platform/staged_files.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace ql::eval {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSplit = "split";
constexpr std::string_view kSplitDone = "split done";
constexpr std::string_view kPart = "part";
constexpr std::string_view kDone = "done";
constexpr std::string_view kPacket = "packet";
constexpr std::string_view kLog = "log";

std::vector<std::string> tabFields(std::string_view line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t tab = line.find('\t', from);
        out.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos)
            return out;
        from = tab + 1;
    }
}

// The packet's reference and data file in the data directory, whatever the port digit and case.
struct PacketFiles {
    std::optional<fs::path> ref;
    std::optional<fs::path> data;
};

PacketFiles packetFiles(const fs::path& dataDir, std::string_view baseName) {
    PacketFiles found;
    for (auto& f : files::listFiles(dataDir, [&](std::string_view n) {
             return n.size() == baseName.size() + 4 && text::istartsWith(n, baseName) &&
                    (text::iequals(n.substr(baseName.size(), 3), ".tx") ||
                     text::iequals(n.substr(baseName.size(), 3), ".rd"));
         })) {
        const std::string name = f.filename().string();
        if (text::iequals(name.substr(baseName.size(), 3), ".tx"))
            found.ref = std::move(f);
        else
            found.data = std::move(f);
    }
    return found;
}

// The error or no-test directory that holds the packet's reference file, if one does.
std::optional<fs::path> exitDirectoryOf(const Env& env, const fs::path& dataFile) {
    const std::string name = dataFile.filename().string();
    const std::string ref = name.substr(0, name.size() - 4) + ".tx" + name.back();
    for (const auto& dir : {env.run.paths.errorDir, env.run.paths.noTestDir})
        if (!dir.empty() && platform::exists(dir / ref))
            return dir;
    return std::nullopt;
}

bool removeIfThere(const std::optional<fs::path>& path, std::string* failedPath) {
    if (!path || !platform::exists(*path) || platform::removeFile(*path))
        return true;
    if (failedPath)
        *failedPath = path->string();
    return false;
}

} // namespace

bool PacketJournal::jobDone(std::string_view job) const {
    return std::find(doneJobs.begin(), doneJobs.end(), job) != doneJobs.end();
}

std::string PacketJournal::text() const {
    std::vector<std::string> lines;
    if (split) {
        lines.push_back(splitDone ? std::string(kSplitDone) : std::string(kSplit) + "\t" + std::string(1, port));
        for (const auto& part : parts) {
            lines.push_back(std::string(kPart) + "\t" + part.baseName + "\t" + std::to_string(part.lines.size()));
            lines.insert(lines.end(), part.lines.begin(), part.lines.end());
        }
    }
    for (const auto& s : staged)
        lines.push_back(s.job + "\t" + s.staged.string() + "\t" + s.target.string());
    lines.insert(lines.end(), doneJobs.begin(), doneJobs.end());
    for (const auto& l : logLines)
        lines.push_back(std::string(kLog) + "\t" + l.file.string() + "\t" + l.line);
    if (packetDone)
        lines.emplace_back(kDone);
    return text::joinLines(lines);
}

PacketJournal PacketJournal::parse(std::string_view text) {
    PacketJournal j;
    const std::vector<std::string> lines = text::splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        // A log line is taken whole behind its file's name: it may hold tabs of its own.
        if (line.starts_with(std::string(kLog) + "\t")) {
            const std::size_t fileEnd = line.find('\t', kLog.size() + 1);
            if (fileEnd != std::string::npos)
                j.logLines.push_back(
                    {line.substr(kLog.size() + 1, fileEnd - kLog.size() - 1), line.substr(fileEnd + 1)});
            continue;
        }
        const auto f = tabFields(line);
        if (line == kDone) {
            j.packetDone = true;
        } else if (line == kSplitDone) {
            j.split = j.splitDone = true;
        } else if (f[0] == kSplit) {
            j.split = true;
            if (f.size() > 1 && f[1].size() == 1)
                j.port = f[1][0];
        } else if (f[0] == kPart && f.size() == 3) {
            const std::size_t n = std::strtoul(f[2].c_str(), nullptr, 10);
            SplitPart part{f[1], {}};
            for (std::size_t k = 0; k < n && i + 1 < lines.size(); ++k)
                part.lines.push_back(lines[++i]);
            j.parts.push_back(std::move(part));
        } else if (f.size() == 3) {
            j.staged.push_back({f[0], f[1], f[2]});
        } else {
            j.doneJobs.push_back(line);
        }
    }
    return j;
}

std::string GroupJournal::text() const {
    std::string out;
    for (const auto& [base, journal] : packets) {
        const std::string body = journal.text();
        const std::vector<std::string> lines = text::splitLines(body);
        out += std::string(kPacket) + "\t" + base + "\t" + std::to_string(lines.size()) + "\r\n";
        for (const auto& line : lines)
            out += line + "\r\n";
    }
    return out;
}

GroupJournal GroupJournal::parse(std::string_view text) {
    GroupJournal g;
    const std::vector<std::string> lines = text::splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto f = tabFields(lines[i]);
        if (f.size() != 3 || f[0] != kPacket)
            continue;
        const std::size_t n = std::strtoul(f[2].c_str(), nullptr, 10);
        std::vector<std::string> body;
        for (std::size_t k = 0; k < n && i + 1 < lines.size(); ++k)
            body.push_back(lines[++i]);
        g.packets.emplace_back(f[1], PacketJournal::parse(text::joinLines(body)));
    }
    return g;
}

fs::path groupJournalPath(const fs::path& dataDir, std::string_view firstBaseName) {
    return dataDir / (std::string(firstBaseName) + kGroupJournalExtension);
}

fs::path journalPath(const fs::path& dataDir, std::string_view baseName) {
    return dataDir / (std::string(baseName) + kJournalExtension);
}

PacketJournal readJournal(const fs::path& path) {
    auto bytes = platform::readFile(path);
    return bytes ? PacketJournal::parse(*bytes) : PacketJournal{};
}

bool writeJournal(const fs::path& path, const PacketJournal& journal, bool durable) {
    return durable ? platform::writeFileAtomic(path, journal.text())
                   : platform::writeFileAtomicUnsynced(path, journal.text());
}

void writeExportReport(const Env& env, const ExportReport& report) {
    app::HeldLogLines held;
    for (const auto& l : report.logLines)
        held.add(l);
    held.flush();
    for (const auto& l : report.listLines)
        env.ui.listLine(l);
}

bool deliverExport(const CycleState& state, const Env& env, std::string_view job, const fs::path& target,
                   std::string_view bytes, unsigned mode, ExportReport report) {
    if (state.deferred != nullptr) {
        // Delivered with its group: the file is written on the group's queue while the next packets are evaluated;
        // the journal, the renames and the reports follow for all of the group's packets at once.
        state.deferred->stageLater(job, target, std::string(bytes), mode);
        state.deferred->addReport(std::move(report));
        return true;
    }
    const fs::path path = journalPath(env.run.paths.dataDir, state.baseName);
    auto staged = platform::stageFileUnsynced(target, bytes, mode);
    if (!staged)
        return false;
    PacketJournal journal = readJournal(path);
    journal.staged.push_back({std::string(job), *staged, target});
    const std::size_t logged = journal.logLines.size();
    journal.logLines.insert(journal.logLines.end(), report.logLines.begin(), report.logLines.end());
    // The export's temporary file and the new journal are synced together (one sync of the file system when they
    // share one) before the journal takes its name: a journal that names a temporary file never outlives a power
    // cut without that file's full bytes. From the rename on the export counts as written: a restart publishes it
    // instead of writing it again.
    auto journalTemp = platform::stageFileUnsynced(path, journal.text(), platform::kPrivateFileMode);
    if (!journalTemp || !platform::syncStagedFiles({*staged, *journalTemp})) {
        if (journalTemp)
            platform::removeFile(*journalTemp);
        platform::removeFile(*staged);
        return false;
    }
    // Each rename is made durable by a sync of its file system (on ext4 far cheaper than an fsync of the directory):
    // the journal's name before the export is renamed, the export's name before the packet's files go. As with a
    // directory sync, a failed sync does not undo the rename.
    if (!platform::publishStagedFile(*journalTemp, path, false)) {
        platform::removeFile(*staged);
        return false;
    }
    platform::syncFileSystem(path.parent_path());
    journal.staged.pop_back();
    if (!platform::publishStagedFile(*staged, target, false)) {
        // Not published: the record goes first, so that the temporary file is never taken for a published one.
        journal.logLines.resize(logged);
        if (writeJournal(path, journal, true))
            platform::removeFile(*staged);
        return false;
    }
    writeExportReport(env, report);
    platform::syncFileSystem(target.parent_path());
    // Once the temporary file is gone the staged record means "done" as well, and the log lines are written; this
    // rewrite only tidies it up.
    journal.doneJobs.emplace_back(job);
    journal.logLines.clear();
    writeJournal(path, journal, false);
    return true;
}

bool publishStagedExports(PacketJournal& journal, std::string* failedPath) {
    // A temporary file still there was never published: publish it now. One that is gone was published.
    while (!journal.staged.empty()) {
        const StagedExport& s = journal.staged.front();
        if (platform::exists(s.staged) && !platform::publishStagedFile(s.staged, s.target)) {
            if (failedPath)
                *failedPath = s.target.string();
            return false;
        }
        if (!journal.jobDone(s.job))
            journal.doneJobs.push_back(s.job);
        journal.staged.erase(journal.staged.begin());
    }
    return true;
}

void recordPacketDone(const CycleState& state, const Env& env) {
    const fs::path path = journalPath(env.run.paths.dataDir, state.baseName);
    PacketJournal journal = readJournal(path);
    journal.packetDone = true;
    writeJournal(path, journal, false);
}

void recordJobDone(const CycleState& state, const Env& env, std::string_view job) {
    const fs::path path = journalPath(env.run.paths.dataDir, state.baseName);
    PacketJournal journal = readJournal(path);
    if (journal.jobDone(job))
        return;
    journal.doneJobs.emplace_back(job);
    writeJournal(path, journal, false);
}

Recovery recoverPacket(const Env& env, const std::string& baseName, std::string* failedPath) {
    const fs::path& dataDir = env.run.paths.dataDir;
    const fs::path path = journalPath(dataDir, baseName);
    if (!platform::exists(path))
        return Recovery::NoJournal;
    PacketJournal journal = readJournal(path);

    const bool tidied = !journal.staged.empty();
    if (!publishStagedExports(journal, failedPath))
        return Recovery::Failed;
    // The exports recorded have their names: so have their log lines, once.
    if (!journal.logLines.empty() && !app::appendMissingLogLines(journal.logLines)) {
        if (failedPath)
            *failedPath = journal.logLines.front().file.string();
        return Recovery::Failed;
    }

    const PacketFiles files = packetFiles(dataDir, baseName);
    if (journal.split) {
        // While the received reference file is there, the parts may be incomplete and none has been evaluated yet:
        // write them all again. Without it (or once recorded done) every part was written and may be under way.
        if (files.ref && !journal.splitDone && !writeSplitParts(dataDir, journal.port, journal.parts)) {
            if (failedPath)
                *failedPath = dataDir.string();
            return Recovery::Failed;
        }
    } else if (files.ref && !journal.packetDone) {
        if (tidied)
            writeJournal(path, journal, false);
        return Recovery::Continue;
    }
    // The packet is finished: its files go, the reference file first, then the journal. A data file whose reference
    // file already went to the error or no-test directory follows it there.
    if (!removeIfThere(files.ref, failedPath))
        return Recovery::Failed;
    if (files.data) {
        if (auto dir = exitDirectoryOf(env, *files.data)) {
            if (!platform::moveFileInto(*files.data, *dir)) {
                if (failedPath)
                    *failedPath = files.data->string();
                return Recovery::Failed;
            }
        } else if (!removeIfThere(files.data, failedPath)) {
            return Recovery::Failed;
        }
    }
    if (!removeIfThere(path, failedPath))
        return Recovery::Failed;
    return Recovery::Finished;
}

std::vector<std::string> recoverPacketJournals(const Env& env) {
    const fs::path& dataDir = env.run.paths.dataDir;
    std::vector<std::string> failed;
    // One reading of the directory serves every kind of file below; it is read again only after journals were
    // worked on (which write and remove files).
    std::vector<std::string> names = platform::regularFileNames(dataDir);
    // A group cut off during its delivery: every packet not yet finished gets its own journal back (one it has is
    // newer and stays), then the group file goes; the packets are then finished like any other.
    const auto groups = files::pickFiles(
        dataDir, names, [](std::string_view n) { return n.size() > 6 && text::iendsWith(n, kGroupJournalExtension); });
    if (!groups.empty())
        names.clear();
    for (const auto& group : groups) {
        bool written = true;
        GroupJournal entries = GroupJournal::parse(platform::readFile(group).value_or(""));
        std::vector<std::pair<fs::path, PacketJournal*>> unfinished;
        std::vector<app::LoggedLine> logLines;
        for (auto& [base, journal] : entries.packets) {
            fs::path path = journalPath(dataDir, base);
            const PacketFiles files = packetFiles(dataDir, base);
            const bool staged = std::any_of(journal.staged.begin(), journal.staged.end(),
                                            [](const StagedExport& s) { return platform::exists(s.staged); });
            if (platform::exists(path) || (!files.ref && !files.data && !staged))
                continue;
            logLines.insert(logLines.end(), journal.logLines.begin(), journal.logLines.end());
            journal.logLines.clear();
            unfinished.emplace_back(std::move(path), &journal);
        }
        // The group's log lines that its log does not hold yet (a cut between the exports' names and the lines),
        // each log file read once for all packets; the packets' own journals need them no more.
        if (!logLines.empty() && !app::appendMissingLogLines(logLines)) {
            failed.push_back(logLines.front().file.string());
            continue;
        }
        for (const auto& [path, journal] : unfinished)
            if (!writeJournal(path, *journal, true)) {
                failed.push_back(path.string());
                written = false;
            }
        if (written && !platform::removeFile(group))
            failed.push_back(group.string());
    }
    if (names.empty())
        names = platform::regularFileNames(dataDir);
    const auto journals = files::pickFiles(
        dataDir, names, [](std::string_view n) { return n.size() > 5 && text::iendsWith(n, kJournalExtension); });
    for (const auto& f : journals) {
        const std::string name = f.filename().string();
        std::string failedPath;
        if (recoverPacket(env, name.substr(0, name.size() - 5), &failedPath) == Recovery::Failed)
            failed.push_back(failedPath);
    }
    forgetEndedSplitParts(dataDir);

    // A packet that went to the error or no-test directory moves its reference file first: a data file left behind
    // follows it. One listing shows both files of the waiting packets; only a data file without its reference file in
    // it is looked at further.
    if (!journals.empty())
        names = platform::regularFileNames(dataDir);
    const std::unordered_set<std::string_view> listed(names.begin(), names.end());
    const auto isOrphan = [&](std::string_view n) {
        if (n.size() <= 4 || !text::iequals(n.substr(n.size() - 4, 3), ".rd"))
            return false;
        const std::string ref = std::string(n.substr(0, n.size() - 4)) + ".tx" + n.back();
        return !listed.contains(ref) && !platform::exists(dataDir / ref);
    };
    for (const auto& data : files::pickFiles(dataDir, names, isOrphan)) {
        if (auto dir = exitDirectoryOf(env, data); dir && !platform::moveFileInto(data, *dir))
            failed.push_back(data.string());
    }
    return failed;
}

} // namespace ql::eval
