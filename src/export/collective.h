#pragma once

// The content of the collective LDT file: LDT 2 files merged into one, for practice software that reads only one
// file name. Pure; the step that claims the files and writes the result is evaluation/collective_step.h.

#include <string>
#include <string_view>
#include <vector>

namespace ql::writer {

// Result records of an LDT 2 file: from the first FK 8000 line with 8201..8204 up to, not including, the FK 8000
// "8221" line.
std::string ldt2ResultRecords(std::string_view file);
// The content without its trailer (FK 8000 "8221" through FK 9202).
std::string withoutTrailer(std::string_view file);
// Appends the trailer whose FK 9202 total is the size of the whole result.
std::string withTrailer(std::string content);
// True for an LDT 2 file (a result record 8201..8204); LDT 3.0 files (8205) are not merged.
bool isLdt2File(std::string_view file);

// The merged content of `files` (in order) continuing `previous` (an earlier collective file, may be empty). A single
// file without a previous collective file stays as it is.
std::string mergeLdt2(std::string_view previous, const std::vector<std::string>& files);

} // namespace ql::writer
