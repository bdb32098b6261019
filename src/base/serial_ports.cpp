/*
 * Decides whether a configured COM port counts as present: a network protocol is always present,
 * otherwise the device node from serialDevicePath must exist and be a character device.
 */
#include "base/serial_ports.h"

#include "base/text.h"
#include "platform/fs.h"

#include <string>

namespace ql::ports {

bool isNetworkProtocol(std::string_view protocol) {
    std::string p = text::upper(text::trim(protocol));
    // A prefix test, so any trimmed, upper-cased text starting with TCPIP counts, e.g. " tcpip2";
    // SERVER and SERVERXL must match whole.
    return p.rfind("TCPIP", 0) == 0 || p == "SERVER" || p == "SERVERXL";
}

std::string serialDevicePath(int comNumber, std::string_view devicePath) {
    std::string path = text::trim(devicePath);
    // An explicit path wins over the number; COM 3 without one becomes /dev/ttyS2.
    if (path.empty() && comNumber >= 1)
        path = "/dev/ttyS" + std::to_string(comNumber - 1);
    return path;
}

bool serialPortPresent(int comNumber, std::string_view devicePath, std::string_view protocol) {
    if (isNetworkProtocol(protocol))
        return true;
    const std::string path = serialDevicePath(comNumber, devicePath);
    if (path.empty())
        return false;
    return platform::isCharacterDevice(path);
}

} // namespace ql::ports
