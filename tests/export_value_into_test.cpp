/*
 * Checks that each Into form of the value tidiers, which writes into a caller's string, leaves
 * exactly what the matching returning form gives. The inputs are run against the status and flag
 * code tables of four device classes. numericPrefix is also compared with its view form on the
 * same inputs, and three fixed cases then pin concrete outputs.
 */
#include "export/value_tidy.h"

#include "converters/registry.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::writer;

// The "Into" forms overwrite whatever the string held before with what the returning forms give.
TEST(ExportValueInto, OverwriteAStringThatHeldAnotherValue) {
    // The starting text is longer than any expected output, so any old characters left behind by
    // an Into form would show up as a mismatch.
    const std::string before = "a value held before, longer than the short string room";
    const std::vector<const char*> classes = {"K-1000", "Micros-Emi", "Sysmex-UWAM-DU10", "Sysmex-UWAM-UF5000"};
    const std::vector<std::string_view> inputs = {"",   "x",     "R",     "F",  "q",    "c",          "O",   "<",
                                                  ">",  "hh",    "lL",    "o",  "a",    "w",          "n",   "*",
                                                  "uL", "\xB5L", "mg/dl", "ul", "\xE4", "10*3/uL uL", " 5* "};
    for (const char* cls : classes) {
        const model::ClassFacts facts = conv::classFacts(cls);
        for (std::string_view in : inputs) {
            SCOPED_TRACE(std::string(cls) + " [" + std::string(in) + "]");
            std::string out = before;
            statusTextInto(out, in, facts.statusCodes);
            EXPECT_EQ(statusText(in, facts.statusCodes), out);
            out = before;
            mapFlagInto(out, in, facts.flagCodes);
            EXPECT_EQ(mapFlag(in, facts.flagCodes), out);
            out = before;
            ldtUnitInto(out, in);
            EXPECT_EQ(ldtUnit(in), out);
            EXPECT_EQ(numericPrefix(in), numericPrefixView(in));
        }
    }
    std::string out = before;
    mapFlagInto(out, "o", conv::classFacts("K-1000").flagCodes);
    EXPECT_EQ("abnormal (O)", out);
    out = before;
    statusTextInto(out, "r", conv::classFacts("K-1000").statusCodes);
    EXPECT_EQ("Z\xE4hlfehler", out);
    out = before;
    ldtUnitInto(out, "10*3/uL");
    EXPECT_EQ("10*3/\xE6L", out);
}
