/*
 * Moves packet pairs (data file .rd<n> plus reference file .tx<n>) from error/ or notest/ back
 * into the data directory under new names, so the evaluation picks them up again. runReprocess
 * first checks every argument; if any one is invalid, it fails before a single file is moved. For
 * each valid pair it takes a fresh name from PacketNamer, renames the data file and then the
 * reference file, writes a line to quenlark.log and prints the old and new path to `out`. When a
 * later pair fails, the pairs already moved stay moved.
 */
#include "program/reprocess.h"

#include "base/headless_ui.h"
#include "base/monthly_log.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/setup_save.h"
#include "evaluation/packet_names.h"
#include "platform/fs.h"
#include "program/data_dir.h"
#include "program/headless.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql::app {

namespace {

namespace fs = std::filesystem;

// port is the digit after "rd" or "tx"; the same digit names both files of the pair.
struct PacketPair {
    fs::path dataFile; // <base>.rd<n>
    fs::path refFile;  // <base>.tx<n>
    char port = '1';
};

// The file in `dir` named `name` without regard to case.
std::optional<fs::path> findInDir(const fs::path& dir, const std::string& name) {
    // The match is case-insensitive, and the first match in the order platform::regularFiles gives
    // wins.
    for (const auto& file : platform::regularFiles(dir))
        if (text::iequals(file.filename().string(), name))
            return file;
    return std::nullopt;
}

bool sameDirectory(const fs::path& a, const fs::path& b) {
    // With the error_code overload, a missing directory or any other error yields false instead of
    // throwing.
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The pair named by `arg`, or the reason it is none.
std::optional<PacketPair> packetPair(const std::string& arg, const fs::path& dataDir, std::string& why) {
    // A relative argument is resolved against the current working directory.
    const fs::path given = fs::absolute(fs::path(arg));
    const fs::path dir = given.parent_path();
    // fs::equivalent compares the directories themselves, so different spellings of error/ or
    // notest/ still match.
    if (!sameDirectory(dir, dataDir / "error") && !sameDirectory(dir, dataDir / "notest")) {
        why = "not in " + (dataDir / "error/").string() + " or " + (dataDir / "notest/").string();
        return std::nullopt;
    }
    const std::string name = given.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : text::lower(name.substr(dot + 1));
    // Example: "A1B2.TX3" gives ext "tx3", port '3' and base "A1B2". dot == 0 rejects names such
    // as ".rd1", whose base would be empty.
    if (dot == 0 || ext.size() != 3 || (ext.compare(0, 2, "rd") != 0 && ext.compare(0, 2, "tx") != 0) || ext[2] < '0' ||
        ext[2] > '9') {
        why = "not a packet file (<name>.rd<n> or <name>.tx<n>)";
        return std::nullopt;
    }
    const std::string base = name.substr(0, dot);
    PacketPair pair;
    pair.port = ext[2];
    // Naming either file of the pair finds both, and both are looked up case-insensitively.
    auto dataFile = findInDir(dir, base + ".rd" + pair.port);
    auto refFile = findInDir(dir, base + ".tx" + pair.port);
    if (!dataFile || !refFile) {
        why = "no packet pair " + base + ".rd" + pair.port + "/.tx" + pair.port + " in " + dir.string();
        return std::nullopt;
    }
    pair.dataFile = *dataFile;
    pair.refFile = *refFile;
    return pair;
}

fs::path ldtDirectory(const Settings& settings, const fs::path& dataDir) {
    // The DirLdt setting is trimmed, its backslashes become slashes and a slash is appended;
    // belowDataDir then places it relative to the data directory.
    std::string value = text::replaceAll(text::trim(settings.text(Key::DirLdt)), "\\", "/");
    return config::belowDataDir(dataDir, fs::path(platform::withSlash(value)));
}

} // namespace

int runReprocess(const Options& options, std::ostream& out, std::ostream& err, Clock& clock) {
    const fs::path programDir = options.programDir ? *options.programDir : executableDir();
    const fs::path dataDir = chooseDataDir(options.dataDir, programDir).dataDir;

    std::vector<PacketPair> pairs;
    std::set<fs::path> seen;
    bool valid = true;
    for (const std::string& arg : options.reprocessFiles) {
        std::string why;
        auto pair = packetPair(arg, dataDir, why);
        if (!pair) {
            err << "quenlark: cannot reprocess " << arg << ": " << why << '\n';
            valid = false;
        } else if (seen.insert(pair->dataFile).second) {
            pairs.push_back(*pair);
        }
    }
    if (!valid)
        return kExitStartFailed;

    HeadlessUi ui(err);
    Settings settings(dataDir / "Quenlark.ini", dataDir);
    // The namer is given the highest number found in the LDT directory.
    const eval::NamingContext naming{
        dataDir, dataDir / "ablage", eval::highestLdtNumber(ldtDirectory(settings, dataDir)), settings, ui, clock};
    const fs::path logPath = dataDir / "quenlark.log";
    for (const PacketPair& pair : pairs) {
        const std::string port(1, pair.port);
        std::string base;
        {
            eval::PacketNamer namer(naming);
            std::optional<std::string> name = namer.locked() ? namer.next() : std::nullopt;
            if (!name) {
                err << "quenlark: no new packet name for " << pair.dataFile.string() << '\n';
                return kExitStartFailed;
            }
            base = *name;
            if (!platform::renameFile(pair.dataFile, dataDir / (base + ".rd" + port))) {
                err << "quenlark: cannot move " << pair.dataFile.string() << " into " << dataDir.string() << '\n';
                return kExitStartFailed;
            }
        }
        // The reference file last: only then does the cycle see the packet.
        if (!platform::renameFile(pair.refFile, dataDir / (base + ".tx" + port))) {
            // Moves the data file back, so the pair stays together in its old directory.
            platform::renameFile(dataDir / (base + ".rd" + port), pair.dataFile);
            err << "quenlark: cannot move " << pair.refFile.string() << " into " << dataDir.string() << '\n';
            return kExitStartFailed;
        }
        // The log line links the old path to the new name.
        writeLogLine(logPath, clock, pair.dataFile.string() + " > erneut verarbeitet als " + base + ".rd" + port);
        out << pair.dataFile.string() << " -> " << (dataDir / (base + ".rd" + port)).string() << '\n';
    }
    return kExitOk;
}

} // namespace ql::app
