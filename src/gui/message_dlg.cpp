/*
 * Builds and runs a borderless modal message form with a two-tone text and two caption buttons.
 * The constructor creates the widgets once; setup fills in the text and captions, sizes the form
 * from the wrapped text height, picks the first selection and places the form, so it must run
 * before exec. Keys, clicks on the button frames (seen through an event filter), Escape and
 * closing the window all end in finish, which stores the answer that showMessage returns. Pressing
 * the left mouse button anywhere else on the form drags it.
 */
#include "gui/message_dlg.h"

#include "gui/style.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace ql::gui {

namespace {

const QColor kBackground(40, 55, 57);
const QColor kTextColour(255, 255, 255);
const QColor kShadowColour(248, 168, 1);
const QColor kSelectedColour(128, 209, 253);
const QColor kUnselectedColour(156, 150, 147);

constexpr int kButtonWidth = 160;
constexpr int kButtonHeight = 33;

// Only WindowText changes; the rest of the widget's palette is kept.
void setTextColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// The upper-cased first character serves as a keyboard shortcut. An empty caption gets '#', so two
// empty captions have equal letters and letter shortcuts stay off.
QChar hotLetterOf(const QString& caption) {
    return caption.isEmpty() ? QLatin1Char('#') : caption.at(0).toUpper();
}

} // namespace

TBVMessageDlg::TBVMessageDlg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TBVMessageDlg"));
    setModal(true);
    // StrongFocus lets the form itself receive key presses, since its frames and labels take no
    // focus.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);

    // The orange copy lies one pixel lower right behind the white text: a shadow.
    m_shadow = new QLabel(this);
    m_shadow->setObjectName(QStringLiteral("Label2"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("Label1"));
    for (QLabel* l : {m_shadow, m_text}) {
        l->setFont(windowsFont("Verdana", 16));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        // Labels that ignore the mouse pass presses to the form beneath, so pressing on the text
        // also starts a drag.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setTextColour(m_text, kTextColour);
    setTextColour(m_shadow, kShadowColour);

    auto makeButton = [this](const char* name, QLabel*& caption) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QString::fromUtf8(name));
        frame->setFixedSize(kButtonWidth, kButtonHeight);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        caption = new QLabel(frame);
        caption->setFont(windowsFont("Arial", 16, true));
        caption->setAlignment(Qt::AlignCenter);
        caption->setTextFormat(Qt::PlainText);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(caption);
        // The form filters its own button frames, so a click on a frame is handled in eventFilter;
        // the caption label passes its presses on to the frame.
        frame->installEventFilter(this);
        return frame;
    };
    m_left = makeButton("panelleft", m_leftCaption);
    m_right = makeButton("panelright", m_rightCaption);
    setFixedWidth(kClientWidth);
}

void TBVMessageDlg::setup(const QString& text, const QString& leftCaption, const QString& rightCaption, int vertical,
                          int horizontal, int selected) {
    QString shown = text;
    // "\r\n" is replaced first so that a Windows line end becomes one break: "a\r\nb" gives
    // "a\nb", while replacing '\r' first would give "a\n\nb".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_text->setText(shown);
    m_shadow->setText(shown);

    const int labelWidth = kClientWidth - 32;
    // The label is 372 - 32 = 340 wide, with a 16 pixel margin on each side. heightForWidth gives
    // the wrapped height, and a negative result falls back to the size hint.
    m_textHeight = m_text->heightForWidth(labelWidth);
    if (m_textHeight < 0)
        m_textHeight = m_text->sizeHint().height();
    m_text->setGeometry(16, 16, labelWidth, m_textHeight);
    m_shadow->setGeometry(17, 17, labelWidth, m_textHeight);
    // The shadow sits one pixel lower right and goes below the text in stacking order, so the text
    // covers it.
    m_shadow->lower();

    // Example: a text 40 high gives a form 103 high; the buttons then run from 63 to 96, 7 pixels
    // below the text's bottom at 56.
    const int height = m_textHeight + 63;
    setFixedSize(kClientWidth, height);

    m_leftCaption->setText(leftCaption);
    m_rightCaption->setText(rightCaption);
    m_left->move(20, height - 40);
    // The buttons are 160 wide, so the left one spans 20 to 180 and the right one 184 to 344.
    m_right->move(184, height - 40);
    m_hot[0] = hotLetterOf(leftCaption);
    m_hot[1] = hotLetterOf(rightCaption);

    // Any value other than 0 selects the right button. If that button has no caption and the other
    // has one, the selection moves: selected 1 with only a left caption selects 0.
    int sel = selected == 0 ? 0 : 1;
    if (!hasCaption(sel) && hasCaption(1 - sel))
        sel = 1 - sel;
    select(sel);
    // Each setup starts without an answer, so a form closed without a choice reports kEscape.
    m_answer = kEscape;

    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Given positions are the form's centre: horizontal 500 gives x = 500 - 186 = 314. Without any
    // screen, a 1024 x 768 area is assumed.
    const int x = horizontal < 1 ? area.center().x() - kClientWidth / 2 : horizontal - kClientWidth / 2;
    const int y = vertical < 1 ? area.center().y() - height / 2 : vertical - height / 2;
    move(x, y);
}

