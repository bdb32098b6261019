#pragma once

// Helpers for tests that run the real receiver or program as a process and talk to it on this machine only.

#include <functional>
#include <string>

namespace ql::test {

// Polls `condition` every 20 ms for up to `seconds`; true as soon as it holds.
bool eventually(const std::function<bool()>& condition, int seconds = 10);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeTcpPort();

// Connects to 127.0.0.1:`port`, sends `bytes` and closes; false when any step failed.
bool sendTcp(int port, const std::string& bytes);

} // namespace ql::test
