#pragma once

// The FK 9300 checksum of an LDT 3.0 file comes from the checksum tool, a program of its own beside the quenlark
// executable: this step hands it the file's lines and reads its answer. The writer itself stays a pure function.

#include "base/ui_port.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ql::eval {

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

} // namespace ql::eval
