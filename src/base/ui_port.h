#pragma once

// The one way the pipeline reaches the user. The desktop program implements it with its forms; the headless
// service writes messages to standard error and answers every question as Escape would; tests script it.
// All texts are Windows-1252 bytes, as the rest of the pipeline; implementations convert for display.

#include <string>
#include <string_view>
#include <vector>

namespace ql {

// Answers of the program's message form.
inline constexpr int kAnswerLeft = 0;
inline constexpr int kAnswerRight = 1;
inline constexpr int kAnswerEscape = 255;

enum class MessageKind {
    Form,     // the program's own message form (one or two captioned buttons)
    PlainBox, // the plain system message box some messages use
};

struct Message {
    std::string text;         // may contain "\r\n"
    std::string leftCaption;  // e.g. "Abbruch", "ok", "weiter"
    std::string rightCaption; // empty for a one-button message
    MessageKind kind = MessageKind::Form;
};

// Colours the status display uses.
enum class Colour { ButtonFace, Lime, Red, Yellow, Black, Green, Blue, Aqua, Fuchsia, White, Gray, Maroon };

// Data of the patient assignment form: what the pipeline proposes and what the user confirms.
struct PatientFormData {
    std::string description;          // packet description, lines separated by LF
    std::vector<std::string> results; // result list shown in the form
    std::string patientId;
    std::string name;
    std::string firstName;
    std::string birthDate; // "dd.mm.yyyy" or as typed
    std::string sex;       // "M", "W" or "U"
    std::string feeCode;   // "LZK", "LZP", "LZB" or empty
    bool firstBig = true;  // capitalise first letters
    bool barcodeEntry = false;
    bool orvel = false; // customer variant header
    // Check box "Daten beim nächsten Paket wieder vorschlagen" (`nochmal`): shown and returned by the form; the
    // assignment logic proposes the remembered patient for the next packet while it is ticked.
    bool proposeAgain = false;
};

// What the label print options dialog shows and the user chooses.
struct LabelPrintChoice {
    int count = 1;          // "Anzahl Etiketten", 1 to 99
    bool cutEach = false;   // "Etiketten einzeln schneiden" (otherwise "Etiketten erst am Ende schneiden")
    bool keepFixed = false; // "Fenster nicht mehr einblenden"
};

class UiPort {
public:
    virtual ~UiPort() = default;

    // Shows a message or question; returns kAnswerLeft, kAnswerRight or kAnswerEscape.
    virtual int message(const Message& msg) = 0;

    // Shows the patient assignment form with the proposal in `data`; the user's input is written back.
    // Returns false when the form was cancelled.
    virtual bool patientForm(PatientFormData& data) = 0;

    // Packet list (`Memo1`).
    virtual void listLine(std::string_view line) = 0;
    // A list line that reports a packet: the window keeps the packet's base name ("X01" + five hex digits) with
    // the line, so that a double-click can show the packet's archived record set.
    virtual void packetListLine(std::string_view line, std::string_view packetBase) {
        (void)packetBase;
        listLine(line);
    }
    virtual std::size_t listSize() const = 0;
    // Deletes the first `count` lines of the packet list.
    virtual void listTrimFront(std::size_t count) = 0;

    // Named status elements of the main window ("lampeauswertung", "LabelVerarbeitung", ...).
    virtual void setLamp(std::string_view name, Colour colour) = 0;
    virtual void setLabel(std::string_view name, std::string_view text, Colour background = Colour::ButtonFace,
                          Colour font = Colour::Black) = 0;
    // Menu item check state (e.g. "machweiter").
    virtual void setChecked(std::string_view name, bool checked) = 0;
    // Enables or disables a control (e.g. the port check box "iscom1"). Nothing to do without a window.
    virtual void setEnabled(std::string_view name, bool enabled) {
        (void)name;
        (void)enabled;
    }

    // The label print options dialog, modal, preset from `choice`; the choice is written back when the dialog
    // closes. False when no dialog can be shown (no window): the job prints with the stored settings.
    virtual bool labelPrintOptions(LabelPrintChoice& choice) {
        (void)choice;
        return false;
    }

    virtual void beep() = 0;
    virtual void bringToFront() = 0;

    // How many packets wait in the data directory behind the one just evaluated (0: none); the window shows it as
    // "n Pakete warten" while a backlog is worked through. Nothing to do without a window.
    virtual void showWaitingPackets(std::size_t count) { (void)count; }
};

// Convenience: a one-button message form.
inline int notify(UiPort& ui, std::string_view text, std::string_view caption) {
    return ui.message(Message{std::string(text), std::string(caption), {}, MessageKind::Form});
}

} // namespace ql
