#include "converters/device_date.h"

#include "converters/meters.h"
#include "converters/urine_common.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace ql::conv {
namespace {

// The rule sets the families pass: haematology takes the defaults; the slide reader's set is spelled out here as
// immuno_slides.cpp spells it.
constexpr DeviceDateRules kHaem{};
constexpr DeviceDateRules kUrine = urine::kDateRules;
constexpr DeviceDateRules kMeters = meters::kDateRules;
constexpr DeviceDateRules kSlides{
    .orderIgnoresCase = false, .blankOrderGivesNoDate = true, .signedParts = true, .zeroInAnyPartFails = true};

struct DateCase {
    std::string_view rulesName;
    DeviceDateRules rules;
    std::string_view p1, p2, p3, time, order;
    std::optional<std::string> expected;
};

const DateCase kCases[] = {
    // Every order, by every family's rules.
    {"haem", kHaem, "13", "05", "24", "10:11:12", "d/m/y", "20240513101112"},
    {"haem", kHaem, "05", "13", "24", "10:11:12", "m/d/y", "20240513101112"},
    {"haem", kHaem, "24", "05", "13", "10:11:12", "y/m/d", "20240513101112"},
    {"haem", kHaem, "24", "13", "05", "10:11:12", "y/d/m", "20240513101112"},
    {"haem", kHaem, "13", "24", "05", "10:11:12", "d/y/m", "20240513101112"},
    {"haem", kHaem, "05", "24", "13", "10:11:12", "m/y/d", "20240513101112"},
    {"urine", kUrine, "05", "13", "24", "10:11:12", "m/d/y", "20240513101112"},
    {"meters", kMeters, "24", "05", "13", "10:11:12", "y/m/d", "20240513101112"},
    {"slides", kSlides, "13", "24", "05", "10:11:12", "d/y/m", "20240513101112"},
    // Blanks around the order name do not count.
    {"haem", kHaem, "05", "13", "24", "10:11:12", " m/d/y ", "20240513101112"},
    // Letter case of the order name: haematology and meters ignore it, urine and slides do not know "M/D/Y" and
    // read day/month/year, where month 13 makes no date.
    {"haem", kHaem, "05", "13", "24", "10:11:12", "M/D/Y", "20240513101112"},
    {"meters", kMeters, "05", "13", "24", "10:11:12", "M/D/Y", "20240513101112"},
    {"urine", kUrine, "05", "13", "24", "10:11:12", "M/D/Y", std::nullopt},
    {"slides", kSlides, "05", "13", "24", "10:11:12", "M/D/Y", std::nullopt},
    // An unknown or blank order name: day/month/year, except for meters and slides, where blank gives no date.
    {"haem", kHaem, "13", "05", "24", "10:11:12", "x", "20240513101112"},
    {"haem", kHaem, "13", "05", "24", "10:11:12", "", "20240513101112"},
    {"urine", kUrine, "13", "05", "24", "10:11:12", "", "20240513101112"},
    {"meters", kMeters, "13", "05", "24", "10:11:12", "", std::nullopt},
    {"meters", kMeters, "13", "05", "24", "10:11:12", "  ", std::nullopt},
    {"slides", kSlides, "13", "05", "24", "10:11:12", "", std::nullopt},
    {"slides", kSlides, "13", "05", "24", "10:11:12", "x", "20240513101112"},
    // Years: two digits below 80 are 20yy, from 80 on 19yy; four digits below 1980 get 100 added.
    {"haem", kHaem, "13", "05", "79", "10:11:12", "d/m/y", "20790513101112"},
    {"haem", kHaem, "13", "05", "80", "10:11:12", "d/m/y", "19800513101112"},
    {"haem", kHaem, "13", "05", "2024", "10:11:12", "d/m/y", "20240513101112"},
    {"haem", kHaem, "13", "05", "1979", "10:11:12", "d/m/y", "20790513101112"},
    // Times: hh:mm gets :00; a missing or out-of-range time is 09:11:00.
    {"haem", kHaem, "13", "05", "24", "10:11", "d/m/y", "20240513101100"},
    {"haem", kHaem, "13", "05", "24", " 10:11:12 ", "d/m/y", "20240513101112"},
    {"haem", kHaem, "13", "05", "24", "", "d/m/y", "20240513091100"},
    {"haem", kHaem, "13", "05", "24", "25:00:00", "d/m/y", "20240513091100"},
    {"haem", kHaem, "13", "05", "24", "10:61:00", "d/m/y", "20240513091100"},
    {"haem", kHaem, "13", "05", "24", "ab:cd:ef", "d/m/y", "20240513091100"},
    {"meters", kMeters, "13", "05", "24", "x", "d/m/y", "20240513091100"},
    // Calendar: 29 February only in a leap year.
    {"haem", kHaem, "29", "02", "24", "10:11:12", "d/m/y", "20240229101112"},
    {"haem", kHaem, "29", "02", "23", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, "29", "02", "2000", "10:11:12", "d/m/y", "20000229101112"},
    {"haem", kHaem, "29", "02", "2100", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, "29", "02", "1900", "10:11:12", "d/m/y", "20000229101112"}, // 1900 is read as 2000
    {"urine", kUrine, "31", "04", "24", "10:11:12", "d/m/y", std::nullopt},
    {"slides", kSlides, "31", "02", "24", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, "13", "00", "24", "10:11:12", "d/m/y", std::nullopt},
    // Parts that are no number.
    {"haem", kHaem, "ab", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, "13", "", "24", "10:11:12", "d/m/y", std::nullopt},
    {"urine", kUrine, "13", "x", "24", "10:11:12", "d/m/y", std::nullopt},
    {"meters", kMeters, "13", "05", "", "10:11:12", "d/m/y", std::nullopt},
    {"slides", kSlides, "ab", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, " 13 ", "5", "24", "10:11:12", "d/m/y", "20240513101112"},
    // Digits only and at most six of them, except for slides, which read a sign and any length.
    {"haem", kHaem, "+13", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    {"meters", kMeters, "13", "05", "0000024", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, "13", "05", "000024", "10:11:12", "d/m/y", "20240513101112"},
    {"slides", kSlides, "+13", "05", "+24", "10:11:12", "d/m/y", "20240513101112"},
    {"slides", kSlides, "13", "05", "0000024", "10:11:12", "d/m/y", "20240513101112"},
    {"slides", kSlides, "-13", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    // Zero parts: a zero first part gives no date for all; a zero year (2000) only slides refuse.
    {"haem", kHaem, "00", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    {"urine", kUrine, "0", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    {"meters", kMeters, "00", "01", "15", "14:20", "d/m/y", std::nullopt},
    {"slides", kSlides, "00", "05", "24", "10:11:12", "d/m/y", std::nullopt},
    {"haem", kHaem, "13", "05", "00", "10:11:12", "d/m/y", "20000513101112"},
    {"urine", kUrine, "13", "05", "00", "10:11:12", "d/m/y", "20000513101112"},
    {"meters", kMeters, "13", "00", "05", "10:11:12", "d/y/m", "20000513101112"},
    {"slides", kSlides, "13", "05", "00", "10:11:12", "d/m/y", std::nullopt},
    {"slides", kSlides, "13", "00", "05", "10:11:12", "d/y/m", std::nullopt},
};

TEST(DeviceDate, TableOfRulesOnGoodAndBadInput) {
    for (const DateCase& c : kCases) {
        SCOPED_TRACE(std::string(c.rulesName) + " " + std::string(c.p1) + "|" + std::string(c.p2) + "|" +
                     std::string(c.p3) + " " + std::string(c.time) + " [" + std::string(c.order) + "]");
        EXPECT_EQ(deviceDate(c.p1, c.p2, c.p3, c.time, c.order, c.rules), c.expected);
        // The fallback form gives the same stamp, or the fallback where no date results.
        EXPECT_EQ(deviceDate(c.p1, c.p2, c.p3, c.time, c.order, "FALLBACK", c.rules), c.expected.value_or("FALLBACK"));
    }
}

// The family entry points pass their own rules.
TEST(DeviceDate, FamilyEntryPointsUseTheirRules) {
    EXPECT_EQ(urine::deviceDate("05", "13", "24", "10:11:12", "M/D/Y", "SENT"), "SENT");
    EXPECT_EQ(urine::deviceDate("05", "13", "24", "10:11:12", "m/d/y", "SENT"), "20240513101112");
    EXPECT_EQ(meters::deviceDate("M/D/Y", "05", "13", "24", "10:11:12"), "20240513101112");
    EXPECT_EQ(meters::deviceDate("", "13", "05", "24", "10:11:12"), std::nullopt);
}

} // namespace
} // namespace ql::conv
