/*
 * Builds the fixed-size main window and runs its two timers, evaluation and supervision, whose
 * ticks call hooks supplied by the caller and share RunningState with the application. Widgets are
 * placed at absolute positions and found again by object name, so the by-name setters, lamp() and
 * action() depend on the names set here. Each tick stops its timer and sets m_tickRunning, which
 * keeps the ticks from overlapping. afterTick then settles the processing label, honours a pending
 * close and lets syncTimers restart the timers. A close is confirmed, put off while a tick or
 * cycle runs, and ends in the shutdown hook.
 */
#include "gui/main_window.h"

#include "base/codepage.h"
#include "base/monthly_log.h"
#include "base/text.h"
#include "config/settings_backup.h"
#include "evaluation/pending_packets.h"
#include "gui/help_page.h"
#include "gui/lamp.h"
#include "gui/qt_text.h"
#include "gui/reprocess_dialog.h"
#include "gui/style.h"
#include "platform/fs.h"
#include "platform/stop_signals.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#ifndef QL_VERSION
#define QL_VERSION "0.1.0"
#endif

namespace ql::gui {

using namespace ql::literals;

namespace {

// This is the height of the central area only; the constructor adds the size hints of the menu bar
// and the status bar to get the fixed window height.
constexpr int kClientHeight = 372;
const QColor kListBackground(225, 225, 200);
const QColor kLime(0, 255, 0);

// A null background leaves the label transparent (auto-fill off), so the parent shows through.
// With a colour, auto-fill has to be on, or the palette's Window colour is never painted.
void setColours(QLabel* label, const QColor* background, const QColor& font) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, font);
    if (background) {
        pal.setColor(QPalette::Window, *background);
        label->setAutoFillBackground(true);
    } else {
        label->setAutoFillBackground(false);
    }
    label->setPalette(pal);
}

// Labels get absolute geometry and no layout. Their object name is what label() and setLabelText
// use to find them again.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setGeometry(geometry);
    return l;
}

bool isPacketBase(const QString& base) {
    // The anchors allow exactly "X01" plus five hex digits in any case: "x01a3f0c" matches, while
    // "X01A3F0C.dat" and "X01A3F0" do not. openListItem depends on this check so that no list text
    // can become part of a path.
    static const QRegularExpression re(QStringLiteral("^X01[0-9A-F]{5}$"), QRegularExpression::CaseInsensitiveOption);
    return re.match(base).hasMatch();
}

QString pathText(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// A list line that reports a packet's result begins with the time: "hh:mm - ".
bool isPacketResultLine(const QString& line) {
    // Requires two digits, a colon, two digits and " - " at the very start, as in "09:05 - ".
    static const QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d - "));
    return re.match(line).hasMatch();
}

// The last directory name of a directory path, with a slash: "error/".
QString dirLabel(const std::filesystem::path& dir) {
    std::filesystem::path p = dir;
    // A path that ends in a separator has an empty filename(), so the code steps to its parent
    // first. Both "/data/error/" and "/data/error" give "error/".
    if (p.filename().empty())
        p = p.parent_path();
    return QString::fromStdString(p.filename().string()) + QLatin1Char('/');
}

// The reason the monthly log gives for a packet that went to the error or no-test directory: the text after
// " > " of the last line naming the packet's data file, searched in the end of the file.
QString loggedReason(const std::filesystem::path& logFile, const QString& packet) {
    // Only the last 16384 bytes are searched, although the whole file is read. A reason logged
    // before that point is not found, and the result is then empty.
    constexpr std::size_t kTail = 16384;
    const auto bytes = platform::readFile(logFile);
    if (!bytes)
        return {};
    // When the file is shorter than kTail, min makes the offset 0 and the whole file is searched.
    const std::string tail = bytes->substr(bytes->size() - std::min(bytes->size(), kTail));
    // The needle is the packet's data file name, the base plus ".rd", converted with toCp and
    // lower-cased. Each line is lower-cased as well, so "X01A3F0C.RD" and "x01a3f0c.rd" both
    // match.
    const std::string needle = text::lower(toCp(packet) + ".rd");
    std::size_t end = tail.size();
    // Walks the lines from the newest back. end is one past a line's last character and start is
    // just after the preceding '\n', so the newest matching line gives the reason.
    while (end > 0) {
        std::size_t start = tail.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string line = tail.substr(start, end - start);
        const std::size_t at = text::lower(line).find(needle);
        if (at != std::string::npos) {
            // The search for " > " starts at the match, so an arrow earlier in the line is
            // ignored. A matching line without an arrow does not end the search; an older line may
            // still give the reason.
            const std::size_t arrow = line.find(" > ", at);
            if (arrow != std::string::npos)
                return fromCp(text::trim(line.substr(arrow + 3)));
        }
        // start == 0 means the tail's first line was just checked. Otherwise end moves onto the
        // '\n' before this line, so that newline is left out of the next, older line.
        if (start == 0)
            break;
        end = start - 1;
    }
    return {};
}

} // namespace

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // StrongFocus makes the label reachable by Tab and by click, so it can be triggered with Space
    // or Enter as well.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // The signal is sent on the press of any mouse button, not on release.
    emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // QLabel draws no focus indicator of its own, so the style's focus rectangle is drawn one
    // pixel inside the label while it has focus.
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// No maximize hint is given; together with setFixedSize at the end, MSWindowsFixedSizeDialogHint
// keeps the window from being resized.
TFQuenlarkMain::TFQuenlarkMain(RunningState& run, Settings& settings, Clock& clock, UiPort& ui, MainWindowHooks hooks)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_run(run), m_settings(settings), m_clock(clock), m_ui(ui), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("FQuenlarkMain"));
    setWindowTitle(QStringLiteral("Quenlark"));
    setFont(windowsFont("Tahoma", 8));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    setCentralWidget(central);
    // The order matters. buildLeftPart creates m_port, buildMenu creates the actions that
    // applyLock looks up by name, and buildStatusBar creates the labels that setPendingCount
    // writes. All of them must exist before applyLock and refreshCounters run below.
    buildLeftPart();
    buildLegend();
    buildMenu();
    buildStatusBar();

    // The timers are created here but not started; syncTimers starts them from RunningState once
    // runActivation or a restarted processing asks for it.
    m_evalTimer = new QTimer(this);
    m_evalTimer->setObjectName(QStringLiteral("TimerAuswertung"));
    m_evalTimer->setInterval(kEvaluationIntervalMs);
    connect(m_evalTimer, &QTimer::timeout, this, &TFQuenlarkMain::onEvaluationTimer);
    m_supTimer = new QTimer(this);
    m_supTimer->setObjectName(QStringLiteral("TimerControlSatellit"));
    m_supTimer->setInterval(kSupervisionIntervalMs);
    connect(m_supTimer, &QTimer::timeout, this, &TFQuenlarkMain::onSupervisionTimer);

    m_port->setChecked(m_run.portSwitchedOn);
    applyLock();
    refreshCounters();
    // The window starts at kNarrowWidth; toggleLegend switches between this width and kWideWidth.
    setFixedSize(kNarrowWidth, kClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

TFQuenlarkMain::~TFQuenlarkMain() = default;

void TFQuenlarkMain::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    m_receiverLabel = new QLabel(bar);
    m_receiverLabel->setObjectName(QStringLiteral("StatusEmpfaenger"));
    m_pendingLabel = new QLabel(bar);
    m_pendingLabel->setObjectName(QStringLiteral("StatusPakete"));
    m_pendingLabel->setToolTip(u8("empfangene, noch nicht verarbeitete Datenpakete im Datenverzeichnis"));
    // The receiver label takes the free width with stretch 1. The pending count is a permanent
    // widget at the right end, so temporary status messages do not hide it.
    bar->addWidget(m_receiverLabel, 1);
    bar->addPermanentWidget(m_pendingLabel);
    setReceiverState(QStringLiteral("passiv"));
    setPendingCount(0);
}

