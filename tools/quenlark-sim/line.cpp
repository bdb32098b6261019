#include "line.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netdb.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace qlsim {

namespace {

const char* controlName(unsigned char c) {
    static constexpr std::array<const char*, 32> kNames = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    return c < kNames.size() ? kNames[c] : nullptr;
}

std::string errnoText() {
    return std::strerror(errno);
}

} // namespace

std::string visible(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (const char* name = controlName(c))
            out += std::string("<") + name + ">";
        else if (c == 0x7f)
            out += "<DEL>";
        else
            out += static_cast<char>(c);
    }
    return out;
}

void Trace::show(const char* prefix, std::string_view bytes) const {
    if (m_on && !bytes.empty())
        std::cerr << prefix << visible(bytes) << '\n';
}

Line::~Line() {
    close();
}

void Line::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool Line::send(std::string_view bytes) {
    if (m_fd < 0)
        return false;
    if (m_trace)
        m_trace->sent(bytes);
    while (!bytes.empty()) {
        const ssize_t n = isTcp() ? ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                  : ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string Line::receive(Clock::time_point deadline, bool& closed) {
    closed = false;
    while (m_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            close();
            closed = true;
            return {};
        }
        if (ready <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // A serial device does not end; a TCP peer that closed does.
            close();
            closed = true;
            return {};
        }
        std::string got(buf, static_cast<std::size_t>(n));
        if (m_trace)
            m_trace->received(got);
        return got;
    }
    closed = true;
    return {};
}

void Line::drain() {
    while (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            close();
            return;
        }
        if (m_trace)
            m_trace->received(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

namespace {

class TcpLine : public Line {
public:
    TcpLine(std::string host, std::string port, int timeoutMs)
        : m_host(std::move(host)), m_port(std::move(port)), m_timeoutMs(timeoutMs) {}
    bool isTcp() const override { return true; }

    bool open(std::string& error) override {
        if (m_fd >= 0)
            return true;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (const int rc = ::getaddrinfo(m_host.c_str(), m_port.c_str(), &hints, &found); rc != 0) {
            error = m_host + ": " + ::gai_strerror(rc);
            return false;
        }
        error = "cannot connect to " + m_host + ":" + m_port;
        for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (connectWithin(fd, a)) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                m_fd = fd;
            } else {
                error += ": " + errnoText();
                ::close(fd);
            }
        }
        ::freeaddrinfo(found);
        return m_fd >= 0;
    }

private:
    bool connectWithin(int fd, const addrinfo* a) const {
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            return true;
        if (errno != EINPROGRESS)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, m_timeoutMs) <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        errno = soError;
        return soError == 0;
    }

    std::string m_host;
    std::string m_port;
    int m_timeoutMs;
};

speed_t speedFor(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B0;
    }
}

class SerialLine : public Line {
public:
    SerialLine(std::string device, SerialMode mode) : m_device(std::move(device)), m_mode(mode) {}
    bool isTcp() const override { return false; }

    bool open(std::string& error) override {
        if (m_fd >= 0)
            return true;
        const int fd = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = m_device + ": " + errnoText();
            return false;
        }
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            error = m_device + ": not a serial line: " + errnoText();
            ::close(fd);
            return false;
        }
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speedFor(m_mode.baud));
        ::cfsetospeed(&t, speedFor(m_mode.baud));
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= CLOCAL | CREAD | (m_mode.dataBits == 7 ? CS7 : CS8);
        if (m_mode.parity != 'n')
            t.c_cflag |= PARENB | (m_mode.parity == 'o' ? PARODD : 0);
        if (m_mode.stopBits == 2)
            t.c_cflag |= CSTOPB;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        if (m_mode.handshake == 'x')
            t.c_iflag |= IXON | IXOFF;
        else if (m_mode.handshake == 'h')
            t.c_cflag |= CRTSCTS;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            error = m_device + ": cannot set " + std::to_string(m_mode.baud) + " baud: " + errnoText();
            ::close(fd);
            return false;
        }
        ::tcflush(fd, TCIOFLUSH);
        m_fd = fd;
        return true;
    }

private:
    std::string m_device;
    SerialMode m_mode;
};

} // namespace

std::unique_ptr<Line> tcpLine(const std::string& hostPort, int connectTimeoutMs) {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size())
        return nullptr;
    std::string host = hostPort.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::make_unique<TcpLine>(host, hostPort.substr(colon + 1), connectTimeoutMs);
}

std::optional<SerialMode> parseSerialMode(std::string_view text) {
    std::vector<std::string> parts;
    std::stringstream in{std::string(text)};
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    if (parts.empty() || parts.size() > 5)
        return std::nullopt;
    SerialMode mode;
    try {
        std::size_t used = 0;
        mode.baud = std::stoi(parts[0], &used);
        if (used != parts[0].size() || speedFor(mode.baud) == B0)
            return std::nullopt;
        if (parts.size() > 1) {
            if (parts[1].size() != 1 ||
                std::string("neo").find(static_cast<char>(std::tolower(parts[1][0]))) == std::string::npos)
                return std::nullopt;
            mode.parity = static_cast<char>(std::tolower(parts[1][0]));
        }
        if (parts.size() > 2) {
            if (parts[2] != "7" && parts[2] != "8")
                return std::nullopt;
            mode.dataBits = parts[2][0] - '0';
        }
        if (parts.size() > 3) {
            if (parts[3] != "1" && parts[3] != "2")
                return std::nullopt;
            mode.stopBits = parts[3][0] - '0';
        }
        if (parts.size() > 4) {
            if (parts[4].size() != 1 ||
                std::string("xhn").find(static_cast<char>(std::tolower(parts[4][0]))) == std::string::npos)
                return std::nullopt;
            mode.handshake = static_cast<char>(std::tolower(parts[4][0]));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return mode;
}

std::unique_ptr<Line> serialLine(const std::string& device, const SerialMode& mode) {
    return std::make_unique<SerialLine>(device, mode);
}

} // namespace qlsim
