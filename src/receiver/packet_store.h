#pragma once

// Hands received packets to the main program: the data file "<base>.rd<p>" is written whole, then the reference
// file "<base>.tx<p>" appears by rename, so that a reader never sees a half packet. The base name comes from the
// packet name counter shared with the main program and is taken under the shared name lock; the data file is
// written before the lock is released, so the name counts as taken for everybody at once.

#include "base/ui_port.h"
#include "platform/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ql::receiver {

// The bytes of a packet as the data file holds them: its lines, each ended by CR LF. Empty when there is no line.
std::string packetText(std::string_view received);

class PacketStore {
public:
    // `ui` receives the messages of the name allocation (lock busy, counter not stored, names exhausted).
    PacketStore(std::filesystem::path dataDir, int portDigit, UiPort& ui, Clock& clock);

    // Stores one packet; returns its base name, or nullopt when it could not be stored (nothing is left behind and
    // the caller keeps the data for a later attempt).
    std::optional<std::string> store(std::string_view packet) { return store(packet, packet); }
    // The same, with the transmission as it arrived (framing and control characters included) in the reference
    // file, whose bytes go to the raw buffer and which some converters read for their frame check.
    std::optional<std::string> store(std::string_view packet, std::string_view raw);

    const std::filesystem::path& dataDir() const { return m_dataDir; }

private:
    std::filesystem::path m_dataDir;
    int m_portDigit;
    UiPort& m_ui;
    Clock& m_clock;
    long long m_highestLdtNumber = 0;
};

} // namespace ql::receiver