void TFQuenlarkMain::setPendingCount(int count) {
    // Only exactly 1 takes the singular; 0 gives "0 Pakete offen".
    m_pendingLabel->setText(count == 1 ? QStringLiteral("1 Paket offen")
                                       : QStringLiteral("%1 Pakete offen").arg(count));
}

void TFQuenlarkMain::setReceiverState(const QString& state) {
    // Trimmed because LabelAction texts carry padding spaces: " passiv " gives "Empfänger:
    // passiv".
    m_receiverLabel->setText(u8("Empfänger: ") + state.trimmed());
}

QString TFQuenlarkMain::pendingText() const {
    return m_pendingLabel->text();
}

QString TFQuenlarkMain::receiverText() const {
    return m_receiverLabel->text();
}

void TFQuenlarkMain::refreshPendingCount() {
    // While a backlog runs (cycles back to back on a zero interval) the evaluation reports the count itself; a
    // listing after every packet would cost a whole directory read per packet.
    if (m_run.paths.dataDir.empty() || (evaluationTimer()->isActive() && evaluationTimer()->interval() == 0))
        return;
    // Counts by listing the data directory through pendingPackets. When the data directory path is
    // empty, the code above returns early and the label keeps its last count.
    setPendingCount(static_cast<int>(eval::pendingPackets(m_run.paths.dataDir).size()));
}

void TFQuenlarkMain::buildLeftPart() {
    QWidget* c = centralWidget();
    // LabelAction shows the receiver state; setLabelText mirrors each text written to it into the
    // status bar.
    auto* action = makeLabel(c, "LabelAction", QStringLiteral(" passiv "), QRect(8, 8, 64, 17));
    action->setAlignment(Qt::AlignCenter);
    setColours(action, nullptr, Qt::black);

    m_port = new QCheckBox(QStringLiteral("Port1"), c);
    m_port->setObjectName(QStringLiteral("iscom1"));
    m_port->setGeometry(82, 6, 60, 20);
    // Connected to clicked and not to toggled, so only the user's click reaches the portSwitched
    // hook. setChecked from code, as in setCheckedByName or setupCommand, does not switch the
    // port.
    connect(m_port, &QCheckBox::clicked, this, [this](bool on) {
        if (m_hooks.portSwitched)
            m_hooks.portSwitched(on);
    });
    makeLabel(c, "LabelCom", QStringLiteral("com1"), QRect(148, 8, 80, 17));
    // Starts in the button face colour; callers recolour it by its name "Shape1" through
    // setLampColour.
    auto* lamp = new Lamp(c, QStringLiteral("Shape1"), 25, buttonFace());
    lamp->move(246, 4);

    makeLabel(c, "Label19", QStringLiteral("Protokoll"), QRect(8, 36, 80, 16));
    makeLabel(c, "labelp1", QString(), QRect(96, 36, 180, 16));
    makeLabel(c, "Label18", QStringLiteral("Geräteklasse"), QRect(8, 54, 80, 16));
    makeLabel(c, "Label1", QString(), QRect(96, 54, 180, 16));
    auto* order = makeLabel(c, "rd1", QStringLiteral("d/m/y"), QRect(8, 72, 80, 16));
    order->setToolTip(QStringLiteral(" wenn relevant, werden Datumsangaben in dieser Reihenfolge interpretiert  "));
    makeLabel(c, "LabelMode", QString(), QRect(96, 72, 180, 16));
    makeLabel(c, "Label2", QStringLiteral("Monitor"), QRect(8, 94, 80, 16));

    m_list = new QListWidget(c);
    m_list->setObjectName(QStringLiteral("Memo1"));
    m_list->setGeometry(8, 112, 268, 196);
    m_list->setFont(windowsFont("Courier New", 8, true));
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, kListBackground);
    m_list->setPalette(pal);
    // Long lines wrap inside the list (the tooltip shows the whole line as well), so nothing is cut off.
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    // Adjust lays the items out again when the list is resized, so the heights of wrapped lines
    // are computed again. Per-pixel scrolling keeps tall wrapped items from jumping a whole item
    // at a time.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A double-click or Enter.
    connect(m_list, &QListWidget::itemActivated, this, &TFQuenlarkMain::openListItem);

    m_killButton = new QPushButton(QStringLiteral("stop sattelit"), c);
    m_killButton->setObjectName(QStringLiteral("TasteKillSattelite"));
    m_killButton->setFlat(true);
    m_killButton->setGeometry(180, 92, 96, 18);
    // Hidden from the start; a click calls the stopReceiver hook.
    m_killButton->hide();
    connect(m_killButton, &QPushButton::clicked, this, [this] {
        if (m_hooks.stopReceiver)
            m_hooks.stopReceiver();
    });

    m_processingLabel = new ClickLabel(QStringLiteral("Verarbeitung aktiv"), c);
    m_processingLabel->setObjectName(QStringLiteral("LabelVerarbeitung"));
    m_processingLabel->setGeometry(8, 316, 268, 20);
    m_processingLabel->setAlignment(Qt::AlignCenter);
    QFont bold = m_processingLabel->font();
    bold.setBold(true);
    m_processingLabel->setFont(bold);
    m_processingLabel->setToolTip(u8("Klicken: Verarbeitung unterbrechen oder fortsetzen (Strg+W)"));
    connect(m_processingLabel, &ClickLabel::clicked, this, &TFQuenlarkMain::toggleProcessing);

    m_collectiveLabel = new ClickLabel(QStringLiteral("Sammeldatei inaktiv"), c);
    m_collectiveLabel->setObjectName(QStringLiteral("Label11"));
    m_collectiveLabel->setGeometry(8, 342, 268, 18);
    m_collectiveLabel->setAlignment(Qt::AlignCenter);
    m_collectiveLabel->setToolTip(QStringLiteral("Klicken: Sammeldatei jetzt schreiben"));
    QFont link = m_collectiveLabel->font();
    link.setUnderline(true);
    m_collectiveLabel->setFont(link);
    connect(m_collectiveLabel, &ClickLabel::clicked, this, [this] {
        if (m_hooks.collectiveFile)
            m_hooks.collectiveFile();
    });
}

