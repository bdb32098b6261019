#pragma once

// Starting, finding and stopping the port receiver. The supervision talks to this interface only, so tests can run
// it with a fake launcher.

#include "platform/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::receiver {

class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Whether the receiver runs (its pid file is locked).
    virtual bool receiverPresent() = 0;
    // Whether `program` exists as an executable file.
    virtual bool programExists(const std::filesystem::path& program) = 0;
    // Starts `program` with `args` (after the program name) in `workingDir` without waiting for it. False when the
    // process could not be started.
    virtual bool launch(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& workingDir) = 0;
    // Asks the running receiver to quit (SIGTERM), after checking that the lock holder is our receiver. False when
    // no receiver runs or the holder is some other program.
    virtual bool stopReceiver() = 0;
};

// Whether some process holds the lock on `pidFile` (a missing file is not locked). The lock is only asked for, never
// taken.
bool lockHeld(const std::filesystem::path& pidFile);
// Process id written by the holder of the lock; nullopt when nobody holds it or the id is not (yet) there.
std::optional<platform::ProcessId> lockHolder(const std::filesystem::path& pidFile);

// Whether process `pid` runs the receiver program (its command name is "quencom1").
bool isReceiverProcess(platform::ProcessId pid);

class LinuxProcessControl : public ProcessControl {
public:
    explicit LinuxProcessControl(std::filesystem::path dataDir);

    bool receiverPresent() override;
    bool programExists(const std::filesystem::path& program) override;
    bool launch(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& workingDir) override;
    bool stopReceiver() override;

    // Collects the exit status of receivers started here that have ended, so no zombie stays behind.
    void reapChildren();

private:
    std::filesystem::path m_pidFile;
    std::vector<platform::ProcessId> m_children;
};

} // namespace ql::receiver
