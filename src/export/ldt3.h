#pragma once

// The LDT 3.0 writer: the packet in nested objects (FK 8002 ... FK 8003), closed by the FK 9300 SHA-1 checksum that
// the checksum tool computes over the lines before it.

#include "base/ui_port.h"
#include "export/export_input.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::writer {

struct Ldt3Body {
    std::vector<std::string> lines; // every line up to the FK 8000 "8221" line, without line ends
    std::string fileName;           // "Z01" + base name + ".LDT"
    int testCount = 0;
    bool referenceValuesPresent = false;
    std::string generatedIdent;
    std::vector<std::string> notes;
};

// The file body up to and including FK 8000 "8221"; pure.
Ldt3Body writeLdt3Body(const eval::PacketModel& model, const std::vector<std::string>& results,
                       const LdtOptions& options, const PacketContext& ctx);

// The whole file: the body, FK 9300 with the checksum and FK 8001 "8221".
std::string finishLdt3(const Ldt3Body& body, const std::string& checksum, int charset);

// Where the checksum tool runs and how the user hears of trouble.
struct ChecksumEnv {
    std::filesystem::path dataDir;    // working directory of the tool; "testfile.ldt" and "hash.txt" live here
    std::filesystem::path programDir; // directory of the quenlark executable, which holds the tool
    platform::ProcessRunner& runner;
    Clock& clock;
    UiPort& ui;
    std::chrono::milliseconds timeout{10000};
};

inline constexpr const char* kChecksumToolName = "Quenlark_SHAGenerator";

// Saves `bytes` as "testfile.ldt", runs the checksum tool on it and reads "hash.txt"; removes both files. Returns the
// 40 lower-case hexadecimal digits, or nullopt after showing why there is none.
std::optional<std::string> obtainChecksum(const std::string& bytes, ChecksumEnv& env);

} // namespace ql::writer