void TFQuenlarkMain::buildLegend() {
    QWidget* c = centralWidget();
    // Row 0 holds the eight headings and row 1 the counts. refreshCounters fills row 1 from
    // RunningState::eventCounters, and setLabelText writes it as "gitter1" to "gitter8".
    m_grid = new QTableWidget(2, 8, c);
    m_grid->setObjectName(QStringLiteral("gitter"));
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setMinimumSectionSize(10);
    m_grid->setRowHeight(0, 18);
    m_grid->setRowHeight(1, 18);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setFont(windowsFont("Tahoma", 7));
    m_grid->setTextElideMode(Qt::ElideNone);
    const char* const headings[] = {"ready", "rc", "rcd", "error", "ok", "stop", "rstd", "t-out"};
    for (int col = 0; col < 8; ++col) {
        m_grid->setItem(0, col, new QTableWidgetItem(QString::fromUtf8(headings[col])));
        m_grid->setItem(1, col, new QTableWidgetItem(QStringLiteral("0")));
    }
    // Every heading shows whole: a column is as wide as its heading or a four-digit count needs, plus the cell's
    // margins.
    const QFontMetrics metrics(m_grid->font());
    // Starts 4 pixels above the sum of the column widths, so the columns fit inside the table's
    // own width.
    int gridWidth = 4;
    for (int col = 0; col < 8; ++col) {
        // Each column is as wide as the wider of its heading and "9999". For example, with "t-out"
        // 25 px and "9999" 22 px wide, the column becomes 25 + 8 = 33 px.
        const int needed = std::max(metrics.horizontalAdvance(QString::fromUtf8(headings[col])),
                                    metrics.horizontalAdvance(QStringLiteral("9999")));
        m_grid->setColumnWidth(col, needed + 8);
        gridWidth += m_grid->columnWidth(col);
    }
    // Capped at kWideWidth - 294, so the grid starting at x 290 ends at least 4 pixels before the
    // right edge of the wide window.
    m_grid->setGeometry(290, 8, std::min(gridWidth, kWideWidth - 294), 2 * 18 + 4);

    struct Entry {
        QColor colour;
        const char* text;
    };
    // The colours match the lamp states described in the help page. The legend lamps are named
    // legend1 to legend8 in this order and keep their colour.
    const Entry entries[] = {
        {QColor(255, 255, 0), "empfangsbereit (ready)"},
        {QColor(0, 128, 0), "empfängt Zeichen (rc)"},
        {kLime, "empfängt Datenpaket (rcd)/Client angemeldet"},
        {QColor(255, 0, 0), "Störung bei Lesen Port (error)"},
        {QColor(128, 0, 0), "Datenpaket empfangen (ok)"},
        {QColor(255, 0, 255), "Init-Fehler Port"},
        {QColor(0, 0, 255), "Start Timeout"},
        {buttonFace(), "inaktiv"},
    };
    // Starts below the grid, which ends at 8 + 2 * 18 + 4 = 48.
    int y = 56;
    int n = 0;
    for (const Entry& e : entries) {
        auto* l = new Lamp(c, QStringLiteral("legend%1").arg(++n), 13, e.colour);
        l->move(292, y + 1);
        auto* t = new QLabel(QString::fromUtf8(e.text), c);
        t->setFont(windowsFont("Tahoma", 7));
        t->setGeometry(312, y, 244, 16);
        y += 19;
    }
    const char* const notes[] = {"stop - bei Stop-Befehl von Master", "rstd - während rcd Datenanfangskennung erkannt",
                                 "t-out - TimeOut nach Start rcd oder TEST"};
    y += 6;
    for (const char* note : notes) {
        auto* t = new QLabel(QString::fromUtf8(note), c);
        t->setFont(windowsFont("Tahoma", 7));
        t->setGeometry(292, y, 264, 16);
        y += 18;
    }
    y += 10;
    // Named "lampeauswertung" so that setLampColour can light it; it starts in the button face
    // colour.
    auto* evalLamp = new Lamp(c, QStringLiteral("lampeauswertung"), 13, buttonFace());
    evalLamp->move(292, y + 1);
    auto* evalText = new QLabel(u8("Auswertung Daten (hellgrün = aktiv)"), c);
    evalText->setFont(windowsFont("Tahoma", 7));
    evalText->setGeometry(312, y, 240, 16);
}

