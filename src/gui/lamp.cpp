/*
 * Draws a fixed-size circle in its current colour with a one-pixel black outline; setColour
 * repaints only when the colour changes.
 */
#include "gui/lamp.h"

#include <QPainter>

namespace ql::gui {

Lamp::Lamp(QWidget* parent, const QString& objectName, int diameter, const QColor& colour)
    : QWidget(parent), m_colour(colour) {
    setObjectName(objectName);
    setFixedSize(diameter, diameter);
}

void Lamp::setColour(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_colour);
    // The half-pixel inset keeps the anti-aliased outline inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace ql::gui

#include "moc_lamp.cpp"
