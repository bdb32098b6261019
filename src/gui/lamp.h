#pragma once

// A round status lamp (the design's circle shapes).

#include <QColor>
#include <QWidget>

namespace ql::gui {

class Lamp : public QWidget {
    Q_OBJECT
public:
    Lamp(QWidget* parent, const QString& objectName, int diameter, const QColor& colour);

    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

} // namespace ql::gui
