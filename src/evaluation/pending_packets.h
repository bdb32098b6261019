#pragma once

// Which files in the data directory are packets still to be processed: one rule for the cycle that picks them up,
// the headless run that waits until none is left, and the main window that counts them before the setup opens.

#include <filesystem>
#include <string_view>
#include <vector>

namespace ql::eval {

// A packet's reference file "<base>.tx<port>", matched without regard to case. Temporary files of atomic writes
// ("<name>.<suffix>.part") are never packets, even when the name matches "*.tx*".
bool isPendingPacket(std::string_view fileName);

// The reference files of the packets in `dataDir`, in the order the cycle takes them (sorted by upper-cased name).
std::vector<std::filesystem::path> pendingPackets(const std::filesystem::path& dataDir);

} // namespace ql::eval