void TFQuenlarkMain::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Keeps the menu inside the window on desktops with a global menu bar, so the window height
    // built from menuBar()->sizeHint() holds.
    bar->setNativeMenuBar(false);

    // Actions get the window as parent, so action() finds them by object name with findChild even
    // when they sit in a submenu.
    auto add = [this](QWidget* where, const char* name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromUtf8(name));
        where->addAction(a);
        return a;
    };
    QAction* setup = add(bar, "Setup1", QStringLiteral("&Setup"));
    connect(setup, &QAction::triggered, this, &TFQuenlarkMain::setupCommand);

    QMenu* extras = bar->addMenu(QStringLiteral("&Extras"));
    extras->setObjectName(QStringLiteral("Extras1"));
    QAction* processing = add(extras, "machweiter", QStringLiteral("&Verarbeitung aktiv"));
    processing->setCheckable(true);
    processing->setChecked(m_run.processingOn);
    processing->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    extras->setDefaultAction(processing);
    connect(processing, &QAction::triggered, this, [this](bool) {
        // The action has flipped its check mark already; the command flips it, so flip it back first.
        QAction* a = action("machweiter");
        a->setChecked(!a->isChecked());
        toggleProcessing();
    });
    extras->addSeparator();
    QAction* legend = add(extras, "TasteLegende", QStringLiteral("&Legende zeigen"));
    legend->setCheckable(true);
    legend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(legend, &QAction::triggered, this, [this](bool) {
        // Same flip-back as for the processing action: toggleLegend reads the state from before
        // the click.
        QAction* a = action("TasteLegende");
        a->setChecked(!a->isChecked());
        toggleLegend();
    });
    extras->addSeparator();
    connect(add(extras, "Einstellungensichern1", QStringLiteral("Einstellungen &sichern")), &QAction::triggered, this,
            &TFQuenlarkMain::backupCommand);
    connect(add(extras, "Einstzellungenrcksichern1", u8("Einstellungen &rücksichern")), &QAction::triggered, this,
            &TFQuenlarkMain::restoreCommand);
    extras->addSeparator();
    connect(add(extras, "TasteErneut", QStringLiteral("Pakete &erneut verarbeiten ...")), &QAction::triggered, this,
            [this] { ReprocessDialog(m_run.paths, m_clock, m_ui, this).exec(); });
    extras->addSeparator();
    QAction* lock = add(extras, "tasteverriegeln", QStringLiteral("Se&tup verriegelt"));
    lock->setCheckable(true);
    lock->setChecked(m_run.setupLocked);
    connect(lock, &QAction::triggered, this, [this](bool) {
        // The flip-back matters here as well, because toggleSetupLock may refuse to unlock and
        // must start from the state before the click.
        QAction* a = action("tasteverriegeln");
        a->setChecked(!a->isChecked());
        toggleSetupLock();
    });

    connect(add(bar, "Info1", QStringLiteral("&Info")), &QAction::triggered, this, &TFQuenlarkMain::infoCommand);
    // "&?" and F1 differ only in which help file helpCommand tries first.
    connect(add(bar, "N6", QStringLiteral("&?")), &QAction::triggered, this, [this] { helpCommand(false); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { helpCommand(true); });
}

// Returns the first descendant with that name, or null. Callers that dereference the result rely
// on buildMenu having created the action.
QAction* TFQuenlarkMain::action(const char* name) const {
    return findChild<QAction*>(QString::fromUtf8(name));
}

Lamp* TFQuenlarkMain::lamp(const char* name) const {
    return findChild<Lamp*>(QString::fromUtf8(name));
}

QLabel* TFQuenlarkMain::label(const char* name) const {
    return findChild<QLabel*>(QString::fromUtf8(name));
}

int TFQuenlarkMain::ask(const std::string& text, const std::string& left, const std::string& right) {
    // Returns the answer code; callers compare it with kAnswerLeft or kAnswerRight.
    return m_ui.message(Message{text, left, right, MessageKind::Form});
}

// ---- list

void TFQuenlarkMain::addListLine(const QString& line, const QString& packetBase) {
    auto* item = new QListWidgetItem(line);
    // The tooltip holds the whole line, since wrapping can make a long line hard to read in the
    // narrow list.
    item->setToolTip(line);
    QString base = packetBase;
    if (!m_tickPacket.isEmpty()) {
        // A result line of the running evaluation tick, or one that names its packet, belongs to the packet that
        // tick took.
        const bool names = line.contains(m_tickPacket, Qt::CaseInsensitive);
        // An explicit packet base is kept. Example with m_tickPacket "X01A3F0C": "09:05 - Müller
        // Anna" with no base matches the time pattern and is tied to X01A3F0C. A line "Fehler in
        // x01a3f0c.rd" names the packet and is tied to it as well, whatever its case.
        if (!isPacketBase(base) && (names || isPacketResultLine(line)))
            base = m_tickPacket;
        // Once a line names the tick's packet or carries it as its base, reportPacketEnd adds no
        // line of its own for the packet.
        if (names || base.compare(m_tickPacket, Qt::CaseInsensitive) == 0)
            m_tickPacketListed = true;
    }
    // Lines without a base carry no item data, and openListItem ignores them.
    if (!base.isEmpty())
        item->setData(Qt::UserRole, base);
    m_list->addItem(item);
    m_list->scrollToBottom();
}

