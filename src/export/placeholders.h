#pragma once

// Placeholders of the BDT pre-text and post-text ([settings] vortext, nachtext): "{BDatum}", "{PName}", ... are
// replaced by the current packet's values before every BDT/GDT output.

#include "model/packet_model.h"
#include "platform/clock.h"

#include <string>
#include <string_view>

namespace ql::bdt {

struct PlaceholderValues {
    const eval::PacketModel& model;
    DateTime now;                      // "{Datum}", "{Zeit}"
    bool handover = false;             // handover mode with the practice software
    std::string practicePatientNumber; // "{PNummer}" in handover mode
    std::string packetPatientId;       // "{PATID}" in handover mode: the patient id the analyser sent
};

// Trims the text and replaces, without regard to case, the first occurrence of each placeholder in a fixed order;
// "{ENTER}" is replaced up to three times by a CR. A text without any placeholder comes back trimmed.
std::string expandPlaceholders(std::string_view text, const PlaceholderValues& values);

} // namespace ql::bdt
