#include "label_sheet.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

#include <zint.h>

#include <algorithm>

namespace quenlark::label {

std::optional<Roll> rollFor(char letter) {
    switch (letter) {
    case 'S':
        return Roll{'S', QSizeF(23, 23), "DK-11221"};
    case 'M':
        return Roll{'M', QSizeF(54, 17), "DK-11204"};
    case 'L':
        return Roll{'L', QSizeF(62, 29), "DK-11209"};
    default:
        return std::nullopt;
    }
}

Barcode::Barcode(const QString& content, int symbology) : m_content(content) {
    const int id = symbology == 0 ? BARCODE_CODE128 : symbology;
    if (!ZBarcode_ValidID(id)) {
        m_error = QStringLiteral("Unbekannter Barcode-Typ %1").arg(symbology);
        return;
    }
    m_symbol = ZBarcode_Create();
    if (!m_symbol) {
        m_error = QStringLiteral("Barcode kann nicht erzeugt werden");
        return;
    }
    m_symbol->symbology = id;
    m_symbol->show_hrt = 0; // the text is drawn below, in a size of our own
    m_symbol->whitespace_width = 0;
    const QByteArray bytes = content.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        m_symbol, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), 0);
    if (rc >= ZINT_ERROR || !m_symbol->vector)
        m_error = QStringLiteral("Barcode: %1").arg(QString::fromUtf8(m_symbol->errtxt));
}

Barcode::~Barcode() {
    if (m_symbol)
        ZBarcode_Delete(m_symbol);
}

void Barcode::drawLabel(QPainter& painter, const QRectF& area) const {
    if (!ok())
        return;
    const zint_vector* v = m_symbol->vector;
    const double margin = area.height() * 0.06;
    const QRectF inner = area.adjusted(margin, margin, -margin, -margin);
    const double textHeight = inner.height() * 0.22;
    const QRectF codeArea(inner.left(), inner.top(), inner.width(), inner.height() - textHeight);
    // Quiet zones of ten modules on both sides; a linear code fills the height, a matrix code keeps its shape.
    const double unitsPerModule = m_symbol->width > 0 ? v->width / m_symbol->width : 1.0;
    const double quiet = 10 * unitsPerModule;
    const bool linear = m_symbol->rows <= 1;
    double scaleX = codeArea.width() / (v->width + 2 * quiet);
    double scaleY = linear ? codeArea.height() / v->height : scaleX;
    if (!linear && v->height * scaleY > codeArea.height())
        scaleX = scaleY = codeArea.height() / v->height;
    const double left = codeArea.left() + (codeArea.width() - v->width * scaleX) / 2;
    const double top = codeArea.top() + (codeArea.height() - v->height * scaleY) / 2;

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
        painter.drawRect(QRectF(left + r->x * scaleX, top + r->y * scaleY, r->width * scaleX, r->height * scaleY));
    painter.restore();

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(textHeight * 0.8)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(inner.left(), inner.bottom() - textHeight, inner.width(), textHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter, m_content);
}

} // namespace quenlark::label
