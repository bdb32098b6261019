#pragma once

// Hands received packets to the main program as the file pair "<base>.rd<p>" (the packet's lines) and
// "<base>.tx<p>" (the transmission as it arrived; its appearance tells the main program that the pair is complete).
//
// The base name comes from the packet name counter shared with the main program, taken under the shared name lock.
// Free names are found by asking for the few files a name could collide with, never by listing a directory, so the
// cost of a packet does not grow with the number of files waiting.
//
// A pair appears safely, in this order: the transmission is written to "<base>.tx<p>.part", the data to
// "<base>.rd<p>.part" (both synced to disk), the data file is renamed into place, then the reference file, and the
// directory is synced once. A receiver killed between the two renames leaves a data file whose partner's temporary
// file exists: recover() at the next start completes the pair. Neither temporary name is a packet for the main
// program, nor one of the temporary names its start removes.

#include "base/ui_port.h"
#include "platform/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::receiver {

// The bytes of a packet as the data file holds them: its lines, each ended by CR LF. Empty when there is no line.
std::string packetText(std::string_view received);

class PacketStore {
public:
    // `ui` receives the messages of the name allocation (lock busy, counter not stored, names exhausted).
    PacketStore(std::filesystem::path dataDir, int portDigit, UiPort& ui, Clock& clock);

    // Stores one packet; returns its base name once both files are on disk, or nullopt when it could not be stored
    // (nothing is left behind; the caller refuses or keeps the packet).
    std::optional<std::string> store(std::string_view packet) { return store(packet, packet); }
    // The same, with the transmission as it arrived (framing and control characters included) in the reference
    // file, whose bytes go to the raw buffer and which some converters read for their frame check.
    std::optional<std::string> store(std::string_view packet, std::string_view raw);

    // Whether storing works again after a failure: the name lock can be had, the counter written and a small file
    // written, synced and removed.
    bool writable();

    // At the receiver's start: what an earlier receiver left while storing. A data file whose partner's temporary
    // file exists gets its reference file; temporary files of pairs never completed are removed (those packets were
    // never acknowledged). Returns the data files of this port that have no reference file and are older than
    // `startedBefore`: the caller hands them to setAside() once it is sure nobody is about to complete them.
    struct Recovery {
        std::vector<std::string> completed; // base names
        std::vector<std::string> removed;   // temporary file names
        std::vector<std::filesystem::path> lone;
    };
    Recovery recover(std::filesystem::file_time_type startedBefore);

    // Moves a data file that still has no reference file into the error directory. Returns the reason logged, or
    // nullopt when the file got its partner or vanished meanwhile (nothing done).
    std::optional<std::string> setAside(const std::filesystem::path& dataFile);

    const std::filesystem::path& dataDir() const { return m_dataDir; }

private:
    std::optional<std::string> storeOnce(std::string_view packet, std::string_view raw);
    bool probe();
    std::optional<std::string> nextName();
    bool partnerExists(const std::string& base) const;

    std::filesystem::path m_dataDir;
    int m_portDigit;
    std::string m_dataSuffix; // ".rd<p>"
    std::string m_refSuffix;  // ".tx<p>"
    UiPort& m_ui;
    Clock& m_clock;
    long long m_highestLdtNumber = 0;
};

} // namespace ql::receiver
