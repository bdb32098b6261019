#pragma once

// The command line of the program, parsed in plain C++ before any window toolkit exists:
//
//   quenlark [--headless] [--data-dir DIR] [--once] [BDT-input-file [BDT-return-file]]
//   quenlark [--data-dir DIR] --reprocess FILE...
//
// Arguments beginning with "--" are options, never BDT files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::app {

struct Options {
    bool headless = false;
    // Run cycles back to back until no packet is left, then shut down (implies headless).
    bool once = false;
    bool help = false;
    // The data directory itself (no "Quenlark" level appended).
    std::optional<std::filesystem::path> dataDir;
    // BDT input file and BDT return file of the handover mode (at most two).
    std::vector<std::string> bdtFiles;
    // --reprocess: the packet files of error/ or notest/ to send through the evaluation again (at least one); the
    // arguments that are not options are these files then, not BDT files.
    bool reprocess = false;
    std::vector<std::string> reprocessFiles;
    // Directory of the executable, where "aver.zei" and the files of an old installation are looked for. Filled by
    // main() from the running executable; tests pass a directory of their own.
    std::optional<std::filesystem::path> programDir;
    // How many packets of a backlog the service without a window delivers together (no command-line option; tests
    // choose small groups). A group costs three disk syncs, each a wait for the device of a millisecond or more; a
    // cut-off group is evaluated again, never delivered twice.
    std::size_t deliveryGroup = 256;
};

struct ParseResult {
    Options options;
    std::string error; // empty when the command line was understood
};

ParseResult parseOptions(const std::vector<std::string>& args);
ParseResult parseOptions(int argc, const char* const* argv);

std::string usageText();

// Directory of the running executable (from /proc/self/exe); empty when it cannot be determined.
std::filesystem::path executableDir();

} // namespace ql::app
