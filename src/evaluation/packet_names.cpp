/*
 * Hands out free packet base names: "X01" followed by at least five upper-case hexadecimal digits.
 * A PacketNamer takes the name lock when it is built. next() then starts one above the larger of
 * the stored counter and the highest LDT number. It skips numbers whose name is already used by a
 * data file, an archive stage file or a split sub-packet, and stores the chosen number before
 * returning its name. The NextFnameI setting decides where the counter lives: in the settings
 * under LastFname, or in the counter file in the data directory.
 */
#include "evaluation/packet_names.h"

#include "base/file_list.h"
#include "base/messages.h"
#include "base/text.h"
#include "evaluation/split.h"
#include "platform/fs.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace ql::eval {

std::string packetBaseName(long long number) {
    char buf[16];
    // The number is masked with kMaxPacketNumber and printed zero-padded in upper-case hex. For
    // example, 26 gives "0001A" and the name "X010001A".
    std::snprintf(buf, sizeof buf, "%05llX", number & kMaxPacketNumber);
    return std::string("X01") + buf;
}

std::optional<long long> readNameCounter(const std::filesystem::path& dataDir) {
    auto bytes = platform::readFile(dataDir / platform::kNameCounterFile);
    if (!bytes)
        return std::nullopt;
    // A missing file gives nullopt here; an unparsable value gives whatever text::parseInt returns
    // for it.
    return text::parseInt(*bytes);
}

bool writeNameCounter(const std::filesystem::path& dataDir, long long value) {
    // Written atomically and ended with CRLF.
    return platform::writeFileAtomic(dataDir / platform::kNameCounterFile, std::to_string(value) + "\r\n");
}

long long highestLdtNumber(const std::filesystem::path& ldtDir) {
    auto files = files::listFiles(ldtDir, [](std::string_view name) { return files::wildcardMatch("X01*.LDT", name); });
    if (files.empty())
        return 0;
    // The five characters cut by text::mid from the last listed file are read as hex digits; a
    // shorter slice counts as 0.
    std::string digits = text::mid(files.back().filename().string(), 4, 5);
    if (digits.size() != 5)
        return 0;
    long long n = 0;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return 0;
        // For example, "0001A" accumulates to 1*16 + 10 = 26. Any non-hex character makes the
        // whole result 0.
        n = n * 16 + v;
    }
    return n;
}

std::string nameLockFailedMessage() {
    return msgText(Msg::NameLockBusy);
}

PacketNamer::PacketNamer(const NamingContext& context) : m_context(context), m_lock(context.dataDir) {
    // A lock that cannot be acquired is only reported here; the object is still constructed.
    if (!m_lock.acquire(m_context.clock, kNameLockOwner))
        m_context.ui.message(Message{nameLockFailedMessage(), "Abbruch", {}, MessageKind::Form});
}

PacketNamer::PacketNamer(Env& env)
    : PacketNamer(NamingContext{env.run.paths.dataDir, env.run.paths.archiveDir, env.run.highestLdtNumber, env.settings,
                                env.ui, env.clock}) {
    // Only this constructor links the run's quit flag, so an exhausted name range asks the run to
    // quit only for a namer built from an Env.
    m_quitRequested = &env.run.quitRequested;
}

namespace {

bool counterInIni(const NamingContext& context) {
    return context.settings.on(Key::NextFnameI);
}

long long storedNumber(const NamingContext& context) {
    std::optional<long long> n;
    if (counterInIni(context)) {
        auto v = context.settings.stored(Key::LastFname);
        if (v && !text::trim(*v).empty())
            n = text::parseInt(*v);
    } else {
        n = readNameCounter(context.dataDir);
    }
    // An empty, missing or unreadable value counts as 1.
    return n.value_or(1);
}

bool storeNumber(const NamingContext& context, long long n) {
    if (counterInIni(context))
        return context.settings.set(Key::LastFname, std::to_string(n));
    return writeNameCounter(context.dataDir, n);
}

// Upper-cased base names that are in use: data files "<name>.rd*" in the data directory and stage files
// "<name>.dat" in the archive directory.
std::set<std::string> takenNames(const NamingContext& context) {
    std::set<std::string> taken;
    for (const auto& f :
         files::listFiles(context.dataDir, [](std::string_view n) { return files::wildcardMatch("*.rd*", n); })) {
        std::string name = f.filename().string();
        // The base name is cut at ".rd" regardless of case and then upper-cased, so it compares
        // equal to packetBaseName's upper-case hex.
        taken.insert(text::upper(name.substr(0, text::ifind(name, ".rd"))));
    }
    for (const auto& f :
         files::listFiles(context.archiveDir, [](std::string_view n) { return text::iendsWith(n, ".dat"); })) {
        std::string name = f.filename().string();
        taken.insert(text::upper(name.substr(0, name.size() - 4)));
    }
    return taken;
}

} // namespace

std::optional<long long> findFreeNumber(long long start, const std::function<bool(long long)>& taken) {
    long long number = start;
    // A number outside 1..kMaxPacketNumber wraps to 1. The loop makes at most kMaxPacketNumber
    // attempts, so a fully taken range ends in nullopt.
    for (long long attempt = 0; attempt < kMaxPacketNumber; ++attempt) {
        if (number > kMaxPacketNumber || number < 1)
            number = 1;
        if (!taken(number))
            return number;
        ++number;
    }
    return std::nullopt;
}

std::optional<std::string> PacketNamer::next() {
    if (!locked())
        return std::nullopt;
    auto taken = takenNames(m_context);
    // The stored value is the last number handed out; adding 1 keeps it from being handed out
    // twice, and the maximum with the LDT number also keeps it past exported LDT files.
    auto number = findFreeNumber(std::max(storedNumber(m_context), m_context.highestLdtNumber) + 1, [&](long long n) {
        std::string name = packetBaseName(n);
        return taken.count(name) > 0 || isSplitSubPacket(m_context.dataDir, name);
    });
    if (!number) {
        m_context.ui.message(Message{msgText(Msg::NameRangeExhausted), "Abbruch", {}, MessageKind::PlainBox});
        m_exhausted = true;
        if (m_quitRequested)
            *m_quitRequested = true;
        return std::nullopt;
    }
    if (!storeNumber(m_context, *number)) {
        // Without a stored counter the receiver could hand out the same number again.
        m_context.ui.message(Message{msgText(Msg::NameCounterNotSaved), "Abbruch", {}, MessageKind::Form});
        return std::nullopt;
    }
    // The counter is stored first, so a name is returned only once its number is recorded.
    return packetBaseName(*number);
}

} // namespace ql::eval
