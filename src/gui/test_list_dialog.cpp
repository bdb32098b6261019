/*
 * Modal editor for the COM1 test list: a grid shows a working copy, and each command (mark toggle,
 * insert, delete, clear, base list load, row drag by the handle column, cell input box) changes
 * only that copy and sets a modified flag. showModal copies the caller's list and Para1/Para2
 * choice in, and closeRequest asks whether to save, then writes the copy and hands it back, or
 * reloads the file to discard. The grid model reads the copy directly, so each command ends with
 * refresh, which resets the view, the count label and the current cell.
 */
#include "gui/test_list_dialog.h"

#include "base/codepage.h"
#include "base/ini.h"
#include "base/text.h"
#include "gui/qt_text.h"
#include "gui/rtf_text.h"
#include "platform/fs.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

namespace ql::gui {

using namespace ql::literals;

namespace {

// Message texts are built as code page 1252 text, so the path's UTF-8 form is converted before it
// is appended.
std::string pathText(const std::filesystem::path& path) {
    return codepage::utf8ToCp1252(path.string());
}

// The row's field shown in each grid column (none for the handle).
std::string config::TestListRow::*const kColumnFields[TFORMFilterCOM1::ColumnCount] = {
    nullptr,
    &config::TestListRow::mark,
    &config::TestListRow::ident,
    &config::TestListRow::alias,
    &config::TestListRow::unit,
    &config::TestListRow::reference,
    &config::TestListRow::feeCodes,
};

// The column index picks a member pointer from kColumnFields. The handle column holds nullptr, so
// callers must keep column within Mark..ColumnCount-1, as data() and editCell do before calling.
std::string& cell(config::TestListRow& row, int column) {
    return row.*kColumnFields[column];
}

const std::string& cell(const config::TestListRow& row, int column) {
    return row.*kColumnFields[column];
}

} // namespace

// Used when filter.rtf cannot be read from the program directory.
std::string builtInTestListHelp() {
    return "Test-Liste COM1: welche Tests des Laborgeräts weitergegeben werden, unter welchem Namen, mit welcher "
           "Einheit, welchen Normwerten und welchen Leistungsziffern.\r\n"
           "\r\n"
           "Auswahl: Tests mit der Markierung \"X\" werden weitergegeben, Tests mit \"-\" nicht. Bei "
           "ausgeschaltetem Editor schaltet ein Doppelklick oder die Enter-Taste die Markierung der Zeile um. Das "
           "Menü der rechten Maustaste bietet: Zeilen-Markierung EIN / AUS, Zeile einfügen (Einfg), Zeile löschen "
           "(Entf), Tabelle löschen und Original-Testtabelle laden.\r\n"
           "\r\n"
           "Drag & Drop: Eine Zeile am grauen Griff links mit der Maus fassen und an die gewünschte Stelle ziehen.\r\n"
           "\r\n"
           "Editor: Die Taste \"Editor\" (Alt+E) schaltet den Editor ein und aus. Bei eingeschaltetem Editor öffnet "
           "ein Doppelklick oder die Enter-Taste auf einer Zelle ein Eingabefeld für diese Zelle.\r\n"
           "\r\n"
           "Test: die genaue Bezeichnung, die das Laborgerät sendet. Alias-Name: der Name, unter dem der Test "
           "weitergegeben wird.\r\n"
           "\r\n"
           "Einheit: die Einheit für Geräte, die keine senden, wahlweise mit einer Umrechnung in eckigen Klammern "
           "davor: [Nachkommastellen Rechenzeichen Faktor]Einheit. Beispiel: \"[3/1.613]mmol/l\" teilt den Wert "
           "durch 1.613 und gibt ihn mit 3 Nachkommastellen und der Einheit mmol/l weiter. Rechenzeichen: + - * /, "
           "Dezimalpunkt \".\".\r\n"
           "\r\n"
           "Normwerte: leer, ein Wertepaar oder fünf Wertepaare; unterer und oberer Wert und die Paare werden "
           "durch \";\" getrennt, Dezimalpunkt \".\". Die fünf Paare gelten in dieser Reihenfolge für: Kind (bzw. "
           "allgemein), Frau, Mann, Rentnerin, Rentner. Statt des unteren Wertes kann \"ab\" oder \"bis\" stehen, "
           "gefolgt von einem Leerzeichen. Beispiele:\r\n"
           "    0;4.5;0;6;0;7.3;0;7.5;0;8\r\n"
           "    bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8\r\n"
           "    ab 20\r\n"
           "\r\n"
           "Leistungsziffern: jede Ziffer mit vorangestelltem Kürzel LZK (Kassenpatient), LZP (Privatpatient) "
           "oder LZB (BG-Fall), getrennt durch Leerzeichen, z.B. \"LZK3550 LZP3550\".\r\n"
           "\r\n"
           "Para1 / Para2: Die Test-Bezeichnung wird mit dem ersten bzw. zweiten Teil eines zusammengesetzten "
           "Testnamens (Teile getrennt durch \"^\") verglichen.\r\n"
           "\r\n"
           "Beim Schließen des Fensters werden Änderungen nach Rückfrage gespeichert."_cp;
}

// The grid's view of the dialog's working copy: it reads the rows directly, so the grid always shows the list
// that will be saved.
class TestListModel : public QAbstractTableModel {
public:
    // Holds a reference to the dialog's working copy, so a new list assigned to m_working is read
    // through the same reference, but the view only sees it after reload().
    TestListModel(const config::TestList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {}

    // A flat table: any valid parent index has no child rows or columns.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_list.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : TFORMFilterCOM1::ColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Guards against the view asking for a row after the list shrank but before the next
        // reset.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const config::TestListRow& row = m_list.row(static_cast<std::size_t>(index.row()));
        const int column = index.column();
        // The tooltip shows a cell the column is too narrow for in full.
        if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && column != TFORMFilterCOM1::Handle)
            return fromCp(cell(row, column));
        // The handle column is painted grey as the drag grip, and rows whose active() is true get
        // a light green background in every other column.
        if (role == Qt::BackgroundRole) {
            if (column == TFORMFilterCOM1::Handle)
                return QColor(192, 192, 192);
            if (row.active())
                return QColor(226, 244, 226);
        }
        if (role == Qt::TextAlignmentRole && column == TFORMFilterCOM1::Mark)
            return static_cast<int>(Qt::AlignCenter);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const titles[TFORMFilterCOM1::ColumnCount] = {
            "", "Auswahl", "Test", "Alias-Name", "Einheit", "Normwerte", "Leistungsziffern"};
        // A section outside the seven titles gives an empty value instead of reading past the
        // array.
        return section >= 0 && section < TFORMFilterCOM1::ColumnCount ? u8(titles[section]) : QVariant();
    }

