/*
 * Maps the forms' Windows font and colour names to Qt values. windowsFont gives each font a list
 * of families so that a missing Windows family falls back to an installed look-alike, and toQColor
 * turns each Colour into fixed RGB values, with the button face grey as the fallback.
 */
#include "gui/style.h"

#include <QApplication>
#include <QPalette>

namespace ql::gui {

namespace {

QStringList standIns(const QString& family) {
    const QString f = family.toLower();
    if (f == QLatin1String("courier new"))
        return {family, QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                QStringLiteral("Monospace")};
    if (f == QLatin1String("arial") || f == QLatin1String("tahoma") || f == QLatin1String("verdana"))
        return {family, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
    if (f == QLatin1String("comic sans ms"))
        return {family, QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
    return {family, QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
}

} // namespace

QFont windowsFont(const char* family, int pointSize, bool bold) {
    QFont font;
    const QString name = QString::fromUtf8(family);
    // Qt tries the families in this order, so the named Windows font still wins when it is
    // installed.
    font.setFamilies(standIns(name));
    // The monospace hint keeps fixed-width text aligned even when none of the listed families is
    // installed.
    if (name.toLower() == QLatin1String("courier new"))
        font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

QColor buttonFace() {
    return QColor(240, 240, 240);
}

QColor toQColor(Colour colour) {
    switch (colour) {
    case Colour::ButtonFace:
        return buttonFace();
    case Colour::Lime:
        return QColor(0, 255, 0);
    case Colour::Red:
        return QColor(255, 0, 0);
    case Colour::Yellow:
        return QColor(255, 255, 0);
    case Colour::Black:
        return QColor(0, 0, 0);
    case Colour::Green:
        return QColor(0, 128, 0);
    case Colour::Blue:
        return QColor(0, 0, 255);
    case Colour::Aqua:
        return QColor(0, 255, 255);
    case Colour::Fuchsia:
        return QColor(255, 0, 255);
    case Colour::White:
        return QColor(255, 255, 255);
    case Colour::Gray:
        return QColor(128, 128, 128);
    case Colour::Maroon:
        return QColor(128, 0, 0);
    }
    // Every enumerator returns inside the switch, so only a value outside them reaches this line.
    return buttonFace();
}

} // namespace ql::gui
