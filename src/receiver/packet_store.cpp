#include "receiver/packet_store.h"

#include "base/codepage.h"
#include "base/file_list.h"
#include "base/messages.h"
#include "base/monthly_log.h"
#include "base/settings.h"
#include "base/text.h"
#include "evaluation/packet_names.h"
#include "evaluation/split.h"
#include "platform/fs.h"
#include "platform/name_lock.h"

namespace ql::receiver {

using namespace ql::literals;

std::string packetText(std::string_view received) {
    const auto lines = text::splitLines(received);
    return lines.empty() ? std::string() : text::joinLines(lines);
}

namespace {

constexpr const char* kTempEnd = ".part";
constexpr const char* kLockOwner = "quencom1";

std::filesystem::path directoryValue(const std::string& value) {
    return std::filesystem::path(text::replaceAll(text::trim(value), "\\", "/"));
}

std::filesystem::path withEnd(std::filesystem::path path, std::string_view end) {
    path += std::string(end);
    return path;
}

// Renames `from` to `to` unless a file of that name exists already (never replaces a packet file).
bool renameIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return !platform::exists(to) && platform::renameFile(from, to);
}

// The counter file written with its contents synced; the rename becomes durable with the directory sync that
// follows every stored packet. A counter lost in a crash could hand out a name again whose packet went on to the
// error or archive directory.
bool writeCounter(const std::filesystem::path& dataDir, long long value) {
    const auto counter = dataDir / platform::kNameCounterFile;
    const auto temp = withEnd(counter, ".quencom1.part");
    platform::removeFile(temp);
    if (!platform::writeNewFileSynced(temp, std::to_string(value) + "\r\n"))
        return false;
    if (!platform::renameFile(temp, counter)) {
        platform::removeFile(temp);
        return false;
    }
    return true;
}

} // namespace

PacketStore::PacketStore(std::filesystem::path dataDir, int portDigit, UiPort& ui, Clock& clock)
    : m_dataDir(std::move(dataDir)), m_portDigit(portDigit), m_dataSuffix(".rd" + std::to_string(portDigit)),
      m_refSuffix(".tx" + std::to_string(portDigit)), m_ui(ui), m_clock(clock) {
    // As the main program does at its start: names never fall below the highest exported LDT file.
    Settings settings(m_dataDir / "Quenlark.ini", m_dataDir);
    m_highestLdtNumber = eval::highestLdtNumber(directoryValue(settings.text(Key::DirLdt)));
}

std::optional<std::string> PacketStore::nextName() {
    platform::NameLock lock(m_dataDir);
    if (!lock.acquire(m_clock, kLockOwner)) {
        m_ui.message(Message{eval::nameLockFailedMessage(), "Abbruch", {}, MessageKind::Form});
        return std::nullopt;
    }
    Settings settings(m_dataDir / "Quenlark.ini", m_dataDir);
    const bool inIni = settings.on(Key::NextFnameI);
    std::optional<long long> stored;
    if (inIni) {
        if (auto v = settings.stored(Key::LastFname); v && !text::trim(*v).empty())
            stored = text::parseInt(*v);
    } else {
        stored = eval::readNameCounter(m_dataDir);
    }
    // A name is taken while its data file, reference file, stage file or split-part entry exists; the main program
    // asks the same (it lists the directories, we ask for the names).
    const auto archive = m_dataDir / "ablage";
    const auto number = eval::findFreeNumber(std::max(stored.value_or(1), m_highestLdtNumber) + 1, [&](long long n) {
        const std::string base = eval::packetBaseName(n);
        return platform::exists(m_dataDir / (base + m_dataSuffix)) ||
               platform::exists(m_dataDir / (base + m_refSuffix)) ||
               platform::exists(m_dataDir / (base + m_dataSuffix + kTempEnd)) ||
               platform::exists(archive / (base + ".dat")) || eval::isSplitSubPacket(m_dataDir, base);
    });
    if (!number) {
        m_ui.message(Message{msgText(Msg::NameRangeExhausted), "Abbruch", {}, MessageKind::PlainBox});
        return std::nullopt;
    }
    const bool saved = inIni ? settings.set(Key::LastFname, std::to_string(*number)) : writeCounter(m_dataDir, *number);
    if (!saved) {
        m_ui.message(Message{msgText(Msg::NameCounterNotSaved), "Abbruch", {}, MessageKind::Form});
        return std::nullopt;
    }
    return eval::packetBaseName(*number);
}

std::optional<std::string> PacketStore::store(std::string_view packet, std::string_view raw) {
    try {
        return storeOnce(packet, raw);
    } catch (const std::exception&) {
        // A file operation that throws (a directory where the counter file belongs, say) fails this packet only.
        return std::nullopt;
    }
}

