/*
 * Checks the device class catalogue: unique list numbers and case-folded names, the numbered list
 * offered for selection, lookup by a stored class name, delimiter pre-normalisation, and
 * runEntry's handling of converters. The last tests wrap small local functions that throw or
 * return fixed output in a DeviceClass, so runEntry is tested apart from any real converter.
 */
#include "base/codepage.h"
#include "base/text.h"
#include "converters/prenormalise.h"
#include "converters/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace ql;
using namespace ql::conv;
using namespace ql::literals;

// Entries with listNo 0 or below stay out of the number check. Names are compared upper-cased, so
// "ABL" and "abl" in two entries count as a duplicate, and each name must be non-empty without
// surrounding blanks.
TEST(Catalogue, ListNumbersAndNamesAreUnique) {
    std::set<int> numbers;
    std::set<std::string> folded;
    for (const auto& entry : registry()) {
        SCOPED_TRACE(std::string(entry.names));
        if (entry.listNo > 0) {
            EXPECT_TRUE(numbers.insert(entry.listNo).second) << "list number " << entry.listNo << " twice";
        }
        for (auto name : classNamesOf(entry)) {
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(name, text::trim(name));
            EXPECT_TRUE(folded.insert(text::upper(name)).second) << "class " << name << " twice";
        }
    }
}

// 88 items carry numbers 1 to 89 with 40 left out, while deviceClassCount reports 89. Because of
// the gap, index 38 holds number 39 and index 39 holds 41.
TEST(Catalogue, ItemListRunsFrom1To89Without40AndItem11IsNil) {
    auto items = deviceClassItems();
    ASSERT_EQ(items.size(), 88u);
    EXPECT_EQ(deviceClassCount(), 89);
    int expectedNo = 1;
    for (const auto& [no, name] : items) {
        if (expectedNo == 40)
            ++expectedNo;
        EXPECT_EQ(no, expectedNo);
        ++expectedNo;
    }
    EXPECT_EQ(items.front(), (std::pair<int, std::string>{1, "ABL"}));
    EXPECT_EQ(items[10], (std::pair<int, std::string>{11, "nil"}));
    EXPECT_EQ(items[38], (std::pair<int, std::string>{39, "ABX-Pentra-400"}));
    EXPECT_EQ(items[39], (std::pair<int, std::string>{41, "Sysmex-KX-21N"}));
    EXPECT_EQ(items.back(), (std::pair<int, std::string>{89, "FREND"}));
}

// Lookup trims the name and ignores case, so " FREND " finds number 89. An unknown or empty name
// gives nullptr.
TEST(Catalogue, SelectionIgnoresCase) {
    struct Case {
        const char* stored;
        int listNo;
    };
    const Case cases[] = {{"k-1000", 8},       {"K-1000", 8},     {"abl-astm", 1}, {"ABL", 1},
                          {"sysmex-suit", 85}, {"cybow100+", 15}, {" FREND ", 89}, {"Mission-u500", 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const DeviceClass* entry = findByClass(c.stored);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->listNo, c.listNo);
    }
    EXPECT_EQ(findByClass("K-2000"), nullptr);
    EXPECT_EQ(findByClass(""), nullptr);
}

// The header "1H|!~$" declares "!", "~" and "$" in place of the standard backslash, "^" and "&".
// Every line gets them swapped back, while the field delimiter "|" stays.
TEST(Catalogue, AblPacketWithOtherDelimitersGetsStandardOnes) {
    ConvertInput in;
    in.deviceClass = "abl";
    // The literal is split so the "1" after \x02 is not read as part of the hex escape.
    Lines lines{"\x02"
                "1H|!~$|||ABL800^1~2|||||||P|1|20240513101112",
                "\x02"
                "2P|1||4711!4712||Muster~Max$x\x03",
                "3O|1||Sample #~auto\x04", "4R|1|~~~pH|7.40|||||F", "5L|1|N"};
    auto out = convertPacket(lines, in);
    EXPECT_EQ(out.exit, PacketExit::None);
    // The first line keeps its control characters; the others lose them.
    const Lines expected{"\x02"
                         "1H|\\^&|||ABL800^1^2|||||||P|1|20240513101112",
                         "2P|1||4711\\4712||Muster^Max&x", "3O|1||Sample #^auto", "4R|1|^^^pH|7.40|||||F", "5L|1|N"};
    EXPECT_EQ(out.lines, expected);
}

