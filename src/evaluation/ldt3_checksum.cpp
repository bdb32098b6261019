#include "evaluation/ldt3_checksum.h"

#include "base/messages.h"
#include "base/text.h"
#include "platform/fs.h"

#include <system_error>

namespace ql::eval {

namespace {

bool isHashText(const std::string& s) {
    if (s.size() != 40)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

std::optional<std::string> obtainChecksum(const std::string& bytes, ChecksumEnv& env) {
    namespace fs = std::filesystem;
    const fs::path testFile = env.dataDir / "testfile.ldt";
    const fs::path hashFile = env.dataDir / "hash.txt";
    const fs::path tool = env.programDir / kChecksumToolName;
    // A hash left over from an earlier run must never be taken for this file's.
    platform::removeFile(hashFile);
    // Only the checksum tool reads this file, right away; it is written anew for every checksum, so no fsync.
    const bool written = platform::writeFileAtomicUnsynced(testFile, bytes);

    std::error_code ec;
    const bool toolPresent = fs::is_regular_file(tool, ec);
    if (!toolPresent)
        env.ui.message({msgFormat(Msg::ChecksumToolMissing, {tool.string()}), "OK", {}, MessageKind::PlainBox});
    if (!written)
        env.ui.message({msgFormat(Msg::ChecksumTestFileMissing, {testFile.string()}), "OK", {}, MessageKind::PlainBox});
    if (toolPresent && written) {
        platform::ProcessRequest req{tool, {testFile.string()}, env.dataDir, env.timeout};
        env.runner.run(req, env.clock);
    }
    std::optional<std::string> hash;
    if (auto content = platform::readFile(hashFile)) {
        auto lines = text::splitLines(*content);
        if (!lines.empty() && isHashText(lines.front()))
            hash = lines.front();
    }
    platform::removeFile(hashFile);
    platform::removeFile(testFile);
    if (!hash)
        env.ui.message({msgText(Msg::ChecksumMissing), "OK", {}, MessageKind::PlainBox});
    return hash;
}

} // namespace ql::eval
