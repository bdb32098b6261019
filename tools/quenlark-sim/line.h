#pragma once

// The line to the receiver: a TCP connection or a serial device, read with time-outs. Plain POSIX, no toolkit.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qlsim {

using Clock = std::chrono::steady_clock;

// Writes what goes over the line to standard error ("> " sent, "< " received), control characters by name.
class Trace {
public:
    explicit Trace(bool on) : m_on(on) {}
    void sent(std::string_view bytes) const { show("> ", bytes); }
    void received(std::string_view bytes) const { show("< ", bytes); }

private:
    void show(const char* prefix, std::string_view bytes) const;
    bool m_on;
};

// Control characters by their names, the rest as is: "<STX>1H|...<ETX>4F<CR><LF>".
std::string visible(std::string_view bytes);

class Line {
public:
    virtual ~Line();
    // Opens the line when it is not open; false with the reason in `error`.
    virtual bool open(std::string& error) = 0;
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // A TCP connection: the receiver's plain TCP protocols take a closed connection as the end of a packet.
    virtual bool isTcp() const = 0;

    // Sends all bytes; false when the line failed (it is closed then).
    bool send(std::string_view bytes);
    // Bytes that arrive before `deadline`: what one read brings, empty at the deadline. A peer that closed the
    // connection closes the line and sets `closed`.
    std::string receive(Clock::time_point deadline, bool& closed);
    // Discards what already waits on the line (late or stray answers).
    void drain();

    void setTrace(const Trace* trace) { m_trace = trace; }

protected:
    int m_fd = -1;
    const Trace* m_trace = nullptr;
};

// HOST:PORT; connects with `connectTimeoutMs`.
std::unique_ptr<Line> tcpLine(const std::string& hostPort, int connectTimeoutMs);

// Serial settings as in word 1 of the port parameter line: baud rate, parity letter (n, e, o), data bits (7, 8),
// stop bits (1, 2) and handshake letter (x XON/XOFF, h RTS/CTS, n none), e.g. "9600,n,8,1,x".
struct SerialMode {
    int baud = 9600;
    char parity = 'n';
    int dataBits = 8;
    int stopBits = 1;
    char handshake = 'n';
};
std::optional<SerialMode> parseSerialMode(std::string_view text);

std::unique_ptr<Line> serialLine(const std::string& device, const SerialMode& mode);

} // namespace qlsim
