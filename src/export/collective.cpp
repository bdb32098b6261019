/*
 * Builds the collective LDT 2 file by scanning lines for FK 8000 record starts. `withoutTrailer`
 * keeps a file's header and results, `ldt2ResultRecords` takes only the result records of each
 * further file, and `withTrailer` adds one new trailer whose total counts the whole merged
 * content.
 */
#include "export/collective.h"

#include "base/text.h"

namespace ql::writer {

namespace {

// `mid` is 1-based here. For "01380008201", characters 4..7 are "8000" and 8..11 are "8201", which
// skips the three-digit length.
bool isRecordStart(std::string_view line, bool result) {
    if (text::mid(line, 4, 4) != "8000")
        return false;
    std::string type = text::mid(line, 8, 4);
    if (result)
        return type == "8201" || type == "8202" || type == "8203" || type == "8204";
    return type == "8221";
}

} // namespace

bool isLdt2File(std::string_view file) {
    for (const auto& line : text::splitLines(file))
        if (isRecordStart(line, true))
            return true;
    return false;
}

// Lines before the first result record, such as the header, are dropped. Once inside, every line
// is kept until the 8221 trailer starts.
std::string ldt2ResultRecords(std::string_view file) {
    std::vector<std::string> out;
    bool inside = false;
    for (const auto& line : text::splitLines(file)) {
        if (isRecordStart(line, true))
            inside = true;
        else if (isRecordStart(line, false))
            inside = false;
        if (inside)
            out.push_back(line);
    }
    return text::joinLines(out);
}

std::string withoutTrailer(std::string_view file) {
    std::vector<std::string> out;
    bool inTrailer = false;
    // The 9202 line is tested after the keep decision, so it is dropped with the rest of the
    // trailer. Lines after it are kept again.
    for (const auto& line : text::splitLines(file)) {
        if (isRecordStart(line, false))
            inTrailer = true;
        if (!inTrailer)
            out.push_back(line);
        else if (text::mid(line, 4, 4) == "9202")
            inTrailer = false;
    }
    return text::joinLines(out);
}

std::string withTrailer(std::string content) {
    // The three trailer lines with their CR LF take 13 + 14 + 17 = 44 bytes. A 1000-byte content
    // therefore gets the total "00001044".
    const std::size_t total = content.size() + 44;
    content += "01380008221\r\n014810000044\r\n0179202" + text::padZero(std::to_string(total), 8) + "\r\n";
    return content;
}

std::string mergeLdt2(std::string_view previous, const std::vector<std::string>& files) {
    // A lone file keeps its own trailer untouched. Otherwise only the first source (previous, else
    // the first file) keeps its header. If both are empty, the result is the trailer alone.
    if (previous.empty() && files.size() == 1)
        return files.front();
    std::string merged;
    std::size_t next = 0;
    if (!previous.empty()) {
        merged = withoutTrailer(previous);
    } else if (!files.empty()) {
        merged = withoutTrailer(files.front());
        next = 1;
    }
    for (; next < files.size(); ++next)
        merged += ldt2ResultRecords(files[next]);
    return withTrailer(std::move(merged));
}

} // namespace ql::writer
