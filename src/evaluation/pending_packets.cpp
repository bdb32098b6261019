/*
 * Recognises packet reference files in the data directory and queues them from a single listing.
 * next() drops vanished front entries through dropGone, lists the directory only once the queue is
 * empty, sends files chosen by isOther to the other callback, and records per entry whether its
 * data file and journal were in the same listing. m_frontSeen links dropGone and next(): a front
 * dropGone has just stat-ed is handed out without another stat, and handing it out clears the flag
 * so the following call checks it again.
 */
#include "evaluation/pending_packets.h"

#include "base/file_list.h"
#include "base/text.h"
#include "evaluation/packet_journal.h"
#include "platform/fs.h"

#include <unordered_set>

namespace ql::eval {

bool isPendingPacket(std::string_view fileName) {
    // Example: "A.tx1" is a packet, "A.tx1.part" and "A.rd1" are not.
    return files::wildcardMatch("*.tx*", fileName) && !text::iendsWith(fileName, ".part");
}

std::vector<std::filesystem::path> pendingPackets(const std::filesystem::path& dataDir) {
    return files::listFiles(dataDir, isPendingPacket);
}

ReferenceName splitReferenceName(std::string_view fileName) {
    // The loop moves on to the last ".tx": "x.tx1.tx2" gives base "x.tx1" and port "2"; "A.TX"
    // gives an empty port.
    std::size_t dot = text::ifind(fileName, ".tx");
    while (dot != std::string_view::npos && text::ifind(fileName, ".tx", dot + 1) != std::string_view::npos)
        dot = text::ifind(fileName, ".tx", dot + 1);
    if (dot == std::string_view::npos)
        return {std::string(fileName), {}};
    return {std::string(fileName.substr(0, dot)), std::string(fileName.substr(dot + 3, 1))};
}

std::optional<std::filesystem::path> PendingQueue::next(const std::filesystem::path& dataDir,
                                                        const std::function<bool(std::string_view)>& isOther,
                                                        const OtherFile& other) {
    // True means nothing was left after dropping gone entries, so the directory is read again.
    const bool listed = dropGone();
    if (listed) {
        const auto wanted = [&](std::string_view n) { return isPendingPacket(n) || (isOther && isOther(n)); };
        const std::vector<std::string> names = platform::regularFileNames(dataDir);
        // Each packet's data file and journal as the same reading shows them: the cycle need not look for them.
        const std::unordered_set<std::string_view> present(names.begin(), names.end());
        for (auto& f : files::pickFiles(dataDir, names, wanted)) {
            const std::string name = f.filename().string();
            if (isOther && isOther(name)) {
                const bool dealtWith = other && other(f);
                // A file that could not be dealt with and is a packet too counts as a packet.
                if (dealtWith || !isPendingPacket(name) || !platform::exists(f))
                    continue;
            }
            const ReferenceName ref = splitReferenceName(name);
            Entry& e = m_queue.emplace_back();
            e.ref = std::move(f);
            // Without a port digit no data file name can be formed, so dataListed stays false.
            e.dataListed = !ref.port.empty() && present.contains(ref.baseName + ".rd" + ref.port);
            e.journalListed = present.contains(ref.baseName + kJournalExtension);
        }
    }
    // Cleared so that the next call stats this front again before handing it out once more.
    m_frontSeen = false;
    m_known = Known{};
    if (m_queue.empty())
        return std::nullopt;
    Entry& front = m_queue.front();
    // The listing's facts count only for the first hand-out; a packet handed out again may have
    // gained its data file or journal since.
    if (!front.handedOut) {
        m_known.dataListed = front.dataListed;
        m_known.noJournal = !front.journalListed;
    }
    // After a fresh listing dropGone found no front, so no modification time is known.
    if (!listed)
        m_known.modified = m_frontModified;
    front.handedOut = true;
    return front.ref;
}

bool PendingQueue::dropGone() {
    // A front already checked and not yet handed out is not stat-ed again.
    if (m_frontSeen && !m_queue.empty())
        return false;
    m_frontModified.reset();
    // Each front whose modification time cannot be read counts as gone and is popped; the loop
    // stops at the first one still there and keeps its time.
    while (!m_queue.empty() && !(m_frontModified = platform::modificationTimeSeconds(m_queue.front().ref)))
        m_queue.pop_front();
    m_frontSeen = !m_queue.empty();
    return m_queue.empty();
}

} // namespace ql::eval
