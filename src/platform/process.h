#pragma once

// Starting a helper program as a child process: always with an argument vector (never a shell), in a given working
// directory, waiting a bounded time through the Clock. Tests replace the runner with a fake.

#include "platform/clock.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::platform {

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
