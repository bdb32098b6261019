/*
 * Checks the message table kMessages and its three accessors: each row needs its own non-empty
 * text, which msgUtf8 returns by id. msgText yields the stored Windows-1252 bytes, and msgFormat
 * fills the "{}" marks from an argument list in order, without re-reading inserted text.
 */
#include "base/messages.h"

#include <gtest/gtest.h>

#include <set>

using namespace ql;

namespace {

// Counts non-overlapping "{}" marks, resuming the search two bytes past each hit, so "{}{}" gives
// 2 and "{{}" gives 1.
std::size_t placeholders(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2))
        ++n;
    return n;
}

} // namespace

TEST(Messages, EveryRowHasItsOwnText) {
    std::set<std::string_view> texts;
    for (const MsgDef& def : kMessages) {
        SCOPED_TRACE(std::string(def.text));
        EXPECT_FALSE(def.text.empty());
        // insert() reports false for a text already seen, so two rows sharing one text fail here.
        EXPECT_TRUE(texts.insert(def.text).second);
        EXPECT_EQ(msgUtf8(def.id), def.text);
    }
}

TEST(Messages, TextsAreWindows1252Bytes) {
    EXPECT_EQ(msgText(Msg::InvalidReference), "Angabe Normwerte ung\xfcltig !");
    EXPECT_EQ(msgText(Msg::ProcessingActive), "Verarbeitung aktiv");
    EXPECT_EQ(msgText(Msg::CannotDelete), "Fehler !\r\nKann {}\r\nnicht l\xf6schen !");
}

TEST(Messages, FormatInsertsTheArgumentsAsTheyAre) {
    // The inserted path is bytes already: an umlaut in it is not converted again.
    EXPECT_EQ(msgFormat(Msg::MoveFailed, {"/d/X01\xe4.rd1", "/d/fehler"}),
              "Fehler !\r\nKann /d/X01\xe4.rd1\r\nnicht nach /d/fehler verschieben !");
    EXPECT_EQ(msgFormat(Msg::NoDeviceClass, {"1"}), "F\xfcr Port1 wurde keine Ger\xe4teklasse festgelegt !");
    // An argument that looks like a placeholder stays as it is.
    EXPECT_EQ(msgFormat(Msg::JobNotDone, {"{}"}), "Job Ausgabe {} wurde nicht erledigt !");
    // Missing arguments leave the mark.
    EXPECT_EQ(msgFormat(Msg::UnexpectedError, {}), "Unerwarteter Fehler: {}");
}

// These counts fix how many arguments a msgFormat call for each message needs to fill every mark.
TEST(Messages, PlaceholderCounts) {
    EXPECT_EQ(placeholders(msgUtf8(Msg::MoveFailed)), 2u);
    EXPECT_EQ(placeholders(msgUtf8(Msg::InvalidPacket)), 3u);
    EXPECT_EQ(placeholders(msgUtf8(Msg::NotTakenOver)), 2u);
    EXPECT_EQ(placeholders(msgUtf8(Msg::ProcessingActive)), 0u);
}
