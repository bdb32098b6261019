#include "evaluation/split.h"

#include "base/messages.h"
#include "base/record.h"
#include "base/text.h"
#include "platform/fs.h"

namespace ql::eval {

namespace {

std::vector<std::string> readList(const std::filesystem::path& dataDir) {
    std::vector<std::string> names;
    for (auto& line : text::splitLines(platform::readFile(dataDir / kSplitListFile).value_or(std::string())))
        if (!text::trim(line).empty())
            names.push_back(text::trim(line));
    return names;
}

bool writeList(const std::filesystem::path& dataDir, const std::vector<std::string>& names) {
    if (names.empty()) {
        auto path = dataDir / kSplitListFile;
        return !platform::exists(path) || platform::removeFile(path);
    }
    return platform::writeFileAtomic(dataDir / kSplitListFile, text::joinLines(names));
}

bool addToList(const std::filesystem::path& dataDir, const std::string& baseName) {
    auto names = readList(dataDir);
    names.push_back(baseName);
    return writeList(dataDir, names);
}

struct WrittenPart {
    std::filesystem::path data;
    std::filesystem::path ref;
    std::string baseName;
    bool listed = false;
};

// Undoes the parts written so far: completion files first, so that no half part is ever picked up.
void removeParts(const std::filesystem::path& dataDir, const std::vector<WrittenPart>& parts) {
    for (const auto& part : parts)
        platform::removeFile(part.ref);
    for (const auto& part : parts)
        platform::removeFile(part.data);
    auto names = readList(dataDir);
    std::erase_if(names, [&](const std::string& n) {
        for (const auto& part : parts)
            if (part.listed && text::iequals(part.baseName, n))
                return true;
        return false;
    });
    writeList(dataDir, names);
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
    const std::string port(1, static_cast<char>('0' + state.port));

    std::vector<WrittenPart> written;
    for (const auto& part : splitParts(state.resultList)) {
        std::optional<std::string> base = nextName ? nextName() : std::nullopt;
        if (!base) {
            // The name source has told the user why; the packet stays for a later attempt.
            removeParts(dataDir, written);
            return StageOutcome::pauseUnlessReasoned(kSplitFailedReason);
        }
        WrittenPart out{dataDir / (*base + ".rd" + port), dataDir / (*base + ".tx" + port), *base};
        const std::string bytes = text::joinLines(part);
        bool ok = platform::writeFileAtomic(out.data, bytes);
        written.push_back(out);
        // Listed before its completion file appears, so the part is never taken for a received packet.
        ok = ok && addToList(dataDir, *base);
        written.back().listed = ok;
        ok = ok && platform::writeFileAtomic(out.ref, bytes);
        if (!ok) {
            removeParts(dataDir, written);
            return StageOutcome::endWith(PacketEnd{conv::PacketExit::Error, kSplitFailedReason});
        }
    }

    // Every part is written: only now the received packet goes, its reference file first.
    StageOutcome outcome = StageOutcome::done();
    for (const auto& path : {state.refPath, state.dataPath}) {
        if (!platform::exists(path) || platform::removeFile(path))
            continue;
        const std::string text = msgFormat(Msg::DeleteAfterProcessingFailed, {path.string()});
        env.ui.message(Message{text, "OK", {}, MessageKind::PlainBox});
        // Left in place, the packet would be split again at the next cycle.
        outcome = StageOutcome::pauseForPerson(text);
    }
    return outcome;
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
    return names.size() == before || writeList(dataDir, names);
}

} // namespace ql::eval