    // The handle is enabled but not selectable, and no cell is editable in place, because all
    // edits go through askText.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        if (index.column() == TFORMFilterCOM1::Handle)
            return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // An empty reset makes the view re-read rows and cells, which is how every change to the
    // working copy reaches the grid.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const config::TestList& m_list;
};

// m_working starts as a copy of the caller's list and is replaced again by startEditing on each
// showModal.
TFORMFilterCOM1::TFORMFilterCOM1(config::TestList& list, std::filesystem::path listPath,
                                 std::filesystem::path programDir, UiPort& ui, QWidget* parent)
    : QDialog(parent), m_list(list), m_listPath(std::move(listPath)), m_programDir(std::move(programDir)), m_ui(ui),
      m_working(list) {
    setObjectName(QStringLiteral("FORMFilterCOM1"));
    setWindowTitle(QStringLiteral("QUENLARK  Setup  Test-Liste  COM1"));
    setModal(true);
    resize(820, 640);

    m_help = new QPlainTextEdit(this);
    m_help->setObjectName(QStringLiteral("RichEdit1"));
    m_help->setReadOnly(true);
    // Click focus only, so Tab and the initial focus skip the help text and stay on the grid and
    // controls.
    m_help->setFocusPolicy(Qt::ClickFocus);
    m_help->setMinimumHeight(150);
    std::string help;
    // filter.rtf is converted to plain text; when the file cannot be read, the built-in help is
    // shown instead.
    if (std::optional<std::string> rtf = platform::readFile(m_programDir / "filter.rtf"))
        help = rtfToPlainText(*rtf);
    else
        help = builtInTestListHelp();
    m_help->setPlainText(fromCp(help));

    m_editor = new QPushButton(QStringLiteral("&Editor"), this);
    m_editor->setObjectName(QStringLiteral("TasteEditor"));
    m_editor->setToolTip(QStringLiteral("  Editor aktivieren   "));
    m_editor->setCheckable(true);
    // Neither default nor auto-default, so Return in the dialog does not switch the editor through
    // a default button.
    m_editor->setAutoDefault(false);
    m_editor->setDefault(false);
    connect(m_editor, &QPushButton::toggled, this, [this] { applyEditorMode(); });

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("Label1"));
    m_para1Box = new QCheckBox(QStringLiteral("Para1"), this);
    m_para1Box->setObjectName(QStringLiteral("Para1"));
    m_para2Box = new QCheckBox(QStringLiteral("Para2"), this);
    m_para2Box->setObjectName(QStringLiteral("Para2"));
    // Para1 and Para2 exclude each other. clicked fires only on user clicks, not on setChecked, so
    // startEditing and the discard path set the boxes without marking the list modified.
    connect(m_para1Box, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            m_para2Box->setChecked(false);
        changed();
    });
    connect(m_para2Box, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            m_para1Box->setChecked(false);
        changed();
    });

    m_model = new TestListModel(m_working, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->setModel(m_model);
    // In-place editing stays off, so cells change only through the input box opened by
    // editCurrent.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own dragging is off, and rows are moved by the handle logic in handleGridMouse instead.
    m_grid->setDragEnabled(false);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    QHeaderView* header = m_grid->horizontalHeader();
    header->setMinimumSectionSize(kHandleWidth);
    header->setSectionResizeMode(Handle, QHeaderView::Fixed);
    header->setStretchLastSection(true);
    m_grid->setColumnWidth(Handle, kHandleWidth);
    m_grid->setColumnWidth(Mark, 60);
    m_grid->setColumnWidth(Ident, 130);
    m_grid->setColumnWidth(Alias, 130);
    m_grid->setColumnWidth(Unit, 130);
    m_grid->setColumnWidth(Reference, 190);
    // No heading is cut: a column is at least as wide as its heading needs.
    int gridWidth = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        if (column != Handle)
            m_grid->setColumnWidth(column, std::max(m_grid->columnWidth(column), header->sectionSizeHint(column)));
        gridWidth += m_grid->columnWidth(column);
    }
    // The summed column widths plus the vertical scroll bar and both frame edges form the minimum
    // width, so every column fits without horizontal scrolling.
    m_grid->setMinimumWidth(gridWidth + m_grid->verticalScrollBar()->sizeHint().width() + 2 * m_grid->frameWidth());
    // The grid filter catches keys, the viewport filter catches mouse events, and mouse tracking
    // delivers moves without a pressed button, so the cursor can change over the handle.
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    m_grid->viewport()->setMouseTracking(true);
    // A double click on the handle is ignored here, because handleGridMouse consumes it as part of
    // a drag.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.column() != Handle)
            editCurrent();
    });

    // Each action belongs to the grid and appears through its ActionsContextMenu policy.
    auto addCommand = [this](const QString& text, const char* name, void (TFORMFilterCOM1::*command)()) {
        auto* action = new QAction(text, m_grid);
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, command);
        m_grid->addAction(action);
    };
    // The keys are handled by the grid itself (see eventFilter); the menu only names them.
    addCommand(QStringLiteral("Zeilen-Markierung EIN / AUS"), "MarkierungEinAus", &TFORMFilterCOM1::toggleMarkCommand);
    // The tab only shows the key name at the right of the menu entry; no shortcut is set, and the
    // key itself is handled in eventFilter.
    addCommand(u8("Zeile einfügen\tEinfg"), "ZeileEinfuegen", &TFORMFilterCOM1::insertRowCommand);
    addCommand(u8("Zeile löschen\tEntf"), "ZeileLoeschen", &TFORMFilterCOM1::deleteRowCommand);
    addCommand(u8("Tabelle löschen"), "TabelleLoeschen", &TFORMFilterCOM1::clearTableCommand);
    addCommand(QStringLiteral("Original-Testtabelle laden"), "OriginalLaden", &TFORMFilterCOM1::loadBaseListCommand);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_editor);
    controls->addSpacing(12);
    controls->addWidget(m_count);
    controls->addSpacing(24);
    controls->addWidget(m_para1Box);
    controls->addWidget(m_para2Box);
    controls->addStretch();

    auto* main = new QVBoxLayout(this);
    main->addWidget(m_help, 1);
    main->addLayout(controls);
    main->addWidget(m_grid, 3);

    // Starts with the editor off (row selection) and the current cell on the first row's Mark
    // column, when there is a row.
    applyEditorMode();
    refresh(0, Mark);
}

