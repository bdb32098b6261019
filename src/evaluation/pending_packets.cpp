#include "evaluation/pending_packets.h"

#include "base/file_list.h"
#include "base/text.h"
#include "platform/fs.h"

namespace ql::eval {

bool isPendingPacket(std::string_view fileName) {
    return files::wildcardMatch("*.tx*", fileName) && !text::iendsWith(fileName, ".part");
}

std::vector<std::filesystem::path> pendingPackets(const std::filesystem::path& dataDir) {
    return files::listFiles(dataDir, isPendingPacket);
}

std::optional<std::filesystem::path> PendingQueue::next(const std::filesystem::path& dataDir,
                                                        const std::function<bool(std::string_view)>& isOther,
                                                        const OtherFile& other) {
    if (dropGone()) {
        const auto wanted = [&](std::string_view n) { return isPendingPacket(n) || (isOther && isOther(n)); };
        for (auto& f : files::listFiles(dataDir, wanted)) {
            const std::string name = f.filename().string();
            if (isOther && isOther(name)) {
                const bool dealtWith = other && other(f);
                // A file that could not be dealt with and is a packet too counts as a packet.
                if (dealtWith || !isPendingPacket(name) || !platform::exists(f))
                    continue;
            }
            m_queue.push_back(std::move(f));
        }
    }
    m_frontSeen = false;
    if (m_queue.empty())
        return std::nullopt;
    return m_queue.front();
}

bool PendingQueue::dropGone() {
    if (m_frontSeen && !m_queue.empty())
        return false;
    while (!m_queue.empty() && !platform::exists(m_queue.front()))
        m_queue.pop_front();
    m_frontSeen = !m_queue.empty();
    return m_queue.empty();
}

} // namespace ql::eval
