#pragma once

// The packet model: header, patient, order and result values of the current packet, read by every writer and the
// placeholders. Refilled for every packet by the interpretation.

#include "model/qc_data.h"

#include <array>
#include <string>

namespace ql::eval {

struct PacketModel {
    // Header
    std::string device1;           // header field 5, component 1
    std::string device2;           // component 2
    std::string device3;           // components 3.., "^" replaced by "-"
    std::string messageDate;       // yyyymmdd (ddmmyyyy with [settings] LDT_aD)
    std::string messageTimeHhnn;   // header field 14, characters 9..12
    std::string messageTimeHhnnss; // characters 9..14
    std::string determinationTime; // "dd.mm.yyyy hh:mm:ss"

    // Order
    std::string sampleId;      // order field 4 up to the first "^"; "QC" for an unnamed QC sample
    std::string sampleIdPart2; // after the first "^", first word
    std::string collectionTime;
    std::array<std::string, 4> specimen;
    std::array<std::string, 3> orderComments;

    // Patient
    std::string patientId;
    std::string name;
    std::string firstName;
    std::string furtherName;
    std::string birthDate; // "dd.mm.yyyy" or empty; in handover mode with BDT output "ddmmyyyy" after the output form
    std::string sexSent;   // as sent, upper case
    std::string sexCode;   // "0", "1", "2"
    std::string sex;       // "M", "W", "U"

    // Results
    std::string operatorName;
    std::string resultTime; // yyyymmddhhnnss
    std::string resultDate; // ddmmyyyy
    std::string resultTimeHhnn;
    std::string resultTimeHhnnss;
    std::string terminationCode;

    model::QcData qc;
    int resultCount = 0; // result records counted by the interpretation
    int testCount = 0;   // result records sent out (set by the filter)
    bool textLines = false;
    bool referenceValuesPresent = false;
    // Request identifier generated once per packet (see the LDT writers); empty until made.
    std::string requestIdent;

    int firstOrderPosition = 0; // 0-based position of the first order record + 1
    int lastRecordPosition = 0; // 0-based position of the record right before the terminator
};

} // namespace ql::eval