TFORMFilterCOM1::~TFORMFilterCOM1() = default;

void TFORMFilterCOM1::showModal(bool para1, bool para2) {
    startEditing(para1, para2);
    // Never larger than the screen (a small screen, a large scale factor): the grid scrolls instead.
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(size().boundedTo(QSize(area.width() - 24, area.height() - 64)));
    }
    m_grid->setFocus(); // Enter, Insert and Delete work at once
    exec();
}

void TFORMFilterCOM1::startEditing(bool para1, bool para2) {
    // Any edits left from an earlier showing are dropped, and the shown Para values are kept so
    // that a discard can restore them.
    m_working = m_list;
    // At most one of the two is on; Para1 wins when a caller passes both.
    m_shownPara1 = para1;
    m_shownPara2 = para2 && !para1;
    m_para1 = m_shownPara1;
    m_para2 = m_shownPara2;
    m_para1Box->setChecked(m_shownPara1);
    m_para2Box->setChecked(m_shownPara2);
    m_editor->setChecked(false);
    m_modified = false;
    refresh(0, Mark);
}

// The editor is switched off first. Only a modified list asks: "Ja" saves, "Nein" reloads the
// file, and any other answer keeps editing. The result is false whenever the dialog stays open.
bool TFORMFilterCOM1::closeRequest() {
    m_editor->setChecked(false);
    if (m_modified) {
        m_ui.beep();
        const int answer = m_ui.message(Message{"Setup sichern ?", "Ja", "Nein", MessageKind::PlainBox});
        if (answer == kAnswerLeft) {
            if (!m_working.save(m_listPath)) {
                // The edits stay in the dialog so that nothing is lost; the user can close again or discard.
                m_ui.beep();
                m_ui.message(Message{"Datei kann nicht geschrieben werden:\r\n" + pathText(m_listPath),
                                     "OK",
                                     {},
                                     MessageKind::PlainBox});
                return false;
            }
            // The caller's list and Para choice are updated only after a successful write, so a
            // caller sees no edits that were not saved.
            m_list = m_working;
            m_para1 = m_para1Box->isChecked();
            m_para2 = m_para2Box->isChecked();
        } else if (answer == kAnswerRight) {
            // Discarding rereads the list file rather than copying m_list, so both copies end up
            // equal to what is on disk.
            m_list = config::TestList::load(m_listPath);
            m_working = m_list;
            m_para1Box->setChecked(m_shownPara1);
            m_para2Box->setChecked(m_shownPara2);
            refresh(currentRow(), Mark);
        } else {
            return false; // the question was escaped: keep editing
        }
        m_modified = false;
    }
    // done() is called only when shown, because closeRequest can also run while the dialog is
    // hidden.
    if (isVisible())
        QDialog::done(QDialog::Accepted);
    return true;
}

