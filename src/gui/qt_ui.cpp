#include "gui/qt_ui.h"

#include "base/text.h"
#include "gui/label_options_dialog.h"
#include "gui/main_window.h"
#include "gui/message_dlg.h"
#include "gui/patient_form.h"
#include "gui/qt_text.h"
#include "gui/style.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace ql::gui {

namespace {

// The plain system message box: its buttons carry the message's captions.
int showPlainBox(QWidget* owner, const Message& msg) {
    QMessageBox box(owner);
    box.setWindowTitle(QStringLiteral("Quenlark"));
    box.setText(fromCp(msg.text));
    QAbstractButton* left =
        msg.leftCaption.empty() ? nullptr : box.addButton(fromCp(msg.leftCaption), QMessageBox::AcceptRole);
    QAbstractButton* right =
        msg.rightCaption.empty() ? nullptr : box.addButton(fromCp(msg.rightCaption), QMessageBox::RejectRole);
    if (!left && !right)
        left = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Escape and the close box answer 255 and never one of the captions (QMessageBox would take the right-hand
    // button for them): a hidden button receives them.
    QPushButton* escape = box.addButton(QMessageBox::Cancel);
    escape->hide();
    box.setEscapeButton(escape);
    box.exec();
    if (box.clickedButton() && box.clickedButton() == left)
        return kAnswerLeft;
    if (box.clickedButton() && box.clickedButton() == right)
        return kAnswerRight;
    return kAnswerEscape;
}

} // namespace

int showPortMessage(QWidget* owner, const Message& msg) {
    if (msg.kind == MessageKind::PlainBox)
        return showPlainBox(owner, msg);
    const bool hasLeft = !msg.leftCaption.empty();
    const bool hasRight = !msg.rightCaption.empty();
    if (hasLeft && !hasRight) {
        const int a = TBVMessageDlg::showMessage(owner, fromCp(msg.text), QString(), fromCp(msg.leftCaption), 0, 0, 1);
        return a == 1 ? kAnswerLeft : kAnswerEscape;
    }
    return TBVMessageDlg::showMessage(owner, fromCp(msg.text), fromCp(msg.leftCaption), fromCp(msg.rightCaption), 0, 0,
                                      hasLeft ? 0 : 1);
}

QtUi::QtUi(const Clock& clock) : m_clock(clock) {}

QtUi::~QtUi() {
    if (m_patientForm && !m_patientForm->parent())
        delete m_patientForm.data();
}

void QtUi::attach(TFQuenlarkMain* window, RunningState* run) {
    m_window = window;
    m_run = run;
    if (m_window) {
        for (const auto& [line, base] : m_pendingLines)
            m_window->addListLine(fromCp(line), fromCp(base));
        m_pendingLines.clear();
    }
}

int QtUi::message(const Message& msg) {
    if (m_ask)
        return m_ask(msg);
    return showForm(msg);
}

int QtUi::showForm(const Message& msg) {
    return showPortMessage(m_window, msg);
}

TFORMVerarbeiten* QtUi::patientFormWidget() {
    if (!m_patientForm) {
        const Clock* clock = &m_clock;
        m_patientForm = new TFORMVerarbeiten(
            m_window, [this](const Message& m) { return message(m); }, [clock] { return toLocal(clock->now()); });
    }
    return m_patientForm;
}

bool QtUi::patientForm(PatientFormData& data) {
    TFORMVerarbeiten* form = patientFormWidget();
    form->load(data);
    form->exec();
    form->store(data);
    if (m_run)
        m_run->firstBig = data.firstBig;
    return true;
}

bool QtUi::labelPrintOptions(LabelPrintChoice& choice) {
    TFormbarcode form(m_window);
    form.load(choice);
    form.exec();
    choice = form.choice();
    return true;
}

void QtUi::listLine(std::string_view line) {
    packetListLine(line, {});
}

// A line without its packet still opens the archive when its third word is a packet name, as lines of the
// receiver and the error exit name their packet there.
void QtUi::packetListLine(std::string_view line, std::string_view packetBase) {
    std::string base(packetBase);
    if (base.empty()) {
        std::string third = text::trim(text::word(line, 3));
        const std::size_t dot = third.find('.');
        if (dot != std::string::npos)
            third.resize(dot);
        base = third;
    }
    if (!m_window) {
        m_pendingLines.emplace_back(line, base);
        return;
    }
    m_window->addListLine(fromCp(line), fromCp(base));
}

std::size_t QtUi::listSize() const {
    return m_window ? static_cast<std::size_t>(m_window->listCount()) : m_pendingLines.size();
}

void QtUi::listTrimFront(std::size_t count) {
    if (m_window) {
        m_window->trimList(static_cast<int>(std::min<std::size_t>(count, 1u << 30)));
        return;
    }
    m_pendingLines.erase(m_pendingLines.begin(),
                         m_pendingLines.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_pendingLines.size())));
}

void QtUi::setLamp(std::string_view name, Colour colour) {
    if (m_window)
        m_window->setLampColour(name, toQColor(colour));
}

void QtUi::setLabel(std::string_view name, std::string_view text, Colour background, Colour font) {
    if (!m_window)
        return;
    const QColor bg = toQColor(background);
    m_window->setLabelText(name, fromCp(text), background == Colour::ButtonFace ? nullptr : &bg, toQColor(font));
}

void QtUi::setChecked(std::string_view name, bool checked) {
    if (m_window)
        m_window->setCheckedByName(name, checked);
}

void QtUi::setEnabled(std::string_view name, bool enabled) {
    if (m_window)
        m_window->setEnabledByName(name, enabled);
}

void QtUi::beep() {
    QApplication::beep();
}

void QtUi::bringToFront() {
    if (!m_window)
        return;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

std::string waitingPacketsText(std::size_t count) {
    if (count == 0)
        return {};
    if (count == 1)
        return "1 Paket wartet";
    return std::to_string(count) + " Pakete warten";
}

void QtUi::showWaitingPackets(std::size_t count) {
    const bool changed = count != m_waiting;
    m_waiting = count;
    if (m_showWaiting) {
        m_showWaiting(count);
        return;
    }
    if (!changed || !m_window)
        return;
    if (count == 0)
        m_window->statusBar()->clearMessage();
    else
        m_window->statusBar()->showMessage(fromCp(waitingPacketsText(count)));
}

} // namespace ql::gui
