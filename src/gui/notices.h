#pragma once

// The two borderless notices of start and end: the data-cleaning notice shown while the main window is built, and
// the splash form shown before the main window and after it has closed.

#include <QWidget>

class QLabel;

namespace ql::gui {

class TFORMClear : public QWidget {
    Q_OBJECT
public:
    explicit TFORMClear(QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text = nullptr;
};

class TFORMStartUP : public QWidget {
    Q_OBJECT
public:
    explicit TFORMStartUP(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Moves a top-level widget to the centre of the primary screen.
void centreOnScreen(QWidget* widget);

} // namespace ql::gui
