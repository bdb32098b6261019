#pragma once

// The test list editor: shows the port's test list as a grid, lets the user mark, edit, insert, delete, move and
// replace rows, and on closing either saves the list to the port file and hands it to the evaluation, or reloads
// the saved list and drops the changes. The dialog edits a working copy; the running program's list changes only
// when the user closes the dialog.

#include "base/ui_port.h"
#include "config/test_list.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace ql::gui {

class TestListModel;

// The help shown when "filter.rtf" is missing (Windows-1252).
std::string builtInTestListHelp();

class TFORMFilterCOM1 : public QDialog {
    Q_OBJECT
public:
    // Columns of the grid: the grey drag handle, then the six columns of the file with the mark first.
    enum Column { Handle = 0, Mark, Ident, Alias, Unit, Reference, FeeCodes, ColumnCount };
    static constexpr int kHandleWidth = 22;

    using InputBox = std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                                          const QString& defaultText)>;
    using FileChooser =
        std::function<QString(const QString& caption, const QString& directory, const QString& pattern)>;

    // `list` is the running program's test list (the evaluation reads it); `listPath` is the port file
    // DATA/quencom1.ini; `programDir` holds "filter.rtf" and the base lists (*.bl); `ui` shows the messages.
    TFORMFilterCOM1(config::TestList& list, std::filesystem::path listPath, std::filesystem::path programDir,
                    UiPort& ui, QWidget* parent = nullptr);
    ~TFORMFilterCOM1() override;

    // Shows the dialog modally with the parameter choice as given and returns when it has been closed.
    void showModal(bool para1, bool para2);
    // What showModal does before its modal loop: the working copy becomes the running list, the check boxes take
    // the given choice, the editor is off and nothing counts as modified.
    void startEditing(bool para1, bool para2);
    // The close rule: switches the editor off; a modified list is saved (Yes) or reloaded from the port file (No).
    // Returns true when the dialog may close (and closes it when it is shown); false keeps it open: the question
    // was escaped or the port file could not be written.
    bool closeRequest();

    // The parameter choice as it stood when the dialog was last closed with "Yes" (a "No" restores the choice
    // showModal was given).
    bool para1() const { return m_para1; }
    bool para2() const { return m_para2; }

    void setInputBox(InputBox inputBox) { m_inputBox = std::move(inputBox); }
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // Commands of the button, the keys and the popup menu; they act on the current row or cell.
    void toggleEditor();
    void editCurrent();
    void toggleMarkCommand();
    void insertRowCommand();
    void deleteRowCommand();
    void clearTableCommand();
    void loadBaseListCommand();
    // Moves a row (dragging by the handle); false when an index is out of range.
    bool moveRow(int from, int to);

    // State for the window and for tests.
    const config::TestList& workingList() const { return m_working; }
    bool isModified() const { return m_modified; }
    bool editorOn() const;
    void setCurrentCell(int row, int column);
    int currentRow() const;
    QString helpText() const;
    QString countText() const;

    QTableView* grid() const { return m_grid; }
    QPushButton* editorButton() const { return m_editor; }
    QCheckBox* para1Box() const { return m_para1Box; }
    QCheckBox* para2Box() const { return m_para2Box; }

public slots:
    // The window's close button and Escape: runs the close rule.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyEditorMode();
    void changed();
    void refresh(int currentRow, int currentColumn);
    bool confirm(std::string text);
    void editCell(int row, int column);
    std::optional<std::string> askText(const QString& caption, const QString& prompt, const std::string& current);
    bool handleGridMouse(QEvent* event);

    config::TestList& m_list;
    std::filesystem::path m_listPath;
    std::filesystem::path m_programDir;
    UiPort& m_ui;
    config::TestList m_working;
    bool m_modified = false;
    bool m_para1 = false;
    bool m_para2 = false;
    bool m_shownPara1 = false;
    bool m_shownPara2 = false;
    int m_dragFrom = -1;

    InputBox m_inputBox;
    FileChooser m_fileChooser;

    QPlainTextEdit* m_help = nullptr;
    QPushButton* m_editor = nullptr;
    QLabel* m_count = nullptr;
    QCheckBox* m_para1Box = nullptr;
    QCheckBox* m_para2Box = nullptr;
    QTableView* m_grid = nullptr;
    TestListModel* m_model = nullptr;
};

} // namespace ql::gui
