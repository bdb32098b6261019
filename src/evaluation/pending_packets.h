#pragma once

// Which files in the data directory are packets still to be processed: one rule for the cycle that picks them up,
// the headless run that waits until none is left, and the main window that counts them before the setup opens.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::eval {

// A packet's reference file "<base>.tx<port>", matched without regard to case. Temporary files of atomic writes
// ("<name>.<suffix>.part") are never packets, even when the name matches "*.tx*".
bool isPendingPacket(std::string_view fileName);

// The reference files of the packets in `dataDir`, in the order the cycle takes them (sorted by upper-cased name).
std::vector<std::filesystem::path> pendingPackets(const std::filesystem::path& dataDir);

// A reference file's name "<base>.tx<port>..." taken apart: the base name and the port digit (the character after
// the last ".tx", matched without regard to case; empty when there is none).
struct ReferenceName {
    std::string baseName;
    std::string port;
};
ReferenceName splitReferenceName(std::string_view fileName);

// The waiting packets of one listing of the data directory, worked through in that order: a backlog of n packets
// costs one listing, not n. The directory is listed again only when every listed packet is gone; a packet that
// arrives meanwhile waits for that listing. The packet at the front is handed out again as long as its reference file
// exists (a paused packet is the first one taken after resuming).
class PendingQueue {
public:
    // The listing's other files go to `other` (the cycle removes leftover text files with the same listing). It
    // returns true when the file is dealt with (removed, or kept on purpose); a file it could not deal with that is
    // a packet too counts as a packet.
    using OtherFile = std::function<bool(const std::filesystem::path&)>;

    // The front packet's reference file, after dropping the packets that are gone (one stat each), listing the
    // directory again when none is left; nullopt when the directory holds no packet. `isOther` picks the files of
    // the listing that go to `other` instead. A front that dropGone has just found there is handed out without
    // another stat (the caller reads the file next and copes with one that has gone meanwhile).
    std::optional<std::filesystem::path> next(const std::filesystem::path& dataDir,
                                              const std::function<bool(std::string_view)>& isOther = {},
                                              const OtherFile& other = {});
    // What is known of the packet next() handed out last without looking at the disk again.
    struct Known {
        // Its data file "<base>.rd<port>" was in the listing (first hand-out only).
        bool dataListed = false;
        // No journal "<base>.jobs" was in the listing and the packet is handed out for the first time since: only
        // the cycle of a packet writes its journal, so none can have come meanwhile.
        bool noJournal = false;
        // The reference file's modification time, from the check that found it there just before.
        std::optional<std::int64_t> modified;
    };
    const Known& known() const { return m_known; }
    // Packets of the last listing behind the front one.
    std::size_t waitingBehindFront() const { return m_queue.empty() ? 0 : m_queue.size() - 1; }
    // Drops the packets at the front that are gone (one stat each); true when none is left, so that the next call
    // lists the directory again. A front found there is not looked at again until next() has handed it out.
    bool dropGone();
    // Takes the front packet off although its files are still there (its delivery waits for others).
    void dropFront() {
        if (!m_queue.empty())
            m_queue.pop_front();
        m_frontSeen = false;
    }
    // Forgets the listing; the next call lists again.
    void clear() {
        m_queue.clear();
        m_frontSeen = false;
    }

private:
    struct Entry {
        std::filesystem::path ref;
        bool dataListed = false;
        bool journalListed = false;
        bool handedOut = false;
    };
    std::deque<Entry> m_queue;
    bool m_frontSeen = false; // the front's file was there at the last dropGone, and next() has not handed it out
    std::optional<std::int64_t> m_frontModified; // seen by the last dropGone that found the front
    Known m_known;
};

} // namespace ql::eval
