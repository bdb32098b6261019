#include "gui/tab_order.h"

#include <QAbstractScrollArea>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

namespace ql::gui {

namespace {

void collectLayout(QLayout* layout, QList<QWidget*>& out);

// A widget with a layout of its own (a group box, a panel) is entered; a control is taken when Tab can reach it.
void collectWidget(QWidget* widget, QList<QWidget*>& out) {
    if (!widget)
        return;
    const bool container = widget->layout() && !qobject_cast<QAbstractScrollArea*>(widget);
    const auto* group = qobject_cast<QGroupBox*>(widget);
    if (!container || (group && group->isCheckable())) {
        if (widget->focusPolicy() & Qt::TabFocus)
            out << widget;
    }
    if (container)
        collectLayout(widget->layout(), out);
}

void collectItem(QLayoutItem* item, QList<QWidget*>& out) {
    if (!item)
        return;
    if (item->widget())
        collectWidget(item->widget(), out);
    else if (item->layout())
        collectLayout(item->layout(), out);
}

void collectLayout(QLayout* layout, QList<QWidget*>& out) {
    // Items in reading order: grids and forms by row and column, other layouts in their own order.
    std::vector<std::tuple<int, int, int>> order; // row, column, index
    for (int i = 0; i < layout->count(); ++i) {
        int row = i;
        int column = 0;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(i, &row, &role);
            column = role == QFormLayout::LabelRole ? 0 : 1;
        }
        order.emplace_back(row, column, i);
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto& [row, column, index] : order)
        collectItem(layout->itemAt(index), out);
}

} // namespace

QList<QWidget*> tabStopsInLayoutOrder(QWidget* container) {
    QList<QWidget*> out;
    if (container && container->layout())
        collectLayout(container->layout(), out);
    return out;
}

QWidget* orderTabsByLayout(QWidget* container, QWidget* before) {
    QWidget* last = before;
    for (QWidget* w : tabStopsInLayoutOrder(container)) {
        if (last)
            QWidget::setTabOrder(last, w);
        last = w;
    }
    return last;
}

} // namespace ql::gui
