#include "evaluation/collective_step.h"

#include "base/file_list.h"
#include "base/messages.h"
#include "base/text.h"
#include "evaluation/dispatch.h"
#include "export/collective.h"
#include "platform/fs.h"

#include <system_error>

namespace ql::eval {

namespace fs = std::filesystem;

namespace {

std::string two(int n) {
    return text::padZero(std::to_string(n), 2);
}

// The collective step's own record, beside the LDT files it claims: the names it is about to claim ("claim\t<name>"),
// written before the first rename, and "written" once the collective file holds them. A run killed half-way leaves
// the record, and the next run finishes from it instead of losing the claimed files or merging them twice.
constexpr const char* kJournalName = "Sammel.jobs";
constexpr std::string_view kClaimedSuffix = ".sammel";

fs::path claimedName(const fs::path& file) {
    fs::path claimed = file;
    claimed += std::string(kClaimedSuffix);
    return claimed;
}

// Finishes a run that ended between claiming and cleaning up: without "written" the claimed files go back under
// their names (the next merge takes them), with it they were merged and only their archive copy and removal are
// left. False when the record is there but could not be dealt with (the step then leaves everything alone).
bool finishInterruptedRun(const CollectiveSetup& s) {
    const fs::path journal = s.ldtDir / kJournalName;
    if (!platform::exists(journal))
        return true;
    const auto record = platform::readFile(journal);
    if (!record)
        return false;
    std::vector<std::string> names;
    bool written = false;
    for (const auto& line : text::splitLines(*record)) {
        if (line == "written")
            written = true;
        else if (line.starts_with("claim\t"))
            names.push_back(line.substr(6));
    }
    bool ok = true;
    for (const auto& name : names) {
        const fs::path original = s.ldtDir / name;
        const fs::path claimed = claimedName(original);
        if (!platform::exists(claimed))
            continue;
        if (written) {
            const auto bytes = platform::readFile(claimed);
            platform::makeDirs(s.archiveDir);
            ok = bytes && platform::writeFileAtomic(s.archiveDir / name, *bytes) && platform::removeFile(claimed) && ok;
        } else {
            std::error_code ec;
            fs::rename(claimed, original, ec);
            ok = !ec && ok;
        }
    }
    return ok && platform::removeFile(journal);
}

} // namespace

CollectiveOutcome writeCollective(const CollectiveSetup& s, UiPort& ui, const DateTime& now, const CollectiveLog& log) {
    CollectiveOutcome outcome;
    if (!s.enabled) {
        notify(ui, msgText(Msg::CollectiveExplanation), "ok");
        return outcome;
    }
    if (!finishInterruptedRun(s)) {
        notify(ui, msgFormat(Msg::DeleteAfterProcessingFailed, {(s.ldtDir / kJournalName).string()}), "OK");
        return outcome;
    }
    auto ldtFiles = [&] {
        return files::listFiles(s.ldtDir, [](std::string_view n) { return files::wildcardMatch("*.ldt", n); });
    };
    if (!s.cumulative && !ldtFiles().empty()) {
        int answer = ui.message({msgText(Msg::CollectiveReadInQuestion), "JA", "NEIN", MessageKind::Form});
        if (answer == kAnswerRight)
            return outcome;
    }
    const std::string target = s.targetPath.string();
    ui.setLabel(kCollectiveLabel, target + "wird bereitgestellt", Colour::Green, Colour::White);
    auto resetLabel = [&] {
        ui.setLabel(kCollectiveLabel, msgText(Msg::CollectiveLabel), Colour::Lime, Colour::Black);
    };

    const fs::path dir = s.targetPath.parent_path();
    const std::string fileName = s.targetPath.filename().string();
    if (!platform::makeDirs(dir)) {
        notify(ui, msgFormat(Msg::DirectoryNotFound, {platform::withSlash(dir.string())}), "Abbruch");
        resetLabel();
        return outcome;
    }

    // Claim each LDT 2 file by renaming it out of the "*.ldt" pattern: a file that cannot be claimed (and so could
    // not be deleted) is left for a later run and never merged twice.
    struct Claimed {
        fs::path original;
        fs::path claimed;
        std::string bytes;
    };
    std::vector<Claimed> candidates;
    for (const auto& file : ldtFiles()) {
        auto bytes = platform::readFile(file);
        if (bytes && writer::isLdt2File(*bytes))
            candidates.push_back({file, claimedName(file), std::move(*bytes)});
    }
    const fs::path journal = s.ldtDir / kJournalName;
    std::string record;
    for (const auto& c : candidates)
        record += "claim\t" + c.original.filename().string() + "\n";
    if (!candidates.empty() && !platform::writeFileAtomic(journal, record)) {
        notify(ui, msgFormat(Msg::CollectiveWriteFailed, {target}), "Abbruch");
        resetLabel();
        outcome.ok = false;
        return outcome;
    }
    std::vector<Claimed> claimed;
    for (auto& c : candidates) {
        std::error_code ec;
        fs::rename(c.original, c.claimed, ec);
        if (ec) {
            ui.message(
                {msgFormat(Msg::DeleteAfterProcessingFailed, {c.original.string()}), "OK", {}, MessageKind::PlainBox});
            break;
        }
        claimed.push_back(std::move(c));
    }
    auto giveBack = [&] {
        for (const auto& c : claimed) {
            std::error_code ec;
            fs::rename(c.claimed, c.original, ec);
        }
        platform::removeFile(journal);
    };

    std::string previous;
    std::error_code ec;
    if (s.cumulative && !claimed.empty() && fs::is_regular_file(s.targetPath, ec)) {
        if (auto old = platform::readFile(s.targetPath))
            previous = *old;
    }
    if (claimed.empty()) {
        platform::removeFile(journal);
        notify(ui, msgFormat(Msg::CollectiveNoLdtFiles, {platform::withSlash(s.ldtDir.string())}), "ok");
        log("  Start Sammeldatei ohne LDT-Datei!", false);
        resetLabel();
        return outcome;
    }

    std::vector<std::string> contents;
    for (const auto& c : claimed)
        contents.push_back(c.bytes);
    const std::string merged = writer::mergeLdt2(previous, contents);
    const std::string stamp = text::padZero(std::to_string(now.year), 4) + two(now.month) + two(now.day) +
                              two(now.hour) + two(now.minute) + two(now.second);
    const fs::path archiveCopy = s.archiveDir / (stamp + "_" + fileName);

    bool ok = true;
    if (!previous.empty())
        ok = platform::writeFileAtomic(dir / ("OLD" + fileName), previous);
    ok = ok && platform::writeFileAtomic(s.targetPath, merged, s.fileMode);
    if (!ok) {
        giveBack();
        notify(ui, msgFormat(Msg::CollectiveWriteFailed, {target}), "Abbruch");
        resetLabel();
        outcome.ok = false;
        return outcome;
    }
    // From here on the claimed files are in the collective file: the record says so before they are cleaned up.
    platform::writeFileAtomic(journal, record + "written\n");
    platform::makeDirs(s.archiveDir);
    for (const auto& c : claimed) {
        platform::writeFileAtomic(s.archiveDir / c.original.filename(), c.bytes);
        platform::removeFile(c.claimed);
    }
    platform::writeFileAtomic(archiveCopy, merged);
    platform::removeFile(journal);

    outcome.files = static_cast<int>(claimed.size());
    const std::string count = std::to_string(outcome.files);
    log("Sammeldatei bereitgestellt (" + target + " mit " + count + " LDT-Dateien)", true);
    // 21 blanks: the width of the date, the time and the two blanks of the line before.
    log(std::string(21, ' ') + "und gesichert (" + archiveCopy.string() + ")", false);
    ui.listLine(two(now.hour) + ":" + two(now.minute) + " - " + fileName + " erzeugt - " + count + " x LDT");
    resetLabel();
    return outcome;
}

CollectiveOutcome writeCollectiveFile(const Env& env, bool cumulative) {
    CollectiveSetup cs;
    cs.ldtDir = exportPath(env.run.paths.ldtDir, env, Key::DirLdt);
    cs.targetPath = exportPath(env.run.paths.ldtSdPath, env, Key::DirLdtSD);
    cs.archiveDir = archiveDirectory(env);
    cs.enabled = env.settings.on(Key::LDT_SD);
    cs.cumulative = cumulative && cs.enabled;
    cs.fileMode = exportFileMode(env.settings);
    return writeCollective(cs, env.ui, toLocal(env.clock.now()), [&](const std::string& text, bool stamped) {
        if (stamped)
            appendMonthlyLog(env, text);
        else
            appendMonthlyLogAsIs(env, text);
    });
}

} // namespace ql::eval
