#include "evaluation/pending_packets.h"

#include "base/file_list.h"
#include "base/text.h"

namespace ql::eval {

bool isPendingPacket(std::string_view fileName) {
    return files::wildcardMatch("*.tx*", fileName) && !text::iendsWith(fileName, ".part");
}

std::vector<std::filesystem::path> pendingPackets(const std::filesystem::path& dataDir) {
    return files::listFiles(dataDir, isPendingPacket);
}

} // namespace ql::eval
