#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace ql::platform {

namespace {

ProcessResult fromStatus(int status) {
    if (WIFEXITED(status))
        return {ProcessOutcome::Exited, WEXITSTATUS(status)};
    return {ProcessOutcome::Crashed, -1};
}

// In the child, before the exec: only async-signal-safe calls.
void freshChildState(long maxFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &dfl, nullptr);
    }
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < maxFd; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
        ::dup2(devNull, 0);
        if (devNull != 0)
            ::close(devNull);
    }
    ::setpgid(0, 0);
}

} // namespace

std::optional<ProcessId> startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      const std::filesystem::path& workDir, ChildState state) {
    const std::string programPath = program.string();
    const std::string dir = workDir.string();
    std::vector<std::string> argStore;
    argStore.reserve(args.size() + 1);
    argStore.push_back(programPath);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    long maxFd = ::sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536)
        maxFd = 65536;

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(report[0]);
        if (state == ChildState::Fresh)
            freshChildState(maxFd);
        int err = 0;
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            err = errno;
        else {
            ::execv(programPath.c_str(), argv.data());
            err = errno;
        }
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int childErr = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    return pid;
}

bool childEnded(ProcessId pid) {
    return ::waitpid(pid, nullptr, WNOHANG) != 0;
}

bool requestTermination(ProcessId pid) {
    return ::kill(pid, SIGTERM) == 0;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

ProcessId currentProcessId() {
    return ::getpid();
}

ProcessResult PosixProcessRunner::run(const ProcessRequest& request, Clock& clock) {
    const auto started = startProcess(request.program, request.args, request.workDir);
    if (!started)
        return {};
    const pid_t pid = *started;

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
