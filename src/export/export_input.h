#pragma once

// What the LDT, XML and collective writers read besides the packet model and the result list: the settings values
// (read once per packet from "Quenlark.ini") and the facts of the packet's surroundings. Writers are pure functions
// of these, so tests build them directly.

#include "base/settings.h"
#include "model/class_facts.h"
#include "model/packet_model.h"
#include "platform/clock.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ql::writer {

struct LdtOptions {
    int charset = 2;                                         // [8220] 9106
    std::vector<std::pair<std::string, std::string>> header; // [8220] FK -> value, in header order
    std::string recordType = "8204";                         // [8220] SatzartLDT
    bool fk8405 = true, fk8311 = true, fk8310 = true;        // [8220] 8405, 8311, 8310
    bool p4gleichO4 = true;                                  // [8220] P4gleichO4
    std::string customerNumber;                              // [8220] Kundennummer
    // LDT 3.0 header values ([8220] 8300, 0205, 0215, 0216, 0203, 0201, 3109)
    std::string labName, street, postcode, city, bsnr, lanr, houseNumber;
    bool r8411 = true, r8480 = true, r8490 = true, r8490a = true, r8420a8480 = true; // [8204]
    bool treshold = false;                                                           // [geraet]
    bool ldtAd = false, dateTime8311 = false, autonr = false, beides = false, lz = false;
    bool leer8420 = false, ohne842021 = false, leereSaetzeLoeschen = false, kom13 = false;
    bool norm1 = false;
    bool kPatient = false, pPatient = false, bgFall = false;
    bool kestrel = false;
    bool pidKontrolle = false; // [bdt] PIDKontrolle
    bool ldt3 = false;         // [settings] LDT3_0
};

LdtOptions readLdtOptions(const Settings& settings);

// Lower and upper reference bound chosen from a reference specification (field 6) for this packet's patient.
using BoundSelector = std::function<std::pair<std::string, std::string>(const std::string& spec)>;

// Two bounds as the reference text's first two words; used when no selection by age and sex is wired.
std::pair<std::string, std::string> plainBounds(const std::string& spec);

struct PacketContext {
    std::string deviceClass; // [geraet] com1
    model::ClassFacts facts; // what the registry knows of the class
    int deviceNumber = 1;    // [geraet] GN1
    std::string baseName;    // "X01" + five hexadecimal digits
    DateTime now;            // local time of writing
    bool handover = false;
    std::string practicePatientNumber; // handover patient file
    // The patient id the analyser sent (field 4 of the P record). The packet model's patient id cannot serve for the
    // patient id check: in handover mode with BDT output the interpretation replaces it by the practice number.
    std::string packetPatientId;
    // Handover: the address of the patient file, split as the handover start reads it.
    std::string patientStreet, patientHouseNumber, patientPostcode, patientCity;
    std::array<std::string, 9> deviceNotes;
    BoundSelector selectBounds = plainBounds;
};

// The generated request ident: whole days since 1 January 1980 x 65536 + elapsed fraction of the day x 65536 (to
// the nearest integer), lower-case hexadecimal, right-aligned in eight characters.
std::string generatedIdent(const DateTime& now);

} // namespace ql::writer