// Escape and the close box go through closeRequest, and when that returns false the dialog stays
// open because done() is never called.
void TFORMFilterCOM1::reject() {
    closeRequest();
}

bool TFORMFilterCOM1::editorOn() const {
    return m_editor->isChecked();
}

void TFORMFilterCOM1::toggleEditor() {
    m_editor->toggle();
}

// With the editor on, single cells are selected; with it off, whole rows are. Setting the current
// index again selects it under the new behaviour.
void TFORMFilterCOM1::applyEditorMode() {
    const QModelIndex current = m_grid->currentIndex();
    m_grid->setSelectionBehavior(editorOn() ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    m_grid->clearSelection();
    if (current.isValid())
        m_grid->setCurrentIndex(current);
}

// Rows outside the list are ignored. The column is clamped so that the handle never becomes
// current: column 0 becomes Mark, and column 9 becomes the last column.
void TFORMFilterCOM1::setCurrentCell(int row, int column) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_grid->setCurrentIndex(m_model->index(row, std::clamp(column, static_cast<int>(Mark), ColumnCount - 1)));
}

// Returns -1 when there is no current cell, or when it lies past the end of a list that has just
// shrunk.
int TFORMFilterCOM1::currentRow() const {
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid() || current.row() >= static_cast<int>(m_working.size()))
        return -1;
    return current.row();
}

