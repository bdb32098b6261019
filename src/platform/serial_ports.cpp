#include "platform/serial_ports.h"

#include "app/text.h"

#include <string>
#include <sys/stat.h>

namespace ql::platform {

bool isNetworkProtocol(std::string_view protocol) {
    std::string p = text::upper(text::trim(protocol));
    return p.rfind("TCPIP", 0) == 0 || p == "SERVER" || p == "SERVERXL";
}

std::string serialDevicePath(int comNumber, std::string_view devicePath) {
    std::string path = text::trim(devicePath);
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
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace ql::platform
