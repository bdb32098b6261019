#pragma once

// Rich text (RTF) reduced to plain text, for the help files the program shows. No Qt: the reduction is plain byte
// work on Windows-1252 text.

#include <string>
#include <string_view>

namespace ql::gui {

// Plain text of an RTF document (Windows-1252): control words and the groups that hold no text (font and colour
// tables, "\*" destinations, pictures, document info) are dropped, "\par" and "\line" become line breaks, "\'xx"
// is the Windows-1252 byte xx, "\uN" a Unicode character. Text that is not RTF is returned as it is.
std::string rtfToPlainText(std::string_view rtf);

} // namespace ql::gui
