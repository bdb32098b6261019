#include "evaluation/split.h"

#include "base/file_list.h"
#include "base/messages.h"
#include "base/record.h"
#include "base/text.h"
#include "evaluation/packet_journal.h"
#include "platform/fs.h"

#include <algorithm>

namespace ql::eval {

namespace {

std::vector<std::string> readList(const std::filesystem::path& dataDir) {
    std::vector<std::string> names;
    for (auto& line : text::splitLines(platform::readFile(dataDir / kSplitListFile).value_or(std::string())))
        if (!text::trim(line).empty())
            names.push_back(text::trim(line));
    return names;
}

bool writeList(const std::filesystem::path& dataDir, const std::vector<std::string>& names, bool durable) {
    if (names.empty()) {
        auto path = dataDir / kSplitListFile;
        return !platform::exists(path) || platform::removeFile(path);
    }
    return durable ? platform::writeFileAtomic(dataDir / kSplitListFile, text::joinLines(names))
                   : platform::writeFileAtomicUnsynced(dataDir / kSplitListFile, text::joinLines(names));
}

bool addToList(const std::filesystem::path& dataDir, const std::vector<SplitPart>& parts) {
    auto names = readList(dataDir);
    for (const auto& part : parts)
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return text::iequals(n, part.baseName); }))
            names.push_back(part.baseName);
    return writeList(dataDir, names, false);
}

std::filesystem::path partFile(const std::filesystem::path& dataDir, const SplitPart& part, const char* kind,
                               char port) {
    return dataDir / (part.baseName + kind + std::string(1, port));
}

// Undoes the parts written so far: completion files first, so that no half part is ever picked up.
void removeParts(const std::filesystem::path& dataDir, char port, const std::vector<SplitPart>& parts) {
    for (const auto& part : parts)
        platform::removeFile(partFile(dataDir, part, ".tx", port));
    for (const auto& part : parts)
        platform::removeFile(partFile(dataDir, part, ".rd", port));
    auto names = readList(dataDir);
    std::erase_if(names, [&](const std::string& n) {
        return std::any_of(parts.begin(), parts.end(),
                           [&](const SplitPart& part) { return text::iequals(part.baseName, n); });
    });
    writeList(dataDir, names, true);
}

} // namespace

std::vector<std::vector<std::string>> splitParts(const std::vector<std::string>& resultList) {
    std::vector<std::vector<std::string>> parts;
    if (resultList.empty())
        return parts;
    const std::string& header = resultList.front();
    std::string terminator = resultList.back();
    for (auto it = resultList.rbegin(); it != resultList.rend(); ++it)
        if (rec::recordType(*it) == 'L') {
            terminator = *it;
            break;
        }

    std::vector<std::string> current{header};
    bool hasPatient = false;
    for (std::size_t i = 1; i < resultList.size(); ++i) {
        const std::string& line = resultList[i];
        const char type = rec::recordType(line);
        if (type == 'L')
            continue;
        if (type == 'P') {
            if (hasPatient) {
                current.push_back(terminator);
                parts.push_back(std::move(current));
                current = {header};
            }
            hasPatient = true;
        }
        current.push_back(line);
    }
    current.push_back(terminator);
    parts.push_back(std::move(current));
    return parts;
}

StageOutcome splitPacketWith(CycleState& state, Env& env, const NameSource& nextName) {
    if (state.counters.patients < 2)
        return StageOutcome::next();
    const std::filesystem::path& dataDir = env.run.paths.dataDir;

    PacketJournal journal;
    journal.split = true;
    journal.port = static_cast<char>('0' + state.port);
    for (auto& lines : splitParts(state.resultList)) {
        std::optional<std::string> base = nextName ? nextName() : std::nullopt;
        // The name source has told the user why; nothing is written yet and the packet stays for a later attempt.
        if (!base)
            return StageOutcome::pauseUnlessReasoned(kSplitFailedReason);
        journal.parts.push_back({*base, std::move(lines)});
    }

    // The split is recorded, with the parts' names and lines, before the first part appears: from here on a restart
    // completes it and never splits the packet again.
    const std::filesystem::path record = journalPath(dataDir, state.baseName);
    state.journalAbsent = false;
    if (!writeJournal(record, journal, true))
        return StageOutcome::endWith(PacketEnd{conv::PacketExit::Error, kSplitFailedReason});
    if (!writeSplitParts(dataDir, journal.port, journal.parts)) {
        removeParts(dataDir, journal.port, journal.parts);
        platform::removeFile(record);
        return StageOutcome::endWith(PacketEnd{conv::PacketExit::Error, kSplitFailedReason});
    }

    // Every part is written: only now the received packet goes, its reference file first, then the record.
    for (const auto& path : {state.refPath, state.dataPath}) {
        if (!platform::exists(path) || platform::removeFile(path))
            continue;
        const std::string text = msgFormat(Msg::DeleteAfterProcessingFailed, {path.string()});
        env.ui.message(Message{text, "OK", {}, MessageKind::PlainBox});
        // Left in place, the packet is only removed at the next attempt, never split again.
        journal.splitDone = true;
        journal.parts.clear();
        writeJournal(record, journal, true);
        return StageOutcome::pauseForPerson(text);
    }
    platform::removeFile(record);
    return StageOutcome::done();
}

bool writeSplitParts(const std::filesystem::path& dataDir, char port, const std::vector<SplitPart>& parts) {
    // Data files, then the part list, then the completion files, so that no part is ever taken for a received
    // packet; unsynced, and synced together at the end (the split record holds every part until then).
    for (const auto& part : parts)
        if (!platform::writeFileAtomicUnsynced(partFile(dataDir, part, ".rd", port), text::joinLines(part.lines)))
            return false;
    if (!addToList(dataDir, parts))
        return false;
    for (const auto& part : parts)
        if (!platform::writeFileAtomicUnsynced(partFile(dataDir, part, ".tx", port), text::joinLines(part.lines)))
            return false;
    return platform::syncFileSystem(dataDir);
}

void forgetEndedSplitParts(const std::filesystem::path& dataDir) {
    auto names = readList(dataDir);
    const auto before = names.size();
    std::erase_if(names, [&](const std::string& n) {
        return files::listFiles(dataDir,
                                [&](std::string_view f) {
                                    return f.size() == n.size() + 4 && text::istartsWith(f, n) &&
                                           (text::iequals(f.substr(n.size(), 3), ".rd") ||
                                            text::iequals(f.substr(n.size(), 3), ".tx"));
                                })
            .empty();
    });
    if (names.size() != before)
        writeList(dataDir, names, false);
}

bool isSplitSubPacket(const std::filesystem::path& dataDir, std::string_view baseName) {
    for (const auto& name : readList(dataDir))
        if (text::iequals(name, baseName))
            return true;
    return false;
}

bool forgetSplitSubPacket(const std::filesystem::path& dataDir, std::string_view baseName) {
    auto names = readList(dataDir);
    auto before = names.size();
    std::erase_if(names, [&](const std::string& n) { return text::iequals(n, baseName); });
    return names.size() == before || writeList(dataDir, names, false);
}

} // namespace ql::eval
