#include "evaluation/pending_packets.h"

#include "base/file_list.h"
#include "base/text.h"

#include <algorithm>

namespace ql::eval {

bool isPendingPacket(std::string_view fileName) {
    return files::wildcardMatch("*.tx*", fileName) && !text::iendsWith(fileName, ".part");
}

std::vector<std::filesystem::path> pendingPackets(const std::filesystem::path& dataDir) {
    return files::listFiles(dataDir, isPendingPacket);
}

std::vector<std::filesystem::path> orphanDataFiles(const std::filesystem::path& dataDir) {
    auto dataFile = [](std::string_view n) { return files::wildcardMatch("*.rd?", n) && !text::iendsWith(n, ".part"); };
    const auto refs = pendingPackets(dataDir);
    std::vector<std::filesystem::path> orphans;
    for (const auto& data : files::listFiles(dataDir, dataFile)) {
        std::string name = data.filename().string();
        const std::string ref = name.substr(0, name.size() - 4) + ".tx" + name.back();
        const bool paired = std::any_of(refs.begin(), refs.end(),
                                        [&](const auto& r) { return text::iequals(r.filename().string(), ref); });
        if (!paired)
            orphans.push_back(data);
    }
    return orphans;
}

} // namespace ql::eval
