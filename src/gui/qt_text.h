#pragma once

// Conversions between the program's Windows-1252 texts and Qt's strings. Every conversion names its encoding.

#include <QString>

#include <string>
#include <string_view>

namespace ql::gui {

// Windows-1252 bytes to a display string; "\r\n" and lone "\r" become "\n".
QString fromCp(std::string_view cp1252);
// A display string to Windows-1252 bytes; characters without a mapping become "?".
std::string toCp(const QString& text);
// A UTF-8 literal of our own source code.
inline QString u8(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace ql::gui
