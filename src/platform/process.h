#pragma once

// Starting a helper program as a child process: always with an argument vector (never a shell), in a given working
// directory, waiting a bounded time through the Clock. Tests replace the runner with a fake.

#include "platform/clock.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ql::platform {

using ProcessId = pid_t;

// What a started child keeps of this process.
enum class ChildState {
    Inherited, // signal mask and handlers, descriptors without close-on-exec, standard input, process group
    Fresh,     // default signal handling and an empty mask (a blocked SIGTERM would make it unstoppable), no
               // descriptor beyond 0..2 (a lock of ours must not outlive us), standard input from /dev/null, and a
               // process group of its own (a Ctrl+C meant for us reaches it only through our shutdown)
};

// Starts `program` (absolute path) with `args` after the program name: fork and execv, never a shell. The child
// changes to `workDir` first when it is not empty. Everything the child needs is prepared before the fork; the child
// makes only async-signal-safe calls and reports a failed change of directory or exec through a close-on-exec pipe.
// nullopt when the process could not be started (the failed child has been collected); otherwise the child's id,
// without waiting for it.
std::optional<ProcessId> startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      const std::filesystem::path& workDir, ChildState state = ChildState::Inherited);

// Whether the child `pid` of this process has ended; its exit status is collected then, so no zombie stays behind.
// Never waits. An id that is no child of ours counts as ended.
bool childEnded(ProcessId pid);

// Sends SIGTERM to `pid`; false when it could not be sent.
bool requestTermination(ProcessId pid);

// Whether `path` names an existing regular file that this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

ProcessId currentProcessId();

struct ProcessRequest {
    std::filesystem::path program; // absolute path of the executable
    std::vector<std::string> args; // arguments after the program name
    std::filesystem::path workDir; // working directory of the child
    std::chrono::milliseconds timeout{10000};
};

enum class ProcessOutcome {
    Exited,      // the child ended by itself; `exitCode` holds its status
    StartFailed, // the program could not be started
    TimedOut,    // the child did not end in time and was killed
    Crashed,     // the child ended by a signal
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::StartFailed;
    int exitCode = -1;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs the program and waits for it to end, at most `timeout` (measured with the clock's monotonic ticks).
    virtual ProcessResult run(const ProcessRequest& request, Clock& clock) = 0;
};

// fork + execv; polls for the child's end through `clock.wait` (10 ms each); kills it (SIGKILL) once the timeout has
// passed on the clock and in real time.
class PosixProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, Clock& clock) override;
};

} // namespace ql::platform
