#pragma once

// The LDT line format shared by the LDT 2 and LDT 3.0 writers: a three-digit length that counts the whole line
// including CR LF, the four-digit field identifier (FK), the content and CR LF. Contents go through the character
// set conversion of [8220] 9106 first; the length is counted from the encoded bytes.

#include <string>
#include <string_view>
#include <vector>

namespace ql::writer {

// Longest content a three-digit length can express (999 - 7 - 2).
inline constexpr std::size_t kMaxLdtContent = 990;

// Character set conversion of a field content by [8220] 9106: 1 = 7-bit German, 2 = code page 437,
// 3 = ISO 8859-1; any other code leaves the content as it is. Only the seven German letters ä ö ü ß Ä Ö Ü of the
// other two alphabets are translated (so with 2 or 3 the characters { | } ~ [ \ ] become umlauts).
std::string convertLdtCharset(std::string_view content, int charsetCode);

// "lllFFFFcontent" without the line end; `content` is taken as it is (already converted).
std::string ldtLine(std::string_view fk, std::string_view content);

// True for the free-text fields that may repeat, so that an over-long content is split into several lines.
bool isRepeatableTextField(std::string_view fk);

// Collects the lines of an LDT file (without line ends). Every field line is converted, then split or cut when its
// content would not fit the three-digit length; each such change is noted for the log.
class LdtLines {
public:
    explicit LdtLines(int charsetCode) : m_charset(charsetCode) {}

    void field(std::string_view fk, std::string_view content);
    // A line taken as it is (no conversion), e.g. the fixed record lines.
    void raw(std::string line) { m_lines.push_back(std::move(line)); }

    std::vector<std::string>& lines() { return m_lines; }
    const std::vector<std::string>& lines() const { return m_lines; }
    const std::vector<std::string>& notes() const { return m_notes; }
    // Bytes of all lines with their CR LF.
    std::size_t byteCount() const;
    int charset() const { return m_charset; }

private:
    int m_charset;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_notes;
};

// The lines LdtLines makes, each followed by CR LF, written straight into one text: the LDT 2 file is built so, with
// no string per line.
class LdtText {
public:
    explicit LdtText(int charsetCode);

    void field(std::string_view fk, std::string_view content);
    // A line taken as it is, as LdtLines::raw.
    void raw(std::string_view line);

    std::string& bytes() { return m_bytes; }
    const std::vector<std::string>& notes() const { return m_notes; }
    std::vector<std::string>& notes() { return m_notes; }

    // True while every field line written is one line of its own with the length it states: a four-character FK
    // other than 8100 and 9202, neither FK nor content holding CR or LF. Raw lines are the caller's to vouch for.
    bool plainFields() const { return m_plain; }

private:
    int m_charset;
    const unsigned char* m_table; // the character set conversion, byte by byte
    std::string m_bytes;
    std::vector<std::string> m_notes;
    bool m_plain = true;
};

// Bytes of a line list: every line followed by CR LF.
std::size_t ldtByteCount(const std::vector<std::string>& lines);

} // namespace ql::writer
