#pragma once

// The line shape shared by LDT, BDT and GDT files: a three-digit decimal length that counts the whole line with its
// CR LF (content + 9), a four-digit field identifier (FK), the content. Lines are held without their line end; the
// file gets CR LF after every line (text::joinLines).

#include <string>
#include <string_view>
#include <vector>

namespace ql::xdt {

// The longest content whose line length still fits three digits.
inline constexpr std::size_t kMaxContent = 990;

// One line: length + FK + content. The FK is used as given (callers pass four digits). Content longer than
// kMaxContent is cut there, so the length field always tells the truth; use `lines` where no text may be lost.
std::string line(std::string_view fk, std::string_view content);

// The content as one line, or, when longer than kMaxContent, as consecutive lines of the same FK carrying the
// content in order (the usual xDT continuation), so that nothing is lost and every length is right.
std::vector<std::string> lines(std::string_view fk, std::string_view content);

// The line's length field (characters 1..3) as a number; -1 when it is not three digits.
int lengthField(std::string_view line);
// The field identifier: characters 4..7.
std::string fieldId(std::string_view line);
// The content: characters 8 onward.
std::string content(std::string_view line);

// The umlauts ä ö ü ß Ä Ö Ü of Windows-1252 / ISO 8859-1 (same bytes) become their code page 437 bytes
// 84 94 81 E1 8E 99 9A; every other byte stays. Length-preserving and idempotent.
std::string umlautsToCp437(std::string_view s);

} // namespace ql::xdt
