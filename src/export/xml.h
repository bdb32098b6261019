#pragma once

// The XML writer of the customer variant Orvel: one small UTF-8 file per packet with the patient and one
// <Activity> element per test.

#include "export/export_input.h"

#include <string>
#include <vector>

namespace ql::writer {

struct XmlFile {
    std::string bytes;    // UTF-8, CR LF line ends, no byte order mark
    std::string fileName; // base name + ".XML"
    std::string generatedIdent;
    int testCount = 0; // the packet's test count without dropped tests
};

XmlFile writeXml(const eval::PacketModel& model, const std::vector<std::string>& results, const LdtOptions& options,
                 const PacketContext& ctx);

// "&", "<", ">", '"' and "'" as entities; control characters XML 1.0 does not allow (all below 0x20 but TAB, LF and
// CR) left out. Every Windows-1252 byte from 0x20 up is a character XML allows once converted to UTF-8.
std::string xmlEscape(std::string_view text);

// Flag element text: empty "N"; "+", "++", ">" "H"; "-", "--", "<" "L"; anything else "A".
std::string xmlFlag(std::string_view flag);

} // namespace ql::writer
