#include "receiver/packet_store.h"

#include "base/settings.h"
#include "base/text.h"
#include "evaluation/packet_names.h"
#include "platform/fs.h"

namespace ql::receiver {

std::string packetText(std::string_view received) {
    const auto lines = text::splitLines(received);
    return lines.empty() ? std::string() : text::joinLines(lines);
}

namespace {

std::filesystem::path directoryValue(const std::string& value) {
    return std::filesystem::path(text::replaceAll(text::trim(value), "\\", "/"));
}

} // namespace

PacketStore::PacketStore(std::filesystem::path dataDir, int portDigit, UiPort& ui, Clock& clock)
    : m_dataDir(std::move(dataDir)), m_portDigit(portDigit), m_ui(ui), m_clock(clock) {
    // As the main program does at its start: names never fall below the highest exported LDT file.
    Settings settings(m_dataDir / "Quenlark.ini", m_dataDir);
    m_highestLdtNumber = eval::highestLdtNumber(directoryValue(settings.text(Key::DirLdt)));
}

std::optional<std::string> PacketStore::store(std::string_view packet, std::string_view raw) {
    const std::string suffix = std::to_string(m_portDigit);
    Settings settings(m_dataDir / "Quenlark.ini", m_dataDir);
    // The receiver names packets as the main program does, with the archive directory at its standard place.
    const eval::NamingContext naming{m_dataDir, m_dataDir / "ablage", m_highestLdtNumber, settings, m_ui, m_clock};
    std::string base;
    {
        eval::PacketNamer namer(naming);
        if (!namer.locked())
            return std::nullopt;
        auto name = namer.next();
        if (!name)
            return std::nullopt;
        base = *name;
        if (!platform::writeFileAtomic(m_dataDir / (base + ".rd" + suffix), packet))
            return std::nullopt;
    }
    if (!platform::writeFileAtomic(m_dataDir / (base + ".tx" + suffix), raw)) {
        // Without its reference file the data file would never be processed, and a retry takes a new name.
        platform::removeFile(m_dataDir / (base + ".rd" + suffix));
        return std::nullopt;
    }
    return base;
}

} // namespace ql::receiver