int TFQuenlarkMain::listCount() const {
    return m_list->count();
}

void TFQuenlarkMain::trimList(int count) {
    // Removes the oldest lines from the top. A count larger than the list stops at an empty list;
    // takeItem hands over the item, which is then deleted.
    for (int i = 0; i < count && m_list->count() > 0; ++i)
        delete m_list->takeItem(0);
}

// Only the base name kept with the line is used, and only when it is a packet name: no list text ever becomes a
// path. The archived record set is shown read-only in the program itself.
void TFQuenlarkMain::openListItem(QListWidgetItem* item) {
    if (!item)
        return;
    const QString base = item->data(Qt::UserRole).toString();
    if (!isPacketBase(base))
        return;
    // The file looked for is the archive directory plus the base and ".dat"; nothing is shown when
    // that file does not exist.
    const std::filesystem::path file = m_run.paths.archiveDir / (base.toStdString() + ".dat");
    if (!platform::exists(file))
        return;
    showArchivedRecordSet(base, pathText(file));
}

void TFQuenlarkMain::showArchivedRecordSet(const QString& base, const QString& bytesPath) {
    const auto bytes = platform::readFile(bytesPath.toStdString());
    // An unreadable file shows nothing, without any message.
    if (!bytes)
        return;
    // Not modal and deleted on close. Unlike the help viewer it is not looked up first, so several
    // record sets can be open at once.
    auto* viewer = new QDialog(this);
    viewer->setObjectName(QStringLiteral("recordSetViewer"));
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(base + QStringLiteral(".dat"));
    auto* text = new QPlainTextEdit(viewer);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(windowsFont("Courier New", 9));
    // The archived bytes are decoded with fromCp, so they are shown as characters and not as raw
    // code page bytes.
    text->setPlainText(fromCp(*bytes));
    auto* layout = new QVBoxLayout(viewer);
    layout->addWidget(text);
    viewer->resize(720, 480);
    viewer->show();
}

// ---- status elements

bool TFQuenlarkMain::setLampColour(std::string_view name, const QColor& colour) {
    Lamp* l = lamp(std::string(name).c_str());
    // False tells the caller that no lamp has that name.
    if (!l)
        return false;
    l->setColour(colour);
    return true;
}

bool TFQuenlarkMain::setLabelText(std::string_view name, const QString& text, const QColor* background,
                                  const QColor& font) {
    // The counter grid is addressed as "gitter1" .. "gitter8" (counts of events 1 to 8).
    if (name.size() == 7 && name.starts_with("gitter") && name[6] >= '1' && name[6] <= '8') {
        // The digit picks the column: "gitter1" writes column 0 ("ready") and "gitter8" writes
        // column 7 ("t-out"). Only row 1 changes, and the colours are ignored.
        m_grid->item(1, name[6] - '1')->setText(text);
        return true;
    }
    QLabel* l = label(std::string(name).c_str());
    if (!l)
        return false;
    l->setText(text);
    setColours(l, background, font);
    if (name == "LabelAction")
        setReceiverState(text);
    return true;
}

// Display only: the running state behind a check mark changes through the application.
bool TFQuenlarkMain::setCheckedByName(std::string_view name, bool checked) {
    if (name == "iscom1") {
        // The port box is a QCheckBox, not an action, so it is handled by name here. setChecked
        // does not emit clicked, so the portSwitched hook is not called.
        m_port->setChecked(checked);
        return true;
    }
    QAction* a = action(std::string(name).c_str());
    if (!a)
        return false;
    a->setChecked(checked);
    return true;
}

bool TFQuenlarkMain::setEnabledByName(std::string_view name, bool enabled) {
    if (name == "iscom1") {
        // The availability is stored and applied through applyLock, so a locked setup still keeps
        // the box disabled even when the port is present.
        m_portAvailable = enabled;
        applyLock();
        return true;
    }
    // Actions are searched first, then any widget with the name; false when neither exists.
    if (QAction* a = action(std::string(name).c_str())) {
        a->setEnabled(enabled);
        return true;
    }
    if (QWidget* w = findChild<QWidget*>(QString::fromUtf8(std::string(name).c_str()))) {
        w->setEnabled(enabled);
        return true;
    }
    return false;
}

void TFQuenlarkMain::refreshCounters() {
    for (int col = 0; col < 8; ++col)
        m_grid->item(1, col)->setText(QString::number(m_run.eventCounters[static_cast<std::size_t>(col)]));
}

void TFQuenlarkMain::receiverEvent(int port, int event) {
    if (m_hooks.receiverEvent)
        m_hooks.receiverEvent(port, event);
    refreshCounters();
}

// ---- commands