QString TFORMFilterCOM1::helpText() const {
    return m_help->toPlainText();
}

QString TFORMFilterCOM1::countText() const {
    return m_count->text();
}

void TFORMFilterCOM1::changed() {
    m_modified = true;
}

// Example: deleting row 4 of 5 leaves 4 rows, so the clamp makes row 3 current. An empty list
// leaves no current cell.
void TFORMFilterCOM1::refresh(int currentRow, int currentColumn) {
    m_model->reload();
    m_count->setText(fromCp(m_working.countLabel()));
    const int rows = static_cast<int>(m_working.size());
    if (rows > 0)
        setCurrentCell(std::clamp(currentRow, 0, rows - 1), currentColumn);
}

// true only for "OK"; "Nein" and an escaped box both count as no.
bool TFORMFilterCOM1::confirm(std::string text) {
    return m_ui.message(Message{std::move(text), "OK", "Nein", MessageKind::PlainBox}) == kAnswerLeft;
}

// With the editor off, Enter or a double click toggles the row's mark; with it on, they open the
// input box for the current cell.
void TFORMFilterCOM1::editCurrent() {
    const int row = currentRow();
    if (row < 0)
        return;
    if (!editorOn()) {
        toggleMarkCommand();
        return;
    }
    editCell(row, m_grid->currentIndex().column());
}

// When m_inputBox is set, it supplies the answer in place of the QInputDialog. A cancelled box
// gives nullopt, which leaves the cell unchanged.
std::optional<std::string> TFORMFilterCOM1::askText(const QString& caption, const QString& prompt,
                                                    const std::string& current) {
    std::optional<QString> entered;
    if (m_inputBox) {
        entered = m_inputBox(caption, prompt, fromCp(current));
    } else {
        QInputDialog box(this);
        box.setObjectName(QStringLiteral("InputBox"));
        box.setWindowTitle(caption);
        box.setLabelText(prompt);
        box.setTextValue(fromCp(current));
        // Wide enough for the whole caption in the title bar and the prompt on one line.
        const QFontMetrics metrics(box.font());
        // Example: a caption 300 pixels wide makes the box at least 460 pixels wide, unless the
        // prompt needs more.
        box.setMinimumWidth(std::max(metrics.horizontalAdvance(caption) + 160, metrics.horizontalAdvance(prompt) + 48));
        if (box.exec() == QDialog::Accepted)
            entered = box.textValue();
    }
    if (!entered)
        return std::nullopt;
    // One cell is one line of the port file: a pasted line break would start a new key there.
    std::string value = toCp(*entered);
    // Example: "a\r\nb" becomes "a  b", one space for each break character.
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    return value;
}

