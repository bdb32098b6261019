#pragma once

// "Pakete erneut verarbeiten": lists the packets that ended in the error and no-test directories and, after the
// user's confirmation, sends the selected ones through the evaluation again, the same way as
// `quenlark --reprocess` (new names from the packet counter, a line in the monthly log).

#include "base/paths.h"
#include "base/ui_port.h"
#include "platform/clock.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <vector>

class QPushButton;
class QTableWidget;

namespace ql::gui {

class ReprocessDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { Name = 0, Folder, Date, Size, ColumnCount };

    ReprocessDialog(const Paths& paths, Clock& clock, UiPort& ui, QWidget* parent = nullptr);

    // Reads the two directories again.
    void refresh();
    // Asks "<n> Paket(e) erneut verarbeiten ?" for the selected packets; on "Ja" moves them back into the data
    // directory and reports the outcome. Returns the number of packets moved.
    int reprocessSelected();

    QTableWidget* table() const { return m_table; }
    QPushButton* reprocessButton() const { return m_reprocess; }
    // The data files of the listed packets, in the table's order.
    const std::vector<std::filesystem::path>& listed() const { return m_files; }

private:
    void selectionChanged();

    const Paths& m_paths;
    Clock& m_clock;
    UiPort& m_ui;
    QTableWidget* m_table = nullptr;
    QPushButton* m_reprocess = nullptr;
    std::vector<std::filesystem::path> m_files;
};

} // namespace ql::gui
