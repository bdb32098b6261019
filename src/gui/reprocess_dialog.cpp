#include "gui/reprocess_dialog.h"

#include "base/codepage.h"
#include "base/text.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "program/options.h"
#include "program/reprocess.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

namespace ql::gui {

using namespace ql::literals;
namespace fs = std::filesystem;

namespace {

// The packet's reference file beside its data file ("X0100003.rd1" -> "X0100003.tx1"), found without regard to
// case; empty when there is none.
fs::path referenceFileOf(const fs::path& dataFile) {
    const std::string name = dataFile.filename().string();
    const std::string wanted = name.substr(0, name.size() - 3) + "tx" + name.back();
    for (const auto& file : platform::regularFiles(dataFile.parent_path()))
        if (text::iequals(file.filename().string(), wanted))
            return file;
    return {};
}

// A data file "<base>.rd<digit>".
bool isDataFile(const fs::path& file) {
    const std::string ext = text::lower(file.extension().string());
    return ext.size() == 4 && ext.compare(0, 3, ".rd") == 0 && ext[3] >= '0' && ext[3] <= '9' &&
           file.stem().string().size() > 0;
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(alignment);
    return item;
}

} // namespace

ReprocessDialog::ReprocessDialog(const Paths& paths, Clock& clock, UiPort& ui, QWidget* parent)
    : QDialog(parent), m_paths(paths), m_clock(clock), m_ui(ui) {
    setObjectName(QStringLiteral("TFORMErneut"));
    setWindowTitle(u8(" Quenlark    Pakete erneut verarbeiten"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(u8("Pakete in \"error\" und \"notest\" (Mehrfachauswahl mit Strg oder Umschalt):"), this));
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("Pakete"));
    m_table->setHorizontalHeaderLabels({u8("Paket"), u8("Verzeichnis"), u8("Datum"), u8("Größe")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    m_reprocess = new QPushButton(u8("&Erneut verarbeiten"), this);
    m_reprocess->setObjectName(QStringLiteral("TasteErneut"));
    auto* close = new QPushButton(u8("&Schließen"), this);
    close->setObjectName(QStringLiteral("TasteSchliessen"));
    buttons->addStretch();
    buttons->addWidget(m_reprocess);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_reprocess, &QPushButton::clicked, this, [this] { reprocessSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ReprocessDialog::selectionChanged);
    resize(520, 360);
    refresh();
}

void ReprocessDialog::refresh() {
    m_files.clear();
    for (const fs::path& dir : {m_paths.errorDir, m_paths.noTestDir})
        for (const auto& file : platform::regularFiles(dir))
            if (isDataFile(file) && !referenceFileOf(file).empty())
                m_files.push_back(file);
    std::sort(m_files.begin(), m_files.end(), [](const fs::path& a, const fs::path& b) {
        return text::upper(a.filename().string()) < text::upper(b.filename().string());
    });

    m_table->clearSelection();
    m_table->setRowCount(static_cast<int>(m_files.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const fs::path& file = m_files[static_cast<std::size_t>(row)];
        // The packet time is the reference file's modification time.
        const QFileInfo reference(QString::fromStdString(referenceFileOf(file).string()));
        const QFileInfo data(QString::fromStdString(file.string()));
        m_table->setItem(row, Name, cell(QString::fromStdString(file.filename().string())));
        m_table->setItem(row, Folder, cell(QString::fromStdString(file.parent_path().filename().string())));
        m_table->setItem(row, Date, cell(reference.lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
        m_table->setItem(row, Size, cell(QString::number(data.size()), Qt::AlignRight | Qt::AlignVCenter));
    }
    m_table->resizeColumnsToContents();
    selectionChanged();
}

void ReprocessDialog::selectionChanged() {
    m_reprocess->setEnabled(m_table->selectionModel()->hasSelection());
}

int ReprocessDialog::reprocessSelected() {
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        return 0;
    const std::string question = std::to_string(rows.size()) + " Paket(e) erneut verarbeiten ?";
    if (m_ui.message(Message{question, "Ja", "Nein", MessageKind::Form}) != kAnswerLeft)
        return 0;

    app::Options options;
    options.reprocess = true;
    options.dataDir = m_paths.dataDir;
    options.programDir = m_paths.programDir;
    for (int row : rows)
        options.reprocessFiles.push_back(m_files[static_cast<std::size_t>(row)].string());
    std::ostringstream out, err;
    const int status = app::runReprocess(options, out, err, m_clock);

    // Each moved packet is one line "<old path> -> <new path>".
    int moved = 0;
    std::string report;
    const auto now = std::chrono::system_clock::to_time_t(m_clock.now());
    const std::string time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now)).toString(QStringLiteral("hh:mm")).toStdString();
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        const fs::path from(line.substr(0, arrow));
        const fs::path to(line.substr(arrow + 4));
        ++moved;
        report += "\r\n" + from.filename().string() + " -> " + to.filename().string();
        m_ui.packetListLine(time + " - " + to.stem().string() + " erneut verarbeitet (" + from.filename().string() +
                                ")",
                            to.stem().string());
    }
    if (status == 0) {
        m_ui.message(Message{
            std::to_string(moved) + " Paket(e) zur Verarbeitung übergeben:"_cp + report, "ok", {}, MessageKind::Form});
    } else {
        std::string why = err.str();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        m_ui.message(Message{"Pakete nicht erneut verarbeitet !\r\n" + why + report, "ok", {}, MessageKind::Form});
    }
    refresh();
    return moved;
}

} // namespace ql::gui
