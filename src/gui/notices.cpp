/*
 * Keeps borderless notice windows out of the way of modal windows. NoticeWindow watches the Show
 * and Hide events of every object in the application through an application-wide event filter. It
 * records each modal top-level window that is shown, hides itself while any is recorded, and shows
 * itself again once the last one is hidden or destroyed, provided its owner still wants it.
 * setVisible records the owner's wish, while setShown marks the notice's own switching so that
 * wish is kept. TFORMClear and TFORMStartUP are fixed-size notices centred on the primary screen;
 * the start form draws its picture itself.
 */
#include "gui/notices.h"

#include "gui/style.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace ql::gui {

// Uses the widget's current size, so callers must set the size first. Without a primary screen the
// widget stays where it is.
void centreOnScreen(QWidget* widget) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    widget->move(area.center().x() - widget->width() / 2, area.center().y() - widget->height() / 2);
}

NoticeWindow::NoticeWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Without an application object no filter is installed, and the notice never steps aside.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void NoticeWindow::setVisible(bool visible) {
    // show(), hide() and setVisible all land here. Only calls from outside setShown change
    // m_wanted, so an owner who hides the notice while a modal is open stops it from coming back.
    if (!m_switching) {
        m_wanted = visible;
        // While a modal window is open the notice waits; it comes when the last one has closed.
        if (visible && !m_modals.isEmpty())
            return;
    }
    QWidget::setVisible(visible);
}

void NoticeWindow::setShown(bool shown) {
    m_switching = true;
    setVisible(shown);
    if (shown)
        raise();
    m_switching = false;
}

bool NoticeWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The notice's own Show and Hide events are ignored, as are those of child widgets further
    // below.
    if ((type != QEvent::Show && type != QEvent::Hide) || watched == this)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow())
        return false;
    if (type == QEvent::Show && widget->isModal()) {
        // A modal window shown again is recorded and connected only once.
        if (!m_modals.contains(widget)) {
            m_modals.insert(widget);
            connect(widget, &QObject::destroyed, this, &NoticeWindow::modalGone);
        }
        if (isVisible())
            setShown(false);
    } else if (type == QEvent::Hide && m_modals.contains(widget)) {
        modalGone(widget);
    }
    return false;
}

void NoticeWindow::modalGone(QObject* modal) {
    if (!m_modals.remove(modal))
        return;
    disconnect(modal, &QObject::destroyed, this, &NoticeWindow::modalGone);
    // Example: with two modals open, the first one closes; one is still recorded, so the notice
    // stays hidden until the second one goes too.
    if (m_modals.isEmpty() && m_wanted && !isVisible())
        setShown(true);
}

TFORMClear::TFORMClear(QWidget* parent) : NoticeWindow(parent) {
    setObjectName(QStringLiteral("FORMClear"));
    setFixedSize(353, 146);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 160));
    setPalette(pal);

    m_text = new QLabel(QStringLiteral("Daten werden bereinigt ..."), this);
    m_text->setObjectName(QStringLiteral("Label1"));
    m_text->setFont(windowsFont("Tahoma", 32));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setGeometry(8, 22, 337, 118);
    QPalette yellow = m_text->palette();
    yellow.setColor(QPalette::WindowText, QColor(255, 255, 0));
    m_text->setPalette(yellow);

    auto* brand = new QLabel(QStringLiteral("QUENLARK"), this);
    brand->setObjectName(QStringLiteral("Label2"));
    brand->setFont(windowsFont("Comic Sans MS", 8, true));
    brand->move(6, 4);
    brand->adjustSize();
    QPalette white = brand->palette();
    white.setColor(QPalette::WindowText, QColor(255, 255, 255));
    brand->setPalette(white);
    centreOnScreen(this);
}

TFORMStartUP::TFORMStartUP(QWidget* parent) : NoticeWindow(parent) {
    setObjectName(QStringLiteral("FORMStartUP"));
    setFixedSize(242, 149);
    centreOnScreen(this);
}

// The splash picture, drawn: the program's name over a dark gradient.
void TFORMStartUP::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(40, 55, 57));
    g.setColorAt(1, QColor(0, 0, 96));
    p.fillRect(rect(), g);
    p.setPen(QColor(248, 168, 1));
    // The outline is pulled in one pixel at the right and bottom so that it falls inside the
    // widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(windowsFont("Verdana", 20, true));
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(0, 30, width(), 40), Qt::AlignCenter, QStringLiteral("QUENLARK"));
    p.setFont(windowsFont("Tahoma", 8));
    p.setPen(QColor(128, 209, 253));
    p.drawText(QRect(8, 80, width() - 16, 40), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Anbindung Laborgeräte an Computer-Systeme"));
    p.drawText(QRect(0, 118, width(), 20), Qt::AlignCenter, QStringLiteral("(serial - clinical standards)"));
}

} // namespace ql::gui

#include "moc_notices.cpp"
