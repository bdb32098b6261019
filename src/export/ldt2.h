#pragma once

// The LDT 2 writer: the packet as one LDT file of three records (header 8220, result record of the configured type,
// trailer 8221), each with its FK 8100 length, and the FK 9202 total.

#include "export/export_input.h"

#include <optional>
#include <string>
#include <vector>

namespace ql::writer {

struct LdtFile {
    std::string bytes;
    std::string fileName; // name inside the LDT directory
    int testCount = 0;    // the packet's test count after dropped tests
    bool referenceValuesPresent = false;
    std::string generatedIdent;     // the request ident made for this packet, when one was made
    std::vector<std::string> notes; // contents cut or split to fit the line length, for the log
    // Set when the writer knows that checkLdt2 finds nothing wrong with `bytes`, so they need not be read again;
    // otherwise (unusual settings or contents) the file is to be checked.
    bool consistent = false;
};

// Writes the LDT 2 file of a packet. `results` is the result list in output form.
LdtFile writeLdt2(const eval::PacketModel& model, const std::vector<std::string>& results, const LdtOptions& options,
                  const PacketContext& ctx);

// File name of the LDT 2 file: base name + ".LDT"; with the Kestrel option the first character of the base name,
// the first two characters of the customer number and characters 4 to 8 of the base name.
std::string ldt2FileName(const std::string& baseName, const LdtOptions& options);

// Checks a finished LDT 2 file: every line's length prefix matches, every record's FK 8100 value equals its bytes,
// the 8100 values sum up to the FK 9202 total and that total is the file's size. Returns the message shown when
// the check fails.
std::optional<std::string> checkLdt2(const std::string& bytes);

} // namespace ql::writer
