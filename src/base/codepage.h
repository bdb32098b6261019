#pragma once

// Our own byte tables for the code pages the exchanged files use. Text inside the program is Windows-1252; these
// convert at the file boundary and for display.

#include <string>
#include <string_view>

namespace ql::codepage {

// Windows-1252 bytes to UTF-8. The five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+FFFD.
std::string cp1252ToUtf8(std::string_view cp1252);
// UTF-8 to Windows-1252; characters without a mapping (and broken sequences) become "?".
std::string utf8ToCp1252(std::string_view utf8);

// Windows-1252 to code page 437 (DOS); characters without a mapping become "?".
std::string cp1252ToCp437(std::string_view cp1252);
// Code page 437 to Windows-1252; characters without a mapping become "?".
std::string cp437ToCp1252(std::string_view cp437);

// Windows-1252 to ISO 8859-1: identical for 0x00-0x7F and 0xA0-0xFF; 0x80-0x9F have no mapping and become "?".
std::string cp1252ToIso88591(std::string_view cp1252);

// Windows-1252 to 7-bit German (DIN 66003): Ä Ö Ü ä ö ü ß become [ \ ] { | } ~; other bytes above 0x7F become "?".
std::string cp1252ToGerman7(std::string_view cp1252);

} // namespace ql::codepage

namespace ql::literals {

// German texts in the source are UTF-8; inside the program every text is Windows-1252. Write a literal with
// umlauts as "Datei hat ungültiges Format !"_cp to get its Windows-1252 bytes.
std::string operator""_cp(const char* utf8, std::size_t size);

} // namespace ql::literals
