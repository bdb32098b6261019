#include "evaluation/stage_file.h"

#include "base/text.h"
#include "platform/fs.h"

namespace ql::eval {

std::filesystem::path stageFilePath(const std::filesystem::path& archiveDir, std::string_view baseName) {
    return archiveDir / (std::string(baseName) + ".dat");
}

std::string renderStageFile(const std::vector<std::string>& packetLines, std::string_view raw1, std::string_view raw2,
                            const std::vector<std::string>& resultList) {
    std::vector<std::string> lines;
    lines.reserve(packetLines.size() + resultList.size() + 8);
    lines.emplace_back(kMarkerPacket);
    lines.insert(lines.end(), packetLines.begin(), packetLines.end());
    if (!raw1.empty()) {
        lines.emplace_back();
        lines.emplace_back(kMarkerRaw);
        lines.emplace_back(raw1);
        if (!raw2.empty())
            lines.emplace_back(raw2);
    }
    lines.emplace_back();
    lines.emplace_back(kMarkerNormalized);
    lines.insert(lines.end(), resultList.begin(), resultList.end());
    return text::joinLines(lines);
}

bool writeStageFile(const std::filesystem::path& archiveDir, std::string_view baseName,
                    const std::vector<std::string>& packetLines, std::string_view raw1, std::string_view raw2,
                    const std::vector<std::string>& resultList) {
    return writeStageText(archiveDir, baseName, renderStageFile(packetLines, raw1, raw2, resultList));
}

bool writeStageText(const std::filesystem::path& archiveDir, std::string_view baseName, const std::string& bytes) {
    platform::makeDirs(archiveDir);
    // No fsync: the file is a record for people and nothing on the packet's way reads it back. A crash may lose it
    // (a packet still waiting writes it again at its next evaluation); new packet names stay unique through the
    // counter, which is written with fsync, so a lost stage file never lets a name be given twice.
    return platform::writeFileAtomicUnsynced(stageFilePath(archiveDir, baseName), bytes);
}

bool appendFilteredSection(const std::filesystem::path& archiveDir, std::string_view baseName,
                           const std::vector<std::string>& resultList, std::string* stageText) {
    auto path = stageFilePath(archiveDir, baseName);
    std::vector<std::string> lines = text::splitLines(
        stageText && !stageText->empty() ? *stageText : platform::readFile(path).value_or(std::string()));
    lines.emplace_back();
    lines.emplace_back(kMarkerFiltered);
    lines.insert(lines.end(), resultList.begin(), resultList.end());
    platform::makeDirs(archiveDir);
    std::string bytes = text::joinLines(lines);
    const bool written = platform::writeFileAtomicUnsynced(path, bytes);
    if (stageText)
        *stageText = std::move(bytes);
    return written;
}

} // namespace ql::eval
