#pragma once

// The packet stage file: archive directory + base name + ".dat", one text file per packet that records each stage
// of it in sections introduced by 14-character marker lines.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ql::eval {

inline constexpr std::string_view kMarkerPacket = "satellit______";
inline constexpr std::string_view kMarkerRaw = "real_data_____";
inline constexpr std::string_view kMarkerNormalized = "normiert______";
inline constexpr std::string_view kMarkerFiltered = "gefiltert_____";

std::filesystem::path stageFilePath(const std::filesystem::path& archiveDir, std::string_view baseName);

// The file's bytes: the packet lines as the converter left them, the raw lines when the converter kept any, and the
// result list after the first pass; CR LF after every line.
std::string renderStageFile(const std::vector<std::string>& packetLines, std::string_view raw1, std::string_view raw2,
                            const std::vector<std::string>& resultList);

// Writes (overwriting) the stage file; creates the archive directory when missing. False when it cannot be written.
bool writeStageFile(const std::filesystem::path& archiveDir, std::string_view baseName,
                    const std::vector<std::string>& packetLines, std::string_view raw1, std::string_view raw2,
                    const std::vector<std::string>& resultList);

// Writes (overwriting) the stage file with `bytes` as renderStageFile gives them.
bool writeStageText(const std::filesystem::path& archiveDir, std::string_view baseName, const std::string& bytes);

// A packet's stage file as its cycle holds it. The first pass renders the file and leaves it unwritten: the filter's
// section joins it and the file is written once; a packet that ends before the filter gets it written at the end of
// its cycle (writeUnwrittenStage).
struct StageText {
    std::string bytes;      // the file's bytes as last rendered (when unwritten) or written; empty: not known
    bool unwritten = false; // rendered, not written yet
};

// Writes the stage file when `stage` holds bytes not yet written (bytes cleared when that fails); true when nothing
// is left unwritten.
bool writeUnwrittenStage(const std::filesystem::path& archiveDir, std::string_view baseName, StageText& stage);

// Joins an empty line, "gefiltert_____" and the filtered result list to `stage`, which is still unwritten (and stays
// so: the file is written once, with the packet's outputs).
void joinFilteredSection(StageText& stage, const std::vector<std::string>& resultList);

// Appends an empty line, "gefiltert_____" and the filtered result list to the stage file (created when missing).
// With `stage` unwritten the section joins its bytes and the file is written whole, once. With `stage` holding the
// file's bytes as this process last wrote them, the section is appended to the file (it is neither read back nor
// written whole again). Either way `stage` ends with the file's new bytes.
bool appendFilteredSection(const std::filesystem::path& archiveDir, std::string_view baseName,
                           const std::vector<std::string>& resultList, StageText* stage = nullptr);

} // namespace ql::eval
