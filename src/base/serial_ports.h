#pragma once

// Presence of a serial port: COM n is /dev/ttyS<n-1>, or the device path of the setting [settings] device1 when it
// is set; present means the node exists and is a character device. With a network protocol (TCPIP..., SERVER,
// SERVERXL) the port always counts as present.

#include <string>
#include <string_view>

namespace ql::ports {

bool isNetworkProtocol(std::string_view protocol);
// The device node of COM n: `devicePath` (trimmed) when set, else "/dev/ttyS<n-1>"; empty for n < 1 without a path.
std::string serialDevicePath(int comNumber, std::string_view devicePath);
bool serialPortPresent(int comNumber, std::string_view devicePath, std::string_view protocol);

} // namespace ql::ports
