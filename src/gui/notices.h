#pragma once

// The two borderless notices of start and end: the data-cleaning notice shown while the main window is built, and
// the splash form shown before the main window and after it has closed. A notice steps aside while a modal form
// (a message, a question) is open and comes back when it has closed, so the two are shown one after the other and
// never one over the other.

#include <QObject>
#include <QSet>
#include <QWidget>

class QLabel;

namespace ql::gui {

// A borderless notice window that hides while any modal window is shown and shows again afterwards, unless its
// owner hid it meanwhile.
class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    explicit NoticeWindow(QWidget* parent = nullptr);
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void modalGone(QObject* modal);
    void setShown(bool shown);

    QSet<QObject*> m_modals;
    bool m_wanted = false;    // the owner wants the notice shown
    bool m_switching = false; // the notice hides or shows itself for a modal window
};

class TFORMClear : public NoticeWindow {
    Q_OBJECT
public:
    explicit TFORMClear(QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text = nullptr;
};

class TFORMStartUP : public NoticeWindow {
    Q_OBJECT
public:
    explicit TFORMStartUP(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Moves a top-level widget to the centre of the primary screen.
void centreOnScreen(QWidget* widget);

} // namespace ql::gui
