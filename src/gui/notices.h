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

// Hides `notice` while any modal window is shown and shows it again afterwards, unless the notice was hidden by its
// owner meanwhile.
class ModalStandBy : public QObject {
    Q_OBJECT
public:
    explicit ModalStandBy(QWidget* notice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void modalGone(QObject* modal);

    QWidget* m_notice;
    QSet<QObject*> m_modals;
    bool m_restore = false;
    bool m_switching = false;
};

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