int TBVMessageDlg::showMessage(QWidget* owner, const QString& text, const QString& leftCaption,
                               const QString& rightCaption, int vertical, int horizontal, int selected) {
    TBVMessageDlg dlg(owner);
    dlg.setup(text, leftCaption, rightCaption, vertical, horizontal, selected);
    // exec runs a local event loop until finish calls done.
    dlg.exec();
    return dlg.answer();
}

bool TBVMessageDlg::hasCaption(int button) const {
    return !(button == 0 ? m_leftCaption : m_rightCaption)->text().isEmpty();
}

void TBVMessageDlg::select(int button) {
    m_selected = button;
    for (int i = 0; i < 2; ++i) {
        QFrame* frame = i == 0 ? m_left : m_right;
        QLabel* caption = i == 0 ? m_leftCaption : m_rightCaption;
        const bool on = i == button;
        // Only the selected button gets a raised panel frame; the other shows its caption alone,
        // in a different colour.
        frame->setFrameStyle(on ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
        frame->setLineWidth(1);
        setTextColour(caption, on ? kSelectedColour : kUnselectedColour);
    }
}

void TBVMessageDlg::finish(int answer) {
    // m_answer is set before done so that answer() can read it after exec returns.
    m_answer = answer;
    done(answer);
}

// Closing the window ends up here and counts as Escape.
void TBVMessageDlg::reject() {
    finish(kEscape);
}

void TBVMessageDlg::keyPressEvent(QKeyEvent* event) {
    // Every key is recorded, including keys that are then ignored.
    m_lastKey = event->key();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter answers with whichever button is currently selected.
        finish(m_selected);
        return;
    case Qt::Key_Escape:
        finish(kEscape);
        return;
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Toggling needs both captions, so a form with one button keeps its selection.
        if (hasCaption(0) && hasCaption(1))
            select(1 - m_selected);
        return;
    default:
        break;
    }
    const QString typed = event->text().toUpper();
    // A typed letter only selects its button and does not answer. When both captions start with
    // the same letter, letters do nothing.
    if (typed.size() == 1 && m_hot[0] != m_hot[1]) {
        for (int i = 0; i < 2; ++i) {
            if (typed.at(0) == m_hot[i] && hasCaption(i))
                select(i);
        }
    }
}

bool TBVMessageDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Only presses on the two frames are handled here; every other watched object goes to the
        // base filter.
        const int button = watched == m_left ? 0 : watched == m_right ? 1 : -1;
        if (button >= 0) {
            // A button without caption does nothing.
            if (hasCaption(button)) {
                select(button);
                finish(button);
            }
            // The press is consumed even when the button has no caption, so it never reaches the
            // form and starts no drag.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The whole form is a handle for dragging it.
void TBVMessageDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Example: a form at (300,200) pressed at (350,220) keeps the offset (50,20); when the
        // mouse reaches (400,260), the form moves to (350,240).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void TBVMessageDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void TBVMessageDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing any mouse button ends the drag.
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace ql::gui

#include "moc_message_dlg.cpp"
