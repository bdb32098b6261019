#pragma once

// Colours and fonts of the program's forms. The forms name Windows fonts; the nearest installed family is used
// when they are missing.

#include <QColor>
#include <QFont>
#include <QStringList>

#include "base/ui_port.h"

namespace ql::gui {

// A font by its Windows family name with installed stand-ins behind it.
QFont windowsFont(const char* family, int pointSize, bool bold = false);

QColor toQColor(Colour colour);

// The window's "button face" colour.
QColor buttonFace();

} // namespace ql::gui
