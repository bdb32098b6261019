#include "receiver/receiver_contract.h"

#include "base/text.h"

namespace ql::receiver {

std::string formatEventLine(int port, int event) {
    return std::to_string(port) + " " + std::to_string(event) + "\n";
}

std::optional<EventMessage> parseEventLine(std::string_view line) {
    const std::string trimmed = text::trim(line);
    if (text::wordCount(trimmed) != 2)
        return std::nullopt;
    const auto port = text::parseInt(text::word(trimmed, 1));
    const auto event = text::parseInt(text::word(trimmed, 2));
    if (!port || !event || *port < 0 || *port > 99 || *event < -1000000 || *event > 1000000)
        return std::nullopt;
    return EventMessage{static_cast<int>(*port), static_cast<int>(*event)};
}

std::string killJobName(int port) {
    return "kill" + std::to_string(port) + ".job";
}

std::vector<std::string> buildReceiverArguments(std::string_view parameterLine,
                                                const std::filesystem::path& eventSocket, int port,
                                                std::string_view deviceClass) {
    return {text::word(parameterLine, 1),
            text::word(parameterLine, 2),
            text::word(parameterLine, 3),
            text::word(parameterLine, 4),
            "0",
            eventSocket.string(),
            std::to_string(port),
            std::string(deviceClass) + "-N",
            text::word(parameterLine, 5)};
}

std::optional<ReceiverArguments> parseReceiverArguments(const std::vector<std::string>& args) {
    if (args.size() != 9)
        return std::nullopt;
    ReceiverArguments out;
    out.word1 = args[0];
    out.word2 = args[1];
    out.protocol = args[2];
    out.totalTimeout = args[3];
    out.foreground = args[4];
    out.eventSocket = args[5];
    out.port = args[6];
    out.deviceClass = args[7];
    out.charTime = args[8];
    return out;
}

std::string stripDeviceClassSuffix(std::string_view deviceClass) {
    if (deviceClass.size() >= 2 && deviceClass.substr(deviceClass.size() - 2) == "-N")
        deviceClass.remove_suffix(2);
    return std::string(deviceClass);
}

} // namespace ql::receiver
