/*
 * Appends each packet's name, a banner and its reference file's bytes to a monthly raw buffer
 * file, RB + year + month + ".buf", in the raw directory, as one append per packet.
 */
#include "base/raw_buffer.h"

#include "base/text.h"
#include "platform/fs.h"

namespace ql::app {

std::filesystem::path rawBufferPath(const std::filesystem::path& rawDir, const DateTime& now) {
    return rawDir /
           ("RB" + text::padZero(std::to_string(now.year), 4) + text::padZero(std::to_string(now.month), 2) + ".buf");
}

bool appendRawBuffer(const std::filesystem::path& rawDir, const DateTime& now, std::string_view packetFileName,
                     std::string_view banner, const std::filesystem::path& refPath) {
    auto bytes = platform::readFile(refPath);
    // When the reference file cannot be read, its name and banner are still written, but the call
    // returns false.
    return appendRawBuffer(rawDir, now, packetFileName, banner, bytes ? &*bytes : nullptr);
}

std::string rawBufferChunk(std::string_view packetFileName, std::string_view banner, const std::string* refBytes) {
    std::string chunk(packetFileName);
    chunk += banner;
    if (refBytes)
        chunk += *refBytes;
    return chunk;
}

bool appendRawBuffer(const std::filesystem::path& rawDir, const DateTime& now, std::string_view packetFileName,
                     std::string_view banner, const std::string* refBytes) {
    // One write, so a reader never sees a name without its bytes.
    return platform::appendFile(rawBufferPath(rawDir, now), rawBufferChunk(packetFileName, banner, refBytes)) &&
           refBytes != nullptr;
}

} // namespace ql::app
