#include "gui/qt_text.h"

#include "base/codepage.h"
#include "base/text.h"

namespace ql::gui {

QString fromCp(std::string_view cp1252) {
    std::string t = text::replaceAll(cp1252, "\r\n", "\n");
    t = text::replaceAll(t, "\r", "\n");
    return QString::fromUtf8(codepage::cp1252ToUtf8(t));
}

std::string toCp(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return codepage::utf8ToCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace ql::gui
