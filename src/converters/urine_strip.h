#pragma once

// Grade-code strip readers: "CYBOW100+", "CYBOW-R50" and "CYBOW-R50S". Each strip is one text record with fixed
// character positions and one code digit per strip pad; the digit picks a grade, value and unit from a per-pad
// table. Several strips may follow each other in one line; each becomes a patient record of its own.

#include "converters/converter.h"

#include <span>
#include <string_view>

namespace ql::conv::urine {

// One cell of a grade table. An empty cell past the end of a pad's levels gives an empty result.
struct Grade {
    std::string_view grade{};
    std::string_view value{};
    std::string_view unit{};
    bool borderline = false; // result status "G"
};

struct Pad {
    std::string_view test;
    std::size_t codePosition; // 1-based place of the pad's digit among the pad codes
    std::span<const Grade> levels;
};

// The tables of a reader: the ten pads of the standard strip and the two of the albumin strip.
struct GradeTables {
    std::span<const Pad> standard;
    std::span<const Pad> albumin;
};

extern const GradeTables kCybowConventional; // "CYBOW-R50"
extern const GradeTables kCybow100Conventional;
extern const GradeTables kR50sConventional;
extern const GradeTables kR50sSi; // test names get "-S"

// The grade of a pad code digit by a table: nullptr for a level the table does not know.
const Grade* gradeOf(const Pad& pad, int level);

// The albumin-to-creatinine ratio record value and grade for the conventional ALB (mg/L) and CRE (mg/dL) values.
struct Ratio {
    std::string value;
    std::string grade;
};
Ratio albuminRatio(std::string_view alb, std::string_view cre);

ConvertResult convertCybow100Plus(Lines lines, const ConvertInput& input);
ConvertResult convertCybowR50(Lines lines, const ConvertInput& input);
ConvertResult convertCybowR50S(Lines lines, const ConvertInput& input);

} // namespace ql::conv::urine
