/*
 * Looks up message texts by their enum index and fills "{}" slots with arguments, converting each
 * text to Windows-1252 on every call.
 */
#include "base/messages.h"

#include "base/codepage.h"

namespace ql {

std::string_view msgUtf8(Msg id) {
    return kMessages[static_cast<std::size_t>(id)].text;
}

std::string msgText(Msg id) {
    return codepage::utf8ToCp1252(msgUtf8(id));
}

std::string msgFormat(Msg id, std::initializer_list<std::string_view> args) {
    const std::string pattern = msgText(id);
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A "{}" with no argument left stays literal, and arguments beyond the last "{}" are
        // dropped.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace ql
