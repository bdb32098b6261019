#pragma once

// Reference bounds by age and sex. The test list's reference text holds one pair (lower, upper) or five pairs in
// the order child (or general), woman, man, senior woman, senior man; the LDT, BDT/GDT and XML writers pick the
// pair for the patient with this one function.

#include "model/class_facts.h"
#include "platform/clock.h"

#include <string>
#include <string_view>

namespace ql {
class Settings;
}

namespace ql::eval {

enum class Bound { Lower, Upper };

struct ReferenceOptions {
    bool byAgeAndSex = false;         // [settings] normdiff1
    int childAge = 16;                // [settings] kindbis: a child is younger than this
    int seniorWomanAge = 50;          // [settings] rentnerinab
    int seniorManAge = 50;            // [settings] rentnerab
    bool rangesWrittenWithTo = false; // the class writes its ranges as "3.5 to 5.0"
};

// The options as the settings hold them now, for the port's device class.
ReferenceOptions referenceOptions(const Settings& settings, const model::ClassFacts& facts);

// Completed years on `today` for a birth date ddmmyyyy ("dd.mm.yyyy" is read too); -1 when it is not a valid date.
int ageInYears(std::string_view birthDate, const DateTime& today);

struct ReferenceBounds {
    std::string lower; // a number, or the word "ab" / "bis"
    std::string upper;
};

// Both bounds of the pair that applies to the patient. `sexCode` is "0" (unknown), "1" (man) or "2" (woman).
// A range text of fewer than two words gives empty bounds.
ReferenceBounds selectReferenceBounds(std::string_view rangeText, std::string_view birthDate, std::string_view sexCode,
                                      const ReferenceOptions& options, const DateTime& today);

// One bound of that pair.
std::string selectReferenceBound(std::string_view rangeText, Bound which, std::string_view birthDate,
                                 std::string_view sexCode, const ReferenceOptions& options, const DateTime& today);

} // namespace ql::eval
