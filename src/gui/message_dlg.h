#pragma once

// The program's own message form: borderless, a large two-tone text and up to two big text buttons, worked with
// the keyboard or the mouse. Answers 0 (left button), 1 (right button) or 255 (Escape). It is modal but runs the
// event loop, so timers and receiver events keep being served while it is open.

#include <QDialog>
#include <QPoint>
#include <QString>

class QFrame;
class QLabel;

namespace ql::gui {

class TBVMessageDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 372;
    static constexpr int kEscape = 255;

    explicit TBVMessageDlg(QWidget* owner = nullptr);

    // Puts the text and captions in place, sizes and positions the form. A position below 1 centres the form on
    // the screen in that direction; otherwise the form's centre is put there. `selected`: 0 left, 1 right.
    void setup(const QString& text, const QString& leftCaption, const QString& rightCaption, int vertical = 0,
               int horizontal = 0, int selected = 1);

    // Creates the form for one call, shows it modally and releases it.
    static int showMessage(QWidget* owner, const QString& text, const QString& leftCaption, const QString& rightCaption,
                           int vertical = 0, int horizontal = 0, int selected = 1);

    int selected() const { return m_selected; }
    int answer() const { return m_answer; }
    int lastKey() const { return m_lastKey; }
    QChar hotLetter(int button) const { return m_hot[button]; }
    QFrame* button(int index) const { return index == 0 ? m_left : m_right; }
    QLabel* textLabel() const { return m_text; }
    QLabel* shadowLabel() const { return m_shadow; }
    // Height of the text as laid out in the form.
    int textHeight() const { return m_textHeight; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void select(int button);
    void finish(int answer);
    bool hasCaption(int button) const;

    QLabel* m_text = nullptr;
    QLabel* m_shadow = nullptr;
    QFrame* m_left = nullptr;
    QFrame* m_right = nullptr;
    QLabel* m_leftCaption = nullptr;
    QLabel* m_rightCaption = nullptr;
    QChar m_hot[2] = {QLatin1Char('#'), QLatin1Char('#')};
    int m_selected = 1;
    int m_answer = kEscape;
    int m_lastKey = 0;
    int m_textHeight = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace ql::gui
