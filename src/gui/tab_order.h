#pragma once

// Keyboard order of a form: Tab moves through the controls in the order their layouts place them (row by row, left
// to right, into group boxes and panels), whatever order they were created in.

#include <QList>

class QWidget;

namespace ql::gui {

// The widgets of `container`'s layout that Tab can reach, in layout order.
QList<QWidget*> tabStopsInLayoutOrder(QWidget* container);

// Chains the tab stops of `container` in layout order, after `before` when given. Returns the last one chained
// (or `before` when there is none), so that several containers can be chained one after the other.
QWidget* orderTabsByLayout(QWidget* container, QWidget* before = nullptr);

} // namespace ql::gui
