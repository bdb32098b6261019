#pragma once

// One patient label: the patient number as a barcode (Code 128 unless another symbology is asked for) with the
// number in plain text below it, drawn to fill a label of the roll's size.

#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QRectF;
struct zint_symbol;

namespace quenlark::label {

// Label size in millimetres, landscape (width the long side) for the rolls of one label height.
struct Roll {
    char letter;   // "-s" letter: S, M or L
    QSizeF sizeMm; // width x height
    const char* name;
};

// The roll of a size letter; nullopt for an unknown letter.
std::optional<Roll> rollFor(char letter);

// A barcode ready to draw, or the reason it cannot be made.
class Barcode {
public:
    // `symbology` is a zint symbology number; 0 means Code 128.
    Barcode(const QString& content, int symbology);
    ~Barcode();
    Barcode(const Barcode&) = delete;
    Barcode& operator=(const Barcode&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // Draws the label into `area` (device units of the painter): the barcode above, the text below.
    void drawLabel(QPainter& painter, const QRectF& area) const;

private:
    ::zint_symbol* m_symbol = nullptr;
    QString m_content;
    QString m_error;
};

} // namespace quenlark::label
