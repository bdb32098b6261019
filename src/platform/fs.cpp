#include "platform/fs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace ql::platform {

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string randomSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000u) + "_" + std::to_string(counter++);
}

} // namespace

bool writeFileAtomic(const fs::path& target, std::string_view bytes) {
    fs::path tmp = target;
    tmp += "." + randomSuffix() + ".part";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool writeFileAtomicUnsynced(const fs::path& target, std::string_view bytes) {
    fs::path tmp = target;
    tmp += "." + randomSuffix() + ".part";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

bool appendFile(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool isCharacterDevice(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::vector<fs::path> regularFiles(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return {};
    for (const auto& entry : it) {
        std::error_code fec;
        if (entry.is_regular_file(fec))
            found.push_back(entry.path());
    }
    return found;
}

bool moveFileInto(const fs::path& from, const fs::path& toDir) {
    std::error_code ec;
    fs::path target = toDir / from.filename();
    fs::rename(from, target, ec);
    if (!ec)
        return true;
    // Different file system: copy under a temporary name, rename, then delete the source.
    auto bytes = readFile(from);
    if (!bytes || !writeFileAtomic(target, *bytes))
        return false;
    return fs::remove(from, ec);
}

bool removeFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return !ec && !fs::exists(path, ec);
}

bool renameFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool makeDirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

std::optional<fs::file_time_type> modificationTime(const fs::path& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return t;
}

std::optional<std::int64_t> modificationTimeSeconds(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
    return s;
}

} // namespace

std::optional<FileStamp> fileStamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<StampedFile> readFileStamped(const fs::path& path) {
    // The time is taken before the file is looked at: a change after that gets a later status change time.
    struct timespec now {};
    const bool haveNow = ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<StampedFile> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        StampedFile file;
        file.stamp = stampOf(st);
        const std::int64_t changed = file.stamp.changedNs;
        if (haveNow)
            file.settled = changed % kNsPerSecond == 0 ? nanoseconds(now) - changed >= 2 * kNsPerSecond
                                                       : changed < nanoseconds(now);
        file.bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        bool ok = true;
        for (;;) {
            if (got == file.bytes.size())
                file.bytes.resize(got + 4096);
            ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        file.bytes.resize(got);
        if (ok)
            out = std::move(file);
    }
    ::close(fd);
    return out;
}

std::optional<std::uint64_t> freeSpace(const fs::path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

fs::path executablePath() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe;
}

std::string withSlash(std::string_view dir) {
    std::string out(dir);
    if (out.empty() || (out.back() != '/' && out.back() != '\\'))
        out += '/';
    return out;
}

} // namespace ql::platform
