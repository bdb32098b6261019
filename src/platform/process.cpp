#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::platform {

namespace {

ProcessResult fromStatus(int status) {
    if (WIFEXITED(status))
        return {ProcessOutcome::Exited, WEXITSTATUS(status)};
    return {ProcessOutcome::Crashed, -1};
}

} // namespace

ProcessResult PosixProcessRunner::run(const ProcessRequest& request, Clock& clock) {
    // Everything the child needs is prepared before fork: only async-signal-safe calls happen in the child.
    std::string program = request.program.string();
    std::string workDir = request.workDir.string();
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // A pipe closed on exec tells the parent whether execv succeeded.
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return {};
    }
    if (pid == 0) {
        ::close(errPipe[0]);
        int err = 0;
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            err = errno;
        else {
            ::execv(program.c_str(), argv.data());
            err = errno;
        }
        ssize_t ignored = ::write(errPipe[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(errPipe[1]);
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(errPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    if (n > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {};
    }

    // The child runs in real time, so the time-out needs both the clock's ticks and real time to have passed: a
    // clock that only moves when waited on (tests) must not cut a running child short.
    const std::int64_t deadline = clock.tickMs() + request.timeout.count();
    const auto realDeadline = std::chrono::steady_clock::now() + request.timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return fromStatus(status);
        if (r < 0 && errno != EINTR)
            return {ProcessOutcome::Crashed, -1};
        if (clock.tickMs() >= deadline && std::chrono::steady_clock::now() >= realDeadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {ProcessOutcome::TimedOut, -1};
        }
        clock.wait(std::chrono::milliseconds(10));
        ::usleep(1000);
    }
}

} // namespace ql::platform
