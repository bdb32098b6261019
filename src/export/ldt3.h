#pragma once

// The LDT 3.0 writer: the packet in nested objects (FK 8002 ... FK 8003), closed by the FK 9300 SHA-1 checksum over the
// lines before it, which the caller obtains from the checksum tool (evaluation/ldt3_checksum.h).

#include "export/export_input.h"

#include <string>
#include <vector>

namespace ql::writer {

struct Ldt3Body {
    std::vector<std::string> lines; // every line up to the FK 8000 "8221" line, without line ends
    std::string fileName;           // "Z01" + base name + ".LDT"
    int testCount = 0;
    bool referenceValuesPresent = false;
    std::string generatedIdent;
    std::vector<std::string> notes;
};

// The file body up to and including FK 8000 "8221"; pure.
Ldt3Body writeLdt3Body(const eval::PacketModel& model, const std::vector<std::string>& results,
                       const LdtOptions& options, const PacketContext& ctx);

// The whole file: the body, FK 9300 with the checksum and FK 8001 "8221".
std::string finishLdt3(const Ldt3Body& body, const std::string& checksum, int charset);

} // namespace ql::writer