void TFQuenlarkMain::setupCommand() {
    if (m_run.setupLocked) {
        // The item stays reachable while locked, so that it can tell how the lock is released.
        if (m_settings.on(Key::Kestrel) && !m_settings.on(Key::Seton))
            ask("Das Setup ist verriegelt.\r\nDie Freigabe erteilt Ihr Service."_cp, "ok");
        else
            ask("Das Setup ist verriegelt.\r\nZum Freigeben im Menü \"Extras\" den Haken bei \"Setup verriegelt\" "
                "entfernen (Alt+E, T)."_cp,
                "ok");
        return;
    }
    // The number of waiting packets appears in the question, so the user can see whether data is
    // still unprocessed.
    const auto pending = eval::pendingPackets(m_run.paths.dataDir);
    const std::string question = "Ändern Sie die Einstellungen nur, wenn keine Dateneingänge zu erwarten sind und alle "
                                 "bereits empfangenen Daten verarbeitet wurden.\r\n(z.Z. "_cp +
                                 std::to_string(pending.size()) + " nicht verarbeitete Pakete)";
    // Only the right button, "weiter", goes on; "zurück" and any other answer return without
    // opening the setup.
    if (ask(question, "zurück"_cp, "weiter") != kAnswerRight)
        return;
    bool restart = false;
    // While setupOpen is set, onEvaluationTimer picks no packet for its tick.
    m_run.setupOpen = true;
    if (m_hooks.openSetup)
        restart = m_hooks.openSetup();
    m_run.setupOpen = false;
    // The setup hook may switch the port on, so the check box is synced with the running state
    // again.
    m_port->setChecked(m_run.portSwitchedOn);
    if (restart) {
        ask("Bei diesen Änderungen macht sich ein Neustart erforderlich. Die Anwendung wird jetzt beendet und muß "
            "neu gestartet werden!"_cp,
            "ok");
        // m_ending lets closeConfirmed pass without a question and makes syncTimers stop both
        // timers. The close is queued, so it runs after this command has returned.
        m_ending = true;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TFQuenlarkMain::setProcessingLabel(const QString& text, const QColor& background, const QColor& font) {
    m_processingLabel->setText(text);
    setColours(m_processingLabel, &background, font);
}

void TFQuenlarkMain::toggleProcessing() {
    QAction* item = action("machweiter");
    // The new state is the opposite of the menu's check mark, which the menu handler has already
    // set back to the state before the click.
    const bool on = !item->isChecked();
    item->setChecked(on);
    if (m_hooks.processingSwitched)
        m_hooks.processingSwitched(on);
    // Each toggle takes a new serial, and the delayed restart acts only for the newest one. With
    // on (5), off (6), on (7) inside the delay, only the callback for serial 7 changes anything.
    const std::uint64_t serial = ++m_restartSerial;
    m_resumeSettling = false;
    if (!on) {
        setProcessingLabel(QStringLiteral("Verarbeitung wird unterbrochen"), QColor(128, 0, 0), Qt::white);
        // The pause takes effect as soon as no packet is being processed: at once, or when the running tick ends.
        m_pauseSettling = true;
        // Queued, so settleProcessingLabel runs after the current event, once a tick in progress
        // has had the chance to end.
        QTimer::singleShot(0, this, &TFQuenlarkMain::settleProcessingLabel);
        return;
    }
    m_pauseSettling = false;
    setProcessingLabel(QStringLiteral("Neustart Verarbeitung ..."), QColor(0, 0, 128), Qt::white);
    // The event loop keeps running meanwhile; a later toggle supersedes this one.
    QTimer::singleShot(m_restartDelayMs, this, [this, serial] {
        // It also does nothing once processing has been switched off since.
        if (serial != m_restartSerial || !m_run.processingOn)
            return;
        setProcessingLabel(QStringLiteral("Verarbeitung fortsetzen ..."), QColor(0, 128, 0), Qt::white);
        m_resumeSettling = true;
        // syncTimers starts the evaluation timer again. The label changes to "Verarbeitung aktiv"
        // only after the next evaluation tick has cleared m_resumeSettling.
        m_run.evaluationTimerOn = true;
        syncTimers();
    });
}

// The processing label ends at the state the switch has taken: "Verarbeitung unterbrochen" once no packet is
// being processed, "Verarbeitung aktiv" once an evaluation tick has run again.
void TFQuenlarkMain::settleProcessingLabel() {
    // All four conditions must hold. Otherwise the label stays at "wird unterbrochen", and
    // afterTick tries again after each tick.
    if (m_pauseSettling && !m_run.processingOn && !m_tickRunning && !m_run.cycleRunning) {
        m_pauseSettling = false;
        setProcessingLabel(QStringLiteral("Verarbeitung unterbrochen"), QColor(255, 0, 0), QColor(255, 255, 0));
    }
}

void TFQuenlarkMain::toggleLegend() {
    QAction* item = action("TasteLegende");
    // A checked action means the wide window is shown; the handler sets the check mark itself,
    // because the menu handler has put it back.
    if (item->isChecked()) {
        setFixedWidth(kNarrowWidth);
        item->setChecked(false);
    } else {
        setFixedWidth(kWideWidth);
        item->setChecked(true);
    }
}

void TFQuenlarkMain::toggleSetupLock() {
    QAction* item = action("tasteverriegeln");
    bool locked = !item->isChecked();
    // A Kestrel installation keeps its setup locked unless the setup is released in the settings.
    if (m_settings.on(Key::Kestrel) && !m_settings.on(Key::Seton))
        locked = true;
    // The action, RunningState and the port box are updated together through applyLock.
    item->setChecked(locked);
    m_run.setupLocked = locked;
    applyLock();
}

void TFQuenlarkMain::applyLock() {
    // The menu check is synced from RunningState, so any call shows the stored lock.
    action("tasteverriegeln")->setChecked(m_run.setupLocked);
    QAction* setup = action("Setup1");
    setup->setToolTip(m_run.setupLocked ? u8("Setup verriegelt: freigeben über Extras, \"Setup verriegelt\"")
                                        : QStringLiteral("Einstellungen ändern"));
    // The port box is enabled only when the setup is unlocked and the port is present; the tooltip
    // names the reason that applies, and the lock goes first.
    m_port->setEnabled(!m_run.setupLocked && m_portAvailable);
    m_port->setToolTip(m_run.setupLocked ? u8("Setup verriegelt: freigeben über Extras, \"Setup verriegelt\"")
                       : m_portAvailable ? u8("Empfänger an der Schnittstelle ein- oder ausschalten")
                                         : QStringLiteral("Die Schnittstelle ist nicht vorhanden."));
}

void TFQuenlarkMain::backupCommand() {
    // The caption callback lets the command show its progress in the window title, converted with
    // fromCp.
    config::BackupCommandEnv env{m_ui, m_clock, m_run.paths,
                                 [this](std::string_view caption) { setWindowTitle(fromCp(caption)); }};
    config::runBackupCommand(env);
}

void TFQuenlarkMain::restoreCommand() {
    config::BackupCommandEnv env{m_ui, m_clock, m_run.paths,
                                 [this](std::string_view caption) { setWindowTitle(fromCp(caption)); }};
    const config::RestoreCommandOutcome out = config::runRestoreCommand(env);
    if (out.result != config::RestoreCommandResult::Restored)
        return;
    // After a restore, the port state taken from the restored settings goes to the check box and
    // to the portSwitched hook. The window then closes with no question, because m_ending is set.
    m_port->setChecked(out.portOn);
    if (m_hooks.portSwitched)
        m_hooks.portSwitched(out.portOn);
    m_ending = true;
    QTimer::singleShot(0, this, &QWidget::close);
}

void TFQuenlarkMain::infoCommand() {
    ask("Quenlark " QL_VERSION "\r\nAnbindung Laborgeräte an Computer-Systeme\r\n(serial - clinical standards)"_cp,
        "ok");
}

bool TFQuenlarkMain::openLocalFile(const QString& path) {
    // Returns false when the desktop has no handler for the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Help is local only: F1 looks for "quenlark.htm" in the data directory first, "&?" for "index.html" beside the
// program first; each falls back to the other file, and then to the help page that comes with the program.
void TFQuenlarkMain::helpCommand(bool fromF1) {
    const std::filesystem::path dataHelp = m_run.paths.dataDir / "quenlark.htm";
    const std::filesystem::path programHelp = m_run.paths.programDir / "index.html";
    // F1 tries the data directory's page first and "&?" tries the program directory's page first;
    // each falls back to the other one.
    const std::filesystem::path order[] = {fromF1 ? dataHelp : programHelp, fromF1 ? programHelp : dataHelp};
    for (const auto& file : order) {
        if (file.empty() || !platform::exists(file))
            continue;
        // Once a file exists, the search ends there: if opening it fails, a message is shown and
        // the built-in page is not used.
        if (!openLocalFile(pathText(file)))
            ask("Die Hilfe " + toCp(pathText(file)) + " kann nicht angezeigt werden.", "ok");
        return;
    }
    showBuiltInHelp();
}

QDialog* TFQuenlarkMain::showBuiltInHelp() {
    // Only one help viewer is kept open; a second request raises the open one.
    if (auto* open = findChild<QDialog*>(QStringLiteral("helpViewer"))) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* viewer = new QDialog(this);
    viewer->setObjectName(QStringLiteral("helpViewer"));
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(QStringLiteral("Quenlark - Hilfe"));
    auto* text = new QTextBrowser(viewer);
    text->setObjectName(QStringLiteral("helpText"));
    // Links on the page are not followed inside the viewer.
    text->setOpenLinks(false);
    text->setHtml(builtInHelpHtml());
    auto* layout = new QVBoxLayout(viewer);
    layout->addWidget(text);
    viewer->resize(560, 520);
    viewer->show();
    return viewer;
}

// ---- timers, activation, closing

void TFQuenlarkMain::syncTimers() {
    // Once ending or shut down, both timers stay stopped, whatever RunningState asks for.
    if (m_ending || m_shutDown) {
        m_evalTimer->stop();
        m_supTimer->stop();
        return;
    }
    // A timer that is already active is not started again, so its interval is not reset. During a
    // tick nothing starts; afterTick calls this again when the tick is over. start() uses the
    // current interval, which is 0 when the evaluation hook has set it to 0 for a backlog.
    if (m_run.evaluationTimerOn && !m_evalTimer->isActive() && !m_tickRunning)
        m_evalTimer->start();
    else if (!m_run.evaluationTimerOn)
        m_evalTimer->stop();
    if (m_run.supervisionTimerOn && !m_supTimer->isActive() && !m_tickRunning)
        m_supTimer->start();
    else if (!m_run.supervisionTimerOn)
        m_supTimer->stop();
}

// A tick stops its own timer while it works; a tick never starts while another one runs (a message form shown by
// a tick keeps the event loop running, so the other timer can fire meanwhile).
void TFQuenlarkMain::onEvaluationTimer() {
    // A tick that is waiting in a message form keeps the event loop running; this guard keeps a
    // second tick out until it returns.
    if (m_tickRunning)
        return;
    m_tickRunning = true;
    m_evalTimer->stop();
    // The tick takes the first waiting packet; its list lines are kept with it.
    QString refName;
    // A packet is chosen only while processing is on, the setup is closed and the data directory
    // is known. Otherwise m_tickPacket stays empty and no list line is tied to a packet.
    if (m_run.processingOn && !m_run.setupOpen && !m_run.paths.dataDir.empty()) {
        const auto pending = eval::pendingPackets(m_run.paths.dataDir);
        if (!pending.empty()) {
            // The full file name is used for the existence checks in reportPacketEnd; the stem is
            // the base that list lines are matched against.
            refName = QString::fromStdString(pending.front().filename().string());
            m_tickPacket = QString::fromStdString(pending.front().stem().string());
        }
    }
    m_tickPacketListed = false;
    if (m_hooks.evaluationTick)
        m_hooks.evaluationTick();
    const QString packet = m_tickPacket;
    // Cleared before reportPacketEnd, so the line it adds goes through addListLine with its
    // explicit base and no tick matching.
    m_tickPacket.clear();
    if (!packet.isEmpty())
        reportPacketEnd(packet, refName);
    if (m_resumeSettling && m_run.processingOn) {
        m_resumeSettling = false;
        setProcessingLabel(QStringLiteral("Verarbeitung aktiv"), QColor(0, 255, 0), Qt::black);
    }
    refreshPendingCount();
    // Cleared before afterTick, so syncTimers can start the timers again.
    m_tickRunning = false;
    afterTick();
}

// A packet that the tick moved to the error or no-test directory without a list line of its own gets one, with
// the reason from the monthly log, so that no packet leaves the data directory unseen.
void TFQuenlarkMain::reportPacketEnd(const QString& packet, const QString& refName) {
    // Nothing is added when a list line of the tick already covers the packet.
    if (m_tickPacketListed)
        return;
    const std::string ref = refName.toStdString();
    // A packet still in the data directory was not moved, so there is nothing to report.
    if (platform::exists(m_run.paths.dataDir / ref))
        return;
    std::filesystem::path dir;
    // The error directory is checked before the no-test directory; a packet found in neither gets
    // no line.
    for (const auto& candidate : {m_run.paths.errorDir, m_run.paths.noTestDir}) {
        if (!candidate.empty() && platform::exists(candidate / ref)) {
            dir = candidate;
            break;
        }
    }
    if (dir.empty())
        return;
    const DateTime now = toLocal(m_clock.now());
    // Gives, for example, "09:05 - X01A3F0C > error/", followed by the logged reason when one is
    // found.
    QString line = QStringLiteral("%1:%2 - %3 > %4")
                       .arg(now.hour, 2, 10, QLatin1Char('0'))
                       .arg(now.minute, 2, 10, QLatin1Char('0'))
                       .arg(packet, dirLabel(dir));
    // The reason is read from the log that monthlyLogPath gives for the current time.
    const QString reason = loggedReason(app::monthlyLogPath(m_run.paths.logPath, now), packet);
    if (!reason.isEmpty())
        line += QStringLiteral(" ") + reason;
    addListLine(line, packet);
}

void TFQuenlarkMain::onSupervisionTimer() {
    if (m_tickRunning)
        return;
    // Same order as the evaluation tick: mark the tick as running, stop the timer, call the hook,
    // refresh the display, then afterTick.
    m_tickRunning = true;
    m_supTimer->stop();
    if (m_hooks.supervisionTick)
        m_hooks.supervisionTick();
    refreshCounters();
    refreshPendingCount();
    m_tickRunning = false;
    afterTick();
}

void TFQuenlarkMain::afterTick() {
    settleProcessingLabel();
    // m_closePending comes from a close that arrived while a tick or cycle was running;
    // quitRequested lets the application ask for the end itself.
    if (m_closePending || (m_hooks.quitRequested && m_hooks.quitRequested())) {
        m_ending = true;
        syncTimers();
        // m_ending is set before the queued close, so closeConfirmed asks no question.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    syncTimers();
}

void TFQuenlarkMain::runActivation() {
    // The activate hook can show message forms that keep the event loop running; a new activation
    // change meanwhile would otherwise enter again.
    if (m_inActivation || m_ending || m_shutDown)
        return;
    m_inActivation = true;
    m_activatedOnce = true;
    const bool goOn = m_hooks.activate ? m_hooks.activate() : true;
    m_inActivation = false;
    // A false answer from the activate hook ends the program without a question.
    if (!goOn) {
        m_ending = true;
        syncTimers();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    applyLock();
    refreshPendingCount();
    syncTimers();
}

void TFQuenlarkMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Runs on every activation of the window, not only the first one; the activate hook decides
    // what each run does.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        runActivation();
}

// The user closing the window is asked first while the port or the processing is on; a close by the program
// itself (restart, restore, end of a handover, a stop signal) and the session's end at logout are not.
bool TFQuenlarkMain::closeConfirmed() {
    // A close by the program itself, a stop signal, a deferred close and the end of the desktop
    // session all pass without a question.
    if (m_ending || m_stopBySignal || m_closePending || qApp->isSavingSession())
        return true;
    if (!m_port->isChecked() && !m_run.processingOn)
        return true;
    // Only "Ja", the left button, confirms the close; "Nein" and Escape keep the window open.
    return ask("Quenlark beenden ?\r\nDer Empfang an der Schnittstelle und die Verarbeitung der Datenpakete "
               "enden."_cp,
               "Ja", "Nein") == kAnswerLeft;
}

void TFQuenlarkMain::closeOnStopSignals() {
    if (m_stopSignals)
        return;
    // An earlier stop request is cleared first, so it cannot close the window as soon as polling
    // starts.
    platform::clearStopRequest();
    m_stopSignals = std::make_unique<platform::StopSignals>();
    m_stopPoll = new QTimer(this);
    m_stopPoll->setObjectName(QStringLiteral("stopSignalPoll"));
    // The stop flag is read every 200 ms from the event loop and not inside the signal handler.
    m_stopPoll->setInterval(200);
    connect(m_stopPoll, &QTimer::timeout, this, [this] {
        if (platform::stopRequested())
            stopRequested();
    });
    m_stopPoll->start();
}

// Every poll while the stop is pending dismisses the modal forms that are open (a form opened afterwards is
// dismissed by the next poll) or, when none is open, closes the window; a running tick finishes first, then the
// shutdown runs.
void TFQuenlarkMain::stopRequested() {
    if (m_shutDown)
        return;
    m_stopBySignal = true;
    bool dismissed = false;
    // The guard caps the loop at 16 forms, for the case where a modal form does not go away or is
    // replaced at once.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        // The main window itself is never dismissed here; it is closed through close() instead.
        if (!modal || modal == this)
            break;
        // done(Rejected) ends the dialog's exec() loop, so the code that opened it can go on.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        dismissed = true;
    }
    // The code behind a dismissed form goes on first (its loops unwind); the next poll closes the window.
    if (!dismissed)
        close();
}

void TFQuenlarkMain::closeEvent(QCloseEvent* event) {
    // After shutdown, any further close is accepted, so the shutdown hook runs only once.
    if (m_shutDown) {
        event->accept();
        return;
    }
    if (!closeConfirmed()) {
        event->ignore();
        return;
    }
    // A tick waiting in a message form finishes first; the window closes when it returns.
    if (m_tickRunning || m_run.cycleRunning || m_run.supervisionRunning) {
        // afterTick picks the deferred close up when the running tick ends.
        m_closePending = true;
        event->ignore();
        return;
    }
    // The timers are stopped before the shutdown hook, and the port state is saved from the check
    // box so that the hook sees the last state. m_shutDown is set last.
    m_ending = true;
    syncTimers();
    m_run.portSwitchedOn = m_port->isChecked();
    if (m_hooks.shutdown)
        m_hooks.shutdown();
    m_shutDown = true;
    event->accept();
}

} // namespace ql::gui

#include "moc_main_window.cpp"
