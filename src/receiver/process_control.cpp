#include "receiver/process_control.h"

#include "base/text.h"
#include "platform/fs.h"
#include "receiver/pid_lock.h"
#include "receiver/receiver_contract.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace ql::receiver {

bool lockHeld(const std::filesystem::path& pidFile) {
    const int fd = ::open(pidFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = wholeFileWriteLock();
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    return asked && lock.l_type != F_UNLCK;
}

std::optional<pid_t> lockHolder(const std::filesystem::path& pidFile) {
    if (!lockHeld(pidFile))
        return std::nullopt;
    // The holder writes its process id right after taking the lock.
    const auto text = platform::readFile(pidFile);
    if (!text)
        return std::nullopt;
    const auto pid = text::parseInt(text::trim(*text));
    if (!pid || *pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(*pid);
}

bool isReceiverProcess(pid_t pid) {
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
    struct stat st {};
    return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

bool LinuxProcessControl::launch(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& workingDir) {
    reapChildren();
    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls are allowed.
    const std::string programPath = program.string();
    const std::string dir = workingDir.string();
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
        return false;

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0) {
        // The receiver must not inherit our signal setup (a blocked SIGTERM would make it unstoppable) nor our
        // descriptors (the single-instance lock would outlive us).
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
        // Own process group: a Ctrl+C meant for the main program reaches the receiver through its shutdown.
        ::setpgid(0, 0);
        int err = 0;
        if (::chdir(dir.c_str()) != 0)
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
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    m_children.push_back(pid);
    return true;
}

bool LinuxProcessControl::stopReceiver() {
    const auto pid = lockHolder(m_pidFile);
    if (!pid || !isReceiverProcess(*pid))
        return false;
    return ::kill(*pid, SIGTERM) == 0;
}

void LinuxProcessControl::reapChildren() {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; }),
                     m_children.end());
}

} // namespace ql::receiver