// The Mark column toggles instead of asking, and the handle or an out-of-range column does
// nothing. For the other columns a caption and prompt are chosen; Normwerte and Leistungsziffern
// point the user to the help field.
void TFORMFilterCOM1::editCell(int row, int column) {
    const auto index = static_cast<std::size_t>(row);
    if (column == Mark) {
        toggleMarkCommand();
        return;
    }
    if (column <= Handle || column >= ColumnCount)
        return;

    const QString ident = fromCp(m_working.row(index).ident);
    const QString detailPrompt = QStringLiteral("Test: ") + ident + QStringLiteral(" (Hinweise im Infofeld beachten)");
    QString caption;
    QString prompt = QStringLiteral("Test: ") + ident;
    switch (column) {
    case Ident:
        caption = u8("Eingabe Laborgerät-Testident");
        prompt = QStringLiteral("genaue Bezeichnung angeben (Leerzeichen trennt)");
        break;
    case Alias:
        caption = QStringLiteral("Eingabe Alias-Name");
        break;
    case Unit:
        caption = QStringLiteral("Eingabe Einheit");
        break;
    case Reference:
        caption = QStringLiteral("Eingabe Normwerte");
        prompt = detailPrompt;
        break;
    default:
        caption = QStringLiteral("Eingabe Leistungsziffern");
        prompt = detailPrompt;
        break;
    }

    std::optional<std::string> entered = askText(caption, prompt, cell(m_working.row(index), column));
    // The row index is checked again after the box returns, before anything is written to the row.
    if (!entered || index >= m_working.size())
        return;
    // Normwerte are stored in lower case, so "BIS 4.5" becomes "bis 4.5", the form the help text
    // describes.
    if (column == Reference)
        *entered = text::lower(*entered);

    config::TestListRow& r = m_working.row(index);
    std::string& target = cell(r, column);
    // The compare is made before the assignment, so entering the same text again does not mark the
    // list modified.
    bool differs = target != *entered;
    target = *entered;
    // A new test name fills an empty alias: ident "GLU" with alias "  " gives alias "GLU".
    if (column == Ident && text::trim(r.alias).empty() && !r.ident.empty()) {
        r.alias = r.ident;
        differs = true;
    }
    if (differs)
        changed();
    refresh(row, column);
    // The entry is stored before it is checked, so an invalid Normwerte entry stays in the list
    // and the message only warns.
    if (column == Reference && !config::isValidReferenceEntry(r.reference))
        notify(m_ui, config::invalidReferenceMessage(), "Abbruch");
}

// Nothing is marked modified when toggleMark reports that it did not toggle the row.
void TFORMFilterCOM1::toggleMarkCommand() {
    const int row = currentRow();
    const int column = m_grid->currentIndex().column();
    if (row < 0 || !m_working.toggleMark(static_cast<std::size_t>(row)))
        return;
    changed();
    refresh(row, column);
}

// A current row is required unless the list is empty. An empty list gets a single row with an
// empty mark; otherwise insertRow works at the current row.
void TFORMFilterCOM1::insertRowCommand() {
    const int row = currentRow();
    if (row < 0 && m_working.size() > 0)
        return;
    if (!confirm("Sie möchten eine Zeile einfügen ?"_cp))
        return;
    if (m_working.size() == 0) {
        // An empty list (a port file with "count=0") still gets its first row.
        config::TestListRow empty;
        empty.mark.clear();
        m_working = config::TestList({empty});
    } else if (!m_working.insertRow(static_cast<std::size_t>(row))) {
        return;
    }
    changed();
    // row is -1 when the list was empty, so the new first row becomes current.
    refresh(std::max(row, 0), m_grid->currentIndex().column());
}

// Deleting asks twice, and either "Nein" leaves the row in place.
void TFORMFilterCOM1::deleteRowCommand() {
    const int row = currentRow();
    if (row < 0)
        return;
    if (!confirm("Sie möchten diese Zeile löschen ?"_cp))
        return;
    if (!confirm("Sie möchten diese Zeile wirklich löschen ?"_cp))
        return;
    const int column = m_grid->currentIndex().column();
    if (!m_working.deleteRow(static_cast<std::size_t>(row)))
        return;
    changed();
    refresh(row, column);
}

