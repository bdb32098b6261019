/*
 * Implements the window-less UiPort: messages and packet-list lines are logged to the error stream
 * as single UTF-8 lines, prompts get the Escape answer, and list lines stay in memory for listSize
 * and trimming.
 */
#include "base/headless_ui.h"

#include "base/codepage.h"
#include "base/text.h"

namespace ql {

namespace {

// One line for the log: line breaks become " / ", bytes become UTF-8.
std::string oneLine(std::string_view cp1252) {
    // "\r\n" goes first, so a CRLF pair becomes one separator instead of two.
    std::string t = text::replaceAll(cp1252, "\r\n", " / ");
    t = text::replaceAll(t, "\n", " / ");
    t = text::replaceAll(t, "\r", " / ");
    return codepage::cp1252ToUtf8(t);
}

} // namespace

int HeadlessUi::message(const Message& msg) {
    m_err << "quenlark: " << oneLine(msg.text) << '\n';
    m_err.flush();
    return kAnswerEscape;
}

bool HeadlessUi::patientForm(PatientFormData&) {
    return true;
}

void HeadlessUi::listLine(std::string_view line) {
    m_list.emplace_back(line);
    m_err << "quenlark: [list] " << oneLine(line) << '\n';
}

void HeadlessUi::listTrimFront(std::size_t count) {
    if (count >= m_list.size())
        m_list.clear();
    else
        m_list.erase(m_list.begin(), m_list.begin() + static_cast<std::ptrdiff_t>(count));
}

} // namespace ql
