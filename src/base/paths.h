#pragma once

// Where the program keeps its files: the data directory and its working directories, and the export paths from the
// settings. Filled at start-up (and when the setup saves new paths).

#include <filesystem>

namespace ql {

struct Paths {
    std::filesystem::path programDir;     // directory of the executable
    std::filesystem::path dataDir;        // the data directory
    std::filesystem::path iniPath;        // DATA/Quenlark.ini
    std::filesystem::path testListPath;   // DATA/quencom1.ini (found case-insensitively)
    std::filesystem::path logPath;        // DATA/quenlark.log; monthly logs are DATA/LLyyyymm.log
    std::filesystem::path rawDir;         // DATA/data/
    std::filesystem::path errorDir;       // DATA/error/
    std::filesystem::path archiveDir;     // DATA/ablage/
    std::filesystem::path noTestDir;      // DATA/notest/
    std::filesystem::path ldtDir;         // [dir] ldt
    std::filesystem::path xmlDir;         // [dir] XML
    std::filesystem::path ldtSdPath;      // [dir] ldtSD
    std::filesystem::path fileDevicePath; // [dir] PfadDatei (directory + pattern)
    std::filesystem::path bdtSendPath;    // [dir] BDTSenden (directory + pattern)
};

} // namespace ql