// A header whose delimiter slot begins with the field delimiter is left alone, and "H|!" with its
// single delimiter still has it mapped to a backslash.
TEST(Catalogue, PreNormalisationLeavesStandardDelimitersAndFieldDelimiterAlone) {
    Lines standard{"H|\\^&|||X", "R|1|^^^NA|140"};
    Lines copy = standard;
    preNormalise(copy);
    EXPECT_EQ(copy, standard);

    // A header cut short after "H|" must not turn every field delimiter into a backslash.
    Lines cut{"H||||X", "R|1|^^^NA|140"};
    copy = cut;
    preNormalise(copy);
    EXPECT_EQ(copy, cut);

    Lines shortHeader{"H|!"};
    preNormalise(shortHeader);
    EXPECT_EQ(shortHeader, Lines{"H|\\"});
}

// Classes without a conversion, and a name not in the catalogue, return the lines as given,
// control byte included, and mark no QC.
TEST(Catalogue, PassThroughClassesReachTheFirstPassUnchanged) {
    const Lines lines{"H|\\^&|||Suit", "P|1", "O|1||Sample #", "R|1|^^^HB|14", "\x02L|1|N"};
    for (const char* cls : {"Sysmex-Suit", "Finecare", "unknown-class"}) {
        SCOPED_TRACE(cls);
        ConvertInput in;
        in.deviceClass = cls;
        auto out = convertPacket(lines, in);
        EXPECT_EQ(out.exit, PacketExit::None);
        EXPECT_EQ(out.lines, lines);
        EXPECT_FALSE(out.qc.isQc);
    }
}

namespace {

ConvertResult throwsReason(Lines, const ConvertInput&) {
    throw ConvertError("Kein Ergebnis !");
}
ConvertResult throwsPlain(Lines, const ConvertInput&) {
    throw ConvertError();
}
// at(99) on a one-line input throws std::out_of_range, a standard exception other than
// ConvertError.
ConvertResult throwsOther(Lines lines, const ConvertInput&) {
    (void)lines.at(99);
    return {};
}
ConvertResult throwsNonStd(Lines, const ConvertInput&) {
    throw 42;
}
ConvertResult converts(Lines lines, const ConvertInput&) {
    ConvertResult r;
    r.lines = {"H|\\^&", lines.at(0)};
    r.raw1 = "raw";
    r.qc.isQc = true;
    return r;
}

} // namespace

// Every throw ends as PacketExit::Error. A ConvertError with text keeps that text as the reason; a
// plain ConvertError, a standard exception and a thrown int all get the code-page form of the
// default text.
TEST(Catalogue, BoundaryTurnsEveryThrowIntoAnErrorExitWithReason) {
    struct Case {
        ConvertFn fn;
        std::string reason;
    };
    const Case cases[] = {{&throwsReason, "Kein Ergebnis !"},
                          {&throwsPlain, "Datei hat ungültiges Format !"_cp},
                          {&throwsOther, "Datei hat ungültiges Format !"_cp},
                          {&throwsNonStd, "Datei hat ungültiges Format !"_cp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        DeviceClass entry{1, "X", c.fn};
        auto out = runEntry(&entry, {"a"}, ConvertInput{});
        EXPECT_EQ(out.exit, PacketExit::Error);
        EXPECT_EQ(out.reason, c.reason);
    }
}

// PreStep::Delimiters normalises the lines before the converter runs. converts echoes the first
// line it receives, and that line arrives already normalised; raw1 and the QC flag pass through
// runEntry.
TEST(Catalogue, ConverterOutputsComeBackWhole) {
    DeviceClass entry{1, "X", &converts, PreStep::Delimiters};
    auto out = runEntry(&entry,
                        {"H|!~$", "\x01"
                                  "line\x04 "},
                        ConvertInput{});
    EXPECT_EQ(out.exit, PacketExit::None);
    EXPECT_EQ(out.lines, (Lines{"H|\\^&", "H|\\^&"}));
    EXPECT_EQ(out.raw1, "raw");
    EXPECT_TRUE(out.qc.isQc);
}
