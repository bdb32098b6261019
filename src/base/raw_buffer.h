#pragma once

// The monthly raw buffer: every received packet's reference file is appended, without separators, to
// DATA/data/RB + year + month + ".buf", preceded by the packet file name and, with BDT output on, the patient banner.

#include "platform/clock.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ql::app {

std::filesystem::path rawBufferPath(const std::filesystem::path& rawDir, const DateTime& now);

// Appends packet file name, banner (may be empty) and the bytes of the reference file. False when nothing could be
// appended; the cycle ignores that.
bool appendRawBuffer(const std::filesystem::path& rawDir, const DateTime& now, std::string_view packetFileName,
                     std::string_view banner, const std::filesystem::path& refPath);
// What appendRawBuffer appends, in one piece: packet file name, banner and the reference file's bytes (nullptr: it
// could not be read).
std::string rawBufferChunk(std::string_view packetFileName, std::string_view banner, const std::string* refBytes);
// The same with the reference file's bytes already read (nullptr: it could not be read).
bool appendRawBuffer(const std::filesystem::path& rawDir, const DateTime& now, std::string_view packetFileName,
                     std::string_view banner, const std::string* refBytes);

} // namespace ql::app
