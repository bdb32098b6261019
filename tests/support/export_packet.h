#pragma once

// A representative evaluated packet for the writer tests: the packet model and the result list in output form.

#include "base/codepage.h"
#include "converters/registry.h"
#include "export/export_input.h"
#include "model/packet_model.h"

#include <string>
#include <vector>

namespace ql::test {

inline eval::PacketModel samplePacketModel() {
    eval::PacketModel m;
    m.device1 = "K-1000";
    m.device2 = "SN4711";
    m.device3 = "";
    m.messageDate = "20240513";
    m.messageTimeHhnn = "1011";
    m.messageTimeHhnnss = "101112";
    m.determinationTime = "13.05.2024 10:11:12";
    m.sampleId = "12345";
    m.patientId = "P-77";
    m.name = "Muster";
    m.firstName = "Max";
    m.birthDate = "01.02.1980";
    m.sexSent = "M";
    m.sexCode = "1";
    m.sex = "M";
    m.operatorName = "Anna";
    m.resultTime = "20240513100500";
    m.resultDate = "13052024";
    m.resultTimeHhnn = "1005";
    m.resultTimeHhnnss = "100500";
    m.resultCount = 4;
    m.testCount = 4;
    return m;
}

inline std::vector<std::string> sampleResults() {
    return {
        "H|\\^&|||K-1000 SN4711|||||||||20240513101112|",
        "P|1||P-77||Muster^Max||19800201|M||||||||||||||||||",
        "O|1||12345||||||||||||Blut|",
        "R|1|WBC|007|10*3/uL|4.0;10.0|H||F||Anna|20240513100500|",
        "R|2|HGB|-05|g/dl|12;16|||R||Anna|20240513100500|",
        "R|3|NIT|neg|||||||Anna|20240513100500|",
        "R|4|PLT|250|10*3/\xB5L|150;400|L||||Anna|20240513100500|",
        "L|1|N",
    };
}

inline writer::PacketContext sampleContext() {
    writer::PacketContext c;
    c.deviceClass = "K-1000";
    c.facts = conv::classFacts("K-1000");
    c.deviceNumber = 1;
    c.baseName = "X0100A2F";
    c.now = DateTime{2024, 5, 13, 10, 15, 30};
    return c;
}

// Options as a fresh settings file gives them, with a few practice values.
inline writer::LdtOptions sampleOptions() {
    using namespace ql::literals;
    writer::LdtOptions o;
    o.header = {{"9212", "LDT1014.01"}, {"0201", "1234567"}, {"0203", "Praxis Dr. Ü"_cp},
                {"0212", "999999900"},  {"0211", "0"},       {"0205", "Hauptstr. 1"},
                {"0215", "12345"},      {"0216", "Berlin"},  {"8300", "Labor"},
                {"0101", "0"},          {"9106", "2"},       {"8312", ""}};
    o.labName = "Labor";
    o.street = "Hauptstr.";
    o.houseNumber = "1";
    o.postcode = "12345";
    o.city = "Berlin";
    o.bsnr = "Praxis Dr. Ü"_cp;
    o.lanr = "1234567";
    return o;
}

} // namespace ql::test
