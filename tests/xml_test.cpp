#include "export/xml.h"

#include "base/codepage.h"
#include "support/bytes.h"
#include "support/export_packet.h"

#include <expat.h>
#include <gtest/gtest.h>

using namespace ql;
using namespace ql::writer;
using namespace ql::literals;

namespace {

struct Element {
    std::string name;
    std::string text;
    int depth = 0;
};

struct ParseState {
    std::vector<Element> elements;
    std::vector<std::size_t> open;
};

// Parses with expat; returns the elements in document order with their text (UTF-8), or fails the test.
std::vector<Element> parse(const std::string& bytes) {
    ParseState st;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &st);
    XML_SetElementHandler(
        p,
        [](void* ud, const XML_Char* name, const XML_Char**) {
            auto* s = static_cast<ParseState*>(ud);
            s->elements.push_back({name, "", static_cast<int>(s->open.size())});
            s->open.push_back(s->elements.size() - 1);
        },
        [](void* ud, const XML_Char*) { static_cast<ParseState*>(ud)->open.pop_back(); });
    XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
        auto* st = static_cast<ParseState*>(ud);
        if (!st->open.empty())
            st->elements[st->open.back()].text.append(s, static_cast<std::size_t>(len));
    });
    const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(p)) << " at line " << XML_GetCurrentLineNumber(p);
    XML_ParserFree(p);
    return st.elements;
}

std::string textOf(const std::vector<Element>& els, const std::string& name, std::size_t nth = 0) {
    for (const auto& e : els)
        if (e.name == name && nth-- == 0)
            return e.text;
    return "<missing>";
}

} // namespace

TEST(XmlWriter, SamplePacketGolden) {
    auto f = writeXml(test::samplePacketModel(), test::sampleResults(), test::sampleOptions(), test::sampleContext());
    const std::string expected = "<?xml version='1.0' encoding='utf-8' ?>\r\n"
                                 "<LabResult>\r\n"
                                 "<SampleID>12345</SampleID>\r\n"
                                 "<Date>2024/05/13 10:05:00</Date>\r\n"
                                 "<PatientID>12345</PatientID>\r\n"
                                 "<PatientName>Max Muster</PatientName>\r\n"
                                 "<PatientBirthDate>1980/02/01</PatientBirthDate>\r\n"
                                 "<PatientGeschlecht>M</PatientGeschlecht>\r\n"
                                 "<PatientAdress></PatientAdress>\r\n"
                                 "<PatientPhone></PatientPhone>\r\n"
                                 "<TestName></TestName>\r\n"
                                 "<Technician></Technician>\r\n"
                                 "<Activity>\r\n<Code>0</Code>\r\n<Description>WBC</Description>\r\n"
                                 "<Result>007</Result>\r\n<Unit>10*3/uL</Unit>\r\n"
                                 "<ReferenceRange>4.0;10.0</ReferenceRange>\r\n<Flag>H</Flag>\r\n</Activity>\r\n"
                                 "<Activity>\r\n<Code>0</Code>\r\n<Description>HGB</Description>\r\n"
                                 "<Result>-05</Result>\r\n<Unit>g/dl</Unit>\r\n"
                                 "<ReferenceRange>12;16</ReferenceRange>\r\n<Flag>N</Flag>\r\n</Activity>\r\n"
                                 "<Activity>\r\n<Code>0</Code>\r\n<Description>NIT</Description>\r\n"
                                 "<Result>neg</Result>\r\n<Unit></Unit>\r\n"
                                 "<ReferenceRange></ReferenceRange>\r\n<Flag>N</Flag>\r\n</Activity>\r\n"
                                 "<Activity>\r\n<Code>0</Code>\r\n<Description>PLT</Description>\r\n"
                                 "<Result>250</Result>\r\n<Unit>10*3/\xC2\xB5L</Unit>\r\n"
                                 "<ReferenceRange>150;400</ReferenceRange>\r\n<Flag>L</Flag>\r\n</Activity>\r\n"
                                 "</LabResult>\r\n";
    EXPECT_BYTES_EQ(expected, f.bytes);
    EXPECT_EQ("X0100A2F.XML", f.fileName);
    auto els = parse(f.bytes);
    EXPECT_EQ("LabResult", els.at(0).name);
    EXPECT_EQ(4, std::count_if(els.begin(), els.end(), [](const Element& e) { return e.name == "Activity"; }));
}

TEST(XmlWriter, ValuesAreEscapedAndUtf8) {
    auto m = test::samplePacketModel();
    m.name = "Müller & <Söhne>"_cp;
    m.firstName = "\"Jo\" 'A'";
    m.sampleId = "S&1";
    auto f = writeXml(m, {"R|1|A&B|<5|mg|1;2|>|"}, test::sampleOptions(), test::sampleContext());
    auto els = parse(f.bytes);
    EXPECT_EQ("\"Jo\" 'A' M\xC3\xBCller & <S\xC3\xB6hne>", textOf(els, "PatientName"));
    EXPECT_EQ("S&1", textOf(els, "SampleID"));
    EXPECT_EQ("A&B", textOf(els, "Description"));
    EXPECT_EQ("<5", textOf(els, "Result"));
    EXPECT_EQ("H", textOf(els, "Flag"));
}

TEST(XmlWriter, DatesNamesAndSex) {
    auto m = test::samplePacketModel();
    m.resultTime = "20240315143005";
    m.firstName = " ";
    m.birthDate = "";
    m.sexCode = "2";
    auto els = parse(writeXml(m, {}, test::sampleOptions(), test::sampleContext()).bytes);
    EXPECT_EQ("2024/03/15 14:30:05", textOf(els, "Date"));
    EXPECT_EQ("Muster", textOf(els, "PatientName"));
    EXPECT_EQ("", textOf(els, "PatientBirthDate"));
    EXPECT_EQ("F", textOf(els, "PatientGeschlecht"));
    m.sexCode = "0";
    els = parse(writeXml(m, {}, test::sampleOptions(), test::sampleContext()).bytes);
    EXPECT_EQ("U", textOf(els, "PatientGeschlecht"));
}

TEST(XmlWriter, FlagTable) {
    const std::pair<const char*, const char*> cases[] = {{"", "N"},  {"+", "H"},  {"++", "H"}, {">", "H"},
                                                         {"-", "L"}, {"--", "L"}, {"<", "L"},  {"abnormal (O)", "A"},
                                                         {"N", "A"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, xmlFlag(in)) << in;
}

// Whatever bytes a packet carries in its names and values, the file is well-formed XML: control characters that
// XML 1.0 does not allow are left out, TAB, LF and CR and every byte from 0x20 up are kept.
TEST(XmlWriter, EveryByteOfNamesAndValuesGivesAReadableFile) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const bool allowed = b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
        auto m = test::samplePacketModel();
        m.name = "Mu" + byte + "ster";
        m.firstName = "";
        auto f =
            writeXml(m, {"R|1|A" + byte + "B|1" + byte + "2|mg|1;2|"}, test::sampleOptions(), test::sampleContext());
        auto els = parse(f.bytes);
        const std::string utf8 = codepage::cp1252ToUtf8(byte);
        // A parser hands on a CR as LF.
        const std::string kept = !allowed ? "" : b == '\r' ? "\n" : utf8;
        EXPECT_EQ("Mu" + kept + "ster", textOf(els, "PatientName"));
        if (b == '|')
            continue; // the field separator of the record
        EXPECT_EQ("A" + kept + "B", textOf(els, "Description"));
        EXPECT_EQ("1" + kept + "2", textOf(els, "Result"));
    }
}
