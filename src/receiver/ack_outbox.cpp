#include "receiver/ack_outbox.h"

#include "base/file_list.h"
#include "base/text.h"
#include "platform/fs.h"

namespace ql::receiver {

std::string ackWireBytes(std::string_view fileBytes) {
    constexpr std::string_view kFrameEndAndLine = "\x1c\r\r\n";
    if (fileBytes.size() >= kFrameEndAndLine.size() &&
        fileBytes.substr(fileBytes.size() - kFrameEndAndLine.size()) == kFrameEndAndLine)
        fileBytes.remove_suffix(2);
    return std::string(fileBytes);
}

AckOutbox::AckOutbox(std::filesystem::path dataDir, std::string deviceClass) : m_dataDir(std::move(dataDir)) {
    if (!deviceClass.empty())
        m_name = deviceClass + ".ack";
    if (m_name.empty())
        return;
    // A claim left behind by an earlier run: its bytes may not have reached the analyser.
    const auto leftovers =
        files::listFiles(m_dataDir, [&](std::string_view name) { return text::iequals(name, m_name + ".sending"); });
    for (const auto& claimed : leftovers) {
        if (waiting())
            platform::removeFile(claimed); // a newer acknowledgement replaces it
        else
            platform::renameFile(claimed, m_dataDir / m_name);
    }
}

std::optional<std::filesystem::path> AckOutbox::waiting() const {
    if (m_name.empty())
        return std::nullopt;
    const auto files = files::listFiles(m_dataDir, [&](std::string_view name) { return text::iequals(name, m_name); });
    if (files.empty())
        return std::nullopt;
    return files.front();
}

std::filesystem::path AckOutbox::sendingPath(const std::filesystem::path& ack) const {
    return ack.parent_path() / (ack.filename().string() + ".sending");
}

std::optional<std::size_t> AckOutbox::deliver(const std::function<bool()>& canSend,
                                              const std::function<bool(std::string_view)>& send) {
    const auto ack = waiting();
    if (!ack || !canSend())
        return std::nullopt;
    const auto claimed = sendingPath(*ack);
    if (!platform::renameFile(*ack, claimed))
        return std::nullopt;
    const auto bytes = platform::readFile(claimed);
    if (!bytes) {
        platform::renameFile(claimed, *ack);
        return std::nullopt;
    }
    const std::string wire = ackWireBytes(*bytes);
    if (!send(wire)) {
        // Back for a later attempt, unless the converter has written a newer one meanwhile.
        if (waiting())
            platform::removeFile(claimed);
        else
            platform::renameFile(claimed, *ack);
        return std::nullopt;
    }
    platform::removeFile(claimed);
    return wire.size();
}

} // namespace ql::receiver
