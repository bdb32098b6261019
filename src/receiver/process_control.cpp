#include "receiver/process_control.h"

#include "base/text.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "receiver/receiver_contract.h"

#include <algorithm>

namespace ql::receiver {

bool lockHeld(const std::filesystem::path& pidFile) {
    return platform::recordLockHeldElsewhere(pidFile);
}

std::optional<platform::ProcessId> lockHolder(const std::filesystem::path& pidFile) {
    if (!lockHeld(pidFile))
        return std::nullopt;
    // The holder writes its process id right after taking the lock.
    const auto text = platform::readFile(pidFile);
    if (!text)
        return std::nullopt;
    const auto pid = text::parseInt(text::trim(*text));
    if (!pid || *pid <= 0)
        return std::nullopt;
    return static_cast<platform::ProcessId>(*pid);
}

bool isReceiverProcess(platform::ProcessId pid) {
    const auto comm = platform::readFile("/proc/" + std::to_string(pid) + "/comm");
    return comm && text::trim(*comm) == kReceiverProgram;
}

LinuxProcessControl::LinuxProcessControl(std::filesystem::path dataDir)
    : m_pidFile(std::move(dataDir) / kPidFileName) {}

bool LinuxProcessControl::receiverPresent() {
    reapChildren();
    return lockHeld(m_pidFile);
}

bool LinuxProcessControl::programExists(const std::filesystem::path& program) {
    return platform::isExecutableFile(program);
}

bool LinuxProcessControl::launch(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& workingDir) {
    reapChildren();
    // The receiver always starts in a directory; an empty one is a start that fails.
    if (workingDir.empty())
        return false;
    const auto pid = platform::startProcess(program, args, workingDir, platform::ChildState::Fresh);
    if (!pid)
        return false;
    m_children.push_back(*pid);
    return true;
}

bool LinuxProcessControl::stopReceiver() {
    const auto pid = lockHolder(m_pidFile);
    if (!pid || !isReceiverProcess(*pid))
        return false;
    return platform::requestTermination(*pid);
}

void LinuxProcessControl::reapChildren() {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [](platform::ProcessId child) { return platform::childEnded(child); }),
                     m_children.end());
}

} // namespace ql::receiver
