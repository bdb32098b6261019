#include "evaluation/stage_file.h"

#include "base/text.h"
#include "platform/fs.h"

namespace ql::eval {

std::filesystem::path stageFilePath(const std::filesystem::path& archiveDir, std::string_view baseName) {
    return archiveDir / (std::string(baseName) + ".dat");
}

namespace {

void appendLine(std::string& out, std::string_view line) {
    out += line;
    out += "\r\n";
}

void appendLines(std::string& out, const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        appendLine(out, line);
}

std::size_t byteCount(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const auto& line : lines)
        n += line.size() + 2;
    return n;
}

// True when splitting `bytes` into lines and joining them again gives `bytes` back: empty, or every line ended by
// CR LF and no other line break.
bool isJoinedText(std::string_view bytes) {
    if (bytes.empty())
        return true;
    if (!bytes.ends_with("\r\n"))
        return false;
    // Line breaks are few: each found by a library search, then checked for its other half.
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1))
        if (i == 0 || bytes[i - 1] != '\r')
            return false;
    for (std::size_t i = bytes.find('\r'); i != std::string_view::npos; i = bytes.find('\r', i + 1))
        if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
            return false;
    return true;
}

} // namespace

std::string renderStageFile(const std::vector<std::string>& packetLines, std::string_view raw1, std::string_view raw2,
                            const std::vector<std::string>& resultList) {
    std::string out;
    out.reserve(byteCount(packetLines) + byteCount(resultList) + raw1.size() + raw2.size() + 64);
    appendLine(out, kMarkerPacket);
    appendLines(out, packetLines);
    if (!raw1.empty()) {
        appendLine(out, "");
        appendLine(out, kMarkerRaw);
        appendLine(out, raw1);
        if (!raw2.empty())
            appendLine(out, raw2);
    }
    appendLine(out, "");
    appendLine(out, kMarkerNormalized);
    appendLines(out, resultList);
    return out;
}

bool writeStageFile(const std::filesystem::path& archiveDir, std::string_view baseName,
                    const std::vector<std::string>& packetLines, std::string_view raw1, std::string_view raw2,
                    const std::vector<std::string>& resultList) {
    return writeStageText(archiveDir, baseName, renderStageFile(packetLines, raw1, raw2, resultList));
}

bool writeStageText(const std::filesystem::path& archiveDir, std::string_view baseName, const std::string& bytes) {
    // Written in place, without temporary name or fsync: the file is a record for people and nothing on the packet's
    // way reads it back. It is written before the packet's exports, and the packet leaves the data directory only
    // once they are delivered; a crash can cut or lose only the stage file of a packet still waiting, which writes it
    // again at its next evaluation. New packet names stay unique through the counter, which is written with fsync, so
    // a lost stage file never lets a name be given twice. The directory is made only when the write finds it missing
    // (it is there for all but the first packet).
    const auto path = stageFilePath(archiveDir, baseName);
    if (platform::writeFileInPlace(path, bytes))
        return true;
    return platform::makeDirs(archiveDir) && platform::writeFileInPlace(path, bytes);
}

bool writeUnwrittenStage(const std::filesystem::path& archiveDir, std::string_view baseName, StageText& stage) {
    if (!stage.unwritten)
        return true;
    stage.unwritten = false;
    if (writeStageText(archiveDir, baseName, stage.bytes))
        return true;
    // The text stands for the file's bytes only when it was written (a later section is appended to the file).
    stage.bytes.clear();
    return false;
}

namespace {

// The filtered section: an empty line, its marker and the filtered result list.
void appendSection(std::string& out, const std::vector<std::string>& resultList) {
    out.reserve(out.size() + byteCount(resultList) + 20);
    appendLine(out, "");
    appendLine(out, kMarkerFiltered);
    appendLines(out, resultList);
}

} // namespace

void joinFilteredSection(StageText& stage, const std::vector<std::string>& resultList) {
    appendSection(stage.bytes, resultList);
}

bool appendFilteredSection(const std::filesystem::path& archiveDir, std::string_view baseName,
                           const std::vector<std::string>& resultList, StageText* stage) {
    if (stage && stage->unwritten) {
        // Still in memory: the section joins it and the file is written once.
        joinFilteredSection(*stage, resultList);
        return writeUnwrittenStage(archiveDir, baseName, *stage);
    }
    if (stage && !stage->bytes.empty() && isJoinedText(stage->bytes)) {
        // The file holds what this cycle wrote: the section is appended to it, neither read back nor written whole
        // again. A crash in the middle leaves a cut last section in this record for people; a packet not yet
        // delivered writes the file whole again at its next evaluation.
        std::string section;
        appendSection(section, resultList);
        const bool written = platform::appendFile(stageFilePath(archiveDir, baseName), section);
        stage->bytes += section;
        return written;
    }
    std::string bytes = stage && !stage->bytes.empty()
                            ? stage->bytes
                            : platform::readFile(stageFilePath(archiveDir, baseName)).value_or(std::string());
    // The file's lines as they are, every one ended by CR LF.
    if (!isJoinedText(bytes))
        bytes = text::joinLines(text::splitLines(bytes));
    appendSection(bytes, resultList);
    const bool written = writeStageText(archiveDir, baseName, bytes);
    if (stage)
        stage->bytes = std::move(bytes);
    return written;
}

} // namespace ql::eval
