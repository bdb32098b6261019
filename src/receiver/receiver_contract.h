#pragma once

// What the main program and the port receiver `quencom1` agree on: file names in the data directory, the event
// numbers and their line on the event socket, and the receiver's argument vector. Both programs use this header,
// so the two sides cannot drift apart.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::receiver {

// Executable name of the receiver, found in the directory of the main program.
inline constexpr const char* kReceiverProgram = "quencom1";
// The receiver holds an exclusive record lock on this file in the data directory for as long as it runs; the file
// holds its process id as text. Present means "the lock is held".
inline constexpr const char* kPidFileName = "quencom1.pid";
// Datagram socket of the main program in the data directory; the receiver sends one line "port event" per event.
inline constexpr const char* kEventSocketName = "quenlark.evt";
// Text of the kill job written at shutdown.
inline constexpr const char* kShutdownJobText = "wm_quit";

// Receiver events (the counters and the lamp of the main window follow them).
enum Event : int {
    EventReady = 1,         // waiting for data
    EventReceiving = 2,     // characters arrive
    EventPacket = 3,        // a data packet is being received / a client connected
    EventError = 4,         // reading the port failed
    EventOk = 5,            // a packet was received and handed over
    EventStop = 6,          // stopped on the master's command
    EventRestarted = 7,     // a data start mark came while a packet was being received
    EventTimeout = 8,       // time-out after a packet or a test had started
    EventInitError = 9,     // the port could not be opened; the receiver retries in about 2 s
    EventCannotSend = 10,   // the port cannot send
    EventStopReceiver = 11, // the receiver asks to be stopped
    EventStartTimeout = 12,
};
inline constexpr int kFirstEvent = 1;
inline constexpr int kLastEvent = 12;

struct EventMessage {
    int port = 0;
    int event = 0;
};

// "port event" and a line feed.
std::string formatEventLine(int port, int event);
// Reads "port event" (surrounding blanks and a line end allowed); nullopt for anything else.
std::optional<EventMessage> parseEventLine(std::string_view line);

// "kill" + port + ".job"
std::string killJobName(int port);

// The receiver's arguments after the program name:
//   word1 word2 protocol totalTimeout foregroundHandle eventSocketPath port deviceClass-N charTime
struct ReceiverArguments {
    std::string word1;    // serial settings, "Port:<n>" or path + pattern of the input files
    std::string word2;    // "10"
    std::string protocol; // exchange protocol
    std::string totalTimeout;
    std::string foreground; // "0" on this platform
    std::filesystem::path eventSocket;
    std::string port;
    std::string deviceClass; // with the "-N" suffix as passed
    std::string charTime;
};

// Builds the argument vector from the parameter line (words 1 to 4 and 5), the event socket path, the port number
// and the device class; the device class gets the suffix "-N".
std::vector<std::string> buildReceiverArguments(std::string_view parameterLine,
                                                const std::filesystem::path& eventSocket, int port,
                                                std::string_view deviceClass);

// Reads the nine arguments; nullopt when the count is wrong.
std::optional<ReceiverArguments> parseReceiverArguments(const std::vector<std::string>& args);

// The device class without the "-N" suffix the main program adds.
std::string stripDeviceClassSuffix(std::string_view deviceClass);

} // namespace ql::receiver