void TFORMFilterCOM1::clearTableCommand() {
    m_working.clearTable();
    changed();
    // With no rows left, refresh sets no current cell.
    refresh(0, Mark);
}

// Asks first, then takes a .bl file from the m_fileChooser hook or a file dialog in the program
// directory. It refuses an unreadable file, or one without an [items] section in any letter case,
// and then replaces the whole working copy, which is saved only on close.
void TFORMFilterCOM1::loadBaseListCommand() {
    if (!confirm("Original-Testtabelle wiederherstellen !\r\nBetätigen Sie dazu den OK-Button."_cp))
        return;
    const QString caption = QStringLiteral("Basisliste Laborwerte (BL) laden ...");
    const QString directory = QString::fromStdString(m_programDir.string());
    const QString pattern = QStringLiteral("*.bl");
    QString chosen;
    if (m_fileChooser) {
        chosen = m_fileChooser(caption, directory, pattern);
    } else {
        QFileDialog dialog(this, caption, directory, pattern);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDefaultSuffix(QStringLiteral("bl"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty())
        return;

    // A base list replaces the whole grid, so a file that cannot be one is refused instead of turning the list
    // into 50 empty rows.
    const std::filesystem::path path(chosen.toStdString());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !platform::readFile(path)) {
        m_ui.message(Message{"Datei kann nicht gelesen werden:\r\n" + pathText(path), "OK", {}, MessageKind::PlainBox});
        return;
    }
    const std::vector<std::string> sections = IniFile(path).sections();
    if (std::none_of(sections.begin(), sections.end(),
                     [](const std::string& s) { return text::iequals(s, "items"); })) {
        m_ui.message(Message{
            "Datei enthält keine Test-Liste [items]:\r\n"_cp + pathText(path), "OK", {}, MessageKind::PlainBox});
        return;
    }
    m_working = config::TestList::load(path);
    changed();
    refresh(0, Mark);
}

// Negative indexes are rejected before the size_t casts, and the current cell follows the row to
// its new place.
bool TFORMFilterCOM1::moveRow(int from, int to) {
    if (from < 0 || to < 0 || !m_working.moveRow(static_cast<std::size_t>(from), static_cast<std::size_t>(to)))
        return false;
    changed();
    refresh(to, m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : Mark);
    return true;
}

// Returns true when the event is consumed. A left press on the handle starts a drag from that row,
// moves are consumed while dragging so the view's selection does not follow, and a release on
// another row moves the dragged row there.
bool TFORMFilterCOM1::handleGridMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    const bool onHandle = m_grid->columnAt(pos.x()) == Handle;
    QWidget* viewport = m_grid->viewport();
    switch (event->type()) {
    case QEvent::MouseMove:
        if (m_dragFrom >= 0 || onHandle)
            viewport->setCursor(Qt::DragMoveCursor);
        else
            viewport->unsetCursor();
        return m_dragFrom >= 0;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton || !onHandle)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragFrom = m_grid->rowAt(pos.y());
            if (m_dragFrom >= 0) {
                setCurrentCell(m_dragFrom, m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : Mark);
                viewport->setCursor(Qt::DragMoveCursor);
            }
        }
        return true;
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton || m_dragFrom < 0)
            return false;
        const int from = m_dragFrom;
        // rowAt gives -1 below the last row, so a release there ends the drag without moving
        // anything.
        const int to = m_grid->rowAt(pos.y());
        m_dragFrom = -1;
        if (!onHandle)
            viewport->unsetCursor();
        if (to >= 0 && to != from)
            moveRow(from, to);
        return true;
    }
    default:
        return false;
    }
}

bool TFORMFilterCOM1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            if (handleGridMouse(event))
                return true;
            break;
        default:
            break;
        }
    } else if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and Alt combinations go on unhandled, so shortcuts such as Alt+E keep working while
        // the grid has focus.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return QDialog::eventFilter(watched, event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            editCurrent();
            return true;
        case Qt::Key_Insert:
            insertRowCommand();
            return true;
        case Qt::Key_Delete:
            deleteRowCommand();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ql::gui

#include "moc_test_list_dialog.cpp"