std::optional<std::string> PacketStore::storeOnce(std::string_view packet, std::string_view raw) {
    const auto base = nextName();
    if (!base)
        return std::nullopt;
    const auto data = m_dataDir / (*base + m_dataSuffix);
    const auto ref = m_dataDir / (*base + m_refSuffix);
    const auto dataTemp = withEnd(data, kTempEnd);
    const auto refTemp = withEnd(ref, kTempEnd);
    auto undo = [&] {
        platform::removeFile(dataTemp);
        platform::removeFile(refTemp);
        return std::nullopt;
    };
    if (!platform::writeNewFileSynced(refTemp, raw) || !platform::writeNewFileSynced(dataTemp, packet))
        return undo();
    if (!renameIntoPlace(dataTemp, data))
        return undo();
    if (!renameIntoPlace(refTemp, ref)) {
        // Without its reference file the data file would never be processed; the caller tries again later.
        platform::removeFile(data);
        return undo();
    }
    // Both files are visible now and the main program may take them at once; a failed sync can no longer take them
    // back, it only leaves them less safe against a power cut.
    platform::syncDirectory(m_dataDir);
    return base;
}

bool PacketStore::writable() {
    try {
        return probe();
    } catch (const std::exception&) {
        return false;
    }
}

bool PacketStore::probe() {
    platform::NameLock lock(m_dataDir);
    if (!lock.acquire(m_clock, kLockOwner))
        return false;
    Settings settings(m_dataDir / "Quenlark.ini", m_dataDir);
    // The counter is written back unchanged (a missing one counts as 1, as when names are taken).
    if (!settings.on(Key::NextFnameI) && !writeCounter(m_dataDir, eval::readNameCounter(m_dataDir).value_or(1)))
        return false;
    const auto probe = m_dataDir / "quencom1.probe.part";
    platform::removeFile(probe);
    const bool ok = platform::writeNewFileSynced(probe, std::string(4096, ' '));
    platform::removeFile(probe);
    return ok;
}

bool PacketStore::partnerExists(const std::string& base) const {
    return platform::exists(m_dataDir / (base + m_refSuffix)) ||
           platform::exists(m_dataDir / (base + text::upper(m_refSuffix)));
}

PacketStore::Recovery PacketStore::recover(std::filesystem::file_time_type startedBefore) {
    Recovery r;
    // Under the name lock: the main program writes the parts of a split packet while it holds it.
    platform::NameLock lock(m_dataDir);
    lock.acquire(m_clock, kLockOwner);
    const std::string dataTempEnd = m_dataSuffix + kTempEnd;
    const std::string refTempEnd = m_refSuffix + kTempEnd;
    const auto files = files::listFiles(m_dataDir, [&](std::string_view name) {
        return name.ends_with(dataTempEnd) || name.ends_with(refTempEnd) || text::iendsWith(name, m_dataSuffix);
    });
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        if (name.ends_with(refTempEnd)) {
            const std::string base = name.substr(0, name.size() - refTempEnd.size());
            if (platform::exists(m_dataDir / (base + m_dataSuffix)) &&
                renameIntoPlace(file, m_dataDir / (base + m_refSuffix))) {
                r.completed.push_back(base);
                continue;
            }
        }
        if (name.ends_with(refTempEnd) || name.ends_with(dataTempEnd)) {
            if (platform::removeFile(file))
                r.removed.push_back(name);
            continue;
        }
    }
    if (!r.completed.empty() || !r.removed.empty())
        platform::syncDirectory(m_dataDir);
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        if (!text::iendsWith(name, m_dataSuffix) || !platform::exists(file))
            continue;
        const std::string base = name.substr(0, name.size() - m_dataSuffix.size());
        const auto written = platform::modificationTime(file);
        if (!partnerExists(base) && written && *written < startedBefore)
            r.lone.push_back(file);
    }
    return r;
}

std::optional<std::string> PacketStore::setAside(const std::filesystem::path& dataFile) {
    const std::string name = dataFile.filename().string();
    const std::string base = name.substr(0, name.size() - std::min(name.size(), m_dataSuffix.size()));
    if (!platform::exists(dataFile) || partnerExists(base))
        return std::nullopt;
    const auto errorDir = m_dataDir / "error";
    if (!platform::makeDirs(errorDir) || !platform::moveFileInto(dataFile, errorDir))
        return "cannot move " + name + " without its reference file into " + errorDir.string();
    app::writeLogLine(m_dataDir / "quenlark.log", m_clock,
                      name + " ohne Referenzdatei > error (Empfang unvollständig)"_cp);
    return name + " had no reference file (a receiver ended while writing it): moved to " + errorDir.string();
}

} // namespace ql::receiver
