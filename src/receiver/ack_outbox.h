#pragma once

// Acknowledgement files on their way to the analyser. Some converters leave "<device class>.ack" in the data
// directory; the receiver sends its bytes to the analyser over the open connection and deletes the file once they
// are sent. While no connection can take them (no client connected, the serial line in the middle of a message)
// the file stays where it is and is sent later.
//
// To send, the file is first renamed to "<device class>.ack.sending", so that an acknowledgement the converter
// writes meanwhile is a new file and cannot be deleted unsent. A ".sending" file left behind by a receiver that
// ended between the rename and the delete is taken back at the next start (sent again rather than lost).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ql::receiver {

// The bytes that go on the line for the contents of an acknowledgement file. The file holds the acknowledgement
// text as one list line, so it ends with CR LF; after a complete HL7 lower-layer frame (ending FS CR) that line end
// is no part of the answer and is left off. Any other text goes as it stands.
std::string ackWireBytes(std::string_view fileBytes);

class AckOutbox {
public:
    // `deviceClass` without the "-N" suffix; an empty class has no acknowledgement file.
    AckOutbox(std::filesystem::path dataDir, std::string deviceClass);

    // The waiting acknowledgement file (name compared without regard to case), if any.
    std::optional<std::filesystem::path> waiting() const;

    // When a file waits and `canSend()` is true: hands the wire bytes to `send` and deletes the file when `send`
    // took them (true). When `send` fails the file is put back for a later attempt. Returns the number of bytes
    // sent, nullopt when nothing was sent.
    std::optional<std::size_t> deliver(const std::function<bool()>& canSend,
                                       const std::function<bool(std::string_view)>& send);

private:
    std::filesystem::path sendingPath(const std::filesystem::path& ack) const;

    std::filesystem::path m_dataDir;
    std::string m_name; // "<device class>.ack"
};

} // namespace ql::receiver
