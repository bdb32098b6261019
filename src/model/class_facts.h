#pragma once

// What the stages after the converter need to know about a device class. The registry holds them per class; the
// evaluation hands them to the writers and the reference ranges, so no stage compares class names of its own.

#include <cstdint>

namespace ql::model {

// How the status code of a result is put into words.
enum class StatusCodes : std::uint8_t {
    Standard,
    MicrosEmi, // the analyser's own letters, told apart by case
};

// How the flag of a result is put into words.
enum class FlagCodes : std::uint8_t {
    Standard,
    Urine,       // L/LL/H/HH as -/--/+/++
    UrineDetail, // the same plus the reliability and analysis flags W, > and A
};

struct ClassFacts {
    bool noClass = false;             // the placeholder "nil": no class chosen, processing pauses
    bool rangesWrittenWithTo = false; // reference ranges arrive as "3.5 to 5.0"
    bool rdwAsTest30 = false;         // the RDW comes as test 30, CV or SD as the packet says
    bool valueAsSentWithKestrel =
        false; // with the Kestrel option the result value is kept as sent, not cut to its number
    StatusCodes statusCodes = StatusCodes::Standard;
    FlagCodes flagCodes = FlagCodes::Standard;
};

} // namespace ql::model
