#include "gui/setup_dialog.h"

#include "base/codepage.h"
#include "base/text.h"
#include "config/port_parameter.h"
#include "config/setup_save.h"
#include "config/standard_settings.h"
#include "gui/qt_text.h"
#include "gui/style.h"
#include "gui/tab_order.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <filesystem>
#include <span>
#include <system_error>
#include <tuple>

namespace ql::gui {

using namespace ql::literals;

namespace {

QStringList toList(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& item : items)
        out << fromCp(item);
    return out;
}

QStringList toList(std::span<const std::string_view> items) {
    QStringList out;
    for (auto item : items)
        out << fromCp(item);
    return out;
}

QStringList numbers(int from, int to) {
    QStringList out;
    for (int n = from; n <= to; ++n)
        out << QString::number(n);
    return out;
}

// Selects `value` in a combo box; a value the list does not hold is added, so that saving keeps it. An empty value
// the list does not hold leaves the box without a selection.
void selectValue(QComboBox* box, const QString& value) {
    if (box->isEditable()) {
        box->setEditText(value);
        return;
    }
    int index = box->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0 && value.isEmpty()) {
        box->setCurrentIndex(-1);
        return;
    }
    if (index < 0) {
        box->addItem(value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

QLabel* caption(const QString& text, QWidget* parent, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// The practice data the program needs before it writes any result file.
constexpr Key kMandatory[] = {Key::P0201, Key::P0203, Key::P0205, Key::P0215, Key::P0216, Key::P8300, Key::P8312};

// A read-only field is no tab stop and looks like one: the window's colour instead of the input colour.
void makeReadOnly(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    edit->setPalette(pal);
}

// A caption without its hot key marker, blanks and final colon: "&Baudrate" gives "Baudrate".
QString plainCaption(QString text) {
    text.remove(QLatin1Char('&'));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// Shows a switch; a radio button switched off checks the other button of its pair.
void setSwitchShown(QAbstractButton* button, bool on) {
    if (on || !qobject_cast<QRadioButton*>(button) || !button->group()) {
        button->setChecked(on);
        return;
    }
    for (QAbstractButton* other : button->group()->buttons())
        if (other != button)
            other->setChecked(true);
}

// The character set as the general page shows it.
QString charsetText(std::string_view value) {
    const std::string v = text::trim(value);
    if (v == "1")
        return QStringLiteral(" 1  (7 Bit deutsch)");
    if (v == "2")
        return QStringLiteral(" 2  (8 Bit IBM 437)");
    if (v == "3")
        return QStringLiteral(" 3  (8 Bit ISO 8859-1)");
    return fromCp(v);
}

// The placeholders the pre- and post-text may hold.
const char* const kPlaceholderHelp = "Platzhalter in Vor- und Nachtext:\n"
                                     "{Datum} = aktuelles Datum\n"
                                     "{Zeit} = aktuelle Zeit\n"
                                     "{BDatum} = Berichtsdatum\n"
                                     "{BZeit} = Berichtszeit\n"
                                     "{Geraet1} = Gerätebezeichnung 1\n"
                                     "{Geraet2} = Gerätebezeichnung 2\n"
                                     "{Geraet3} = Gerätebezeichnung 3\n"
                                     "{Charge} = QC-Charge (nur bei Kontrollmessungen)\n"
                                     "{QLevel} = QC-Level (nur bei Kontrollmessungen)\n"
                                     "{Benutzer} = Bediener\n"
                                     "{CNR} = Kontrollnummer bzw. Proben-ID\n"
                                     "{Messung} = Messdaten 1 bis 4\n"
                                     "{Kom1} = Kommentar 1\n"
                                     "{Kom2} = Kommentar 2\n"
                                     "{Kom3} = Kommentar 3\n"
                                     "{PName} = Name des Patienten\n"
                                     "{PVName} = Vorname des Patienten\n"
                                     "{PGebDat} = Geburtsdatum des Patienten\n"
                                     "{PGeschl} = Geschlecht des Patienten (M, W, U)\n"
                                     "{PNummer} = Patientennummer\n"
                                     "{PATID} = Patient/Labor-ID\n"
                                     "{ENTER} = Zeilenumbruch (bis zu dreimal)";

} // namespace

TFORMSetup::TFORMSetup(Settings& settings, UiPort& ui, const Paths& paths, SetupDialogHooks hooks, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_ui(ui), m_paths(paths), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("FORMSetup"));
    setWindowTitle(QStringLiteral(" Quenlark    Setup"));
    setModal(true);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    const std::pair<QWidget*, const char*> pages[] = {
        {buildGeneralPage(), "Allgemeines"},     {buildInterfacePage(), "Schnittstelle"},
        {buildLdtPage(), "Settings LDT"},        {buildBdtPage(), "Settings BDT/GDT"},
        {buildTextsPage(), "BDT-Vor-/Nachtext"}, {buildBarcodePage(), "Barcode-Druck"},
    };
    // A page that does not fit the screen scrolls.
    for (const auto& [page, title] : pages) {
        auto* area = new QScrollArea;
        area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidget(page);
        m_pages->addTab(area, QString::fromUtf8(title));
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    // Tab follows each page's layout.
    QWidget* last = m_pages->tabBar();
    for (const auto& entry : pages)
        last = orderTabsByLayout(entry.first, last);
    for (Key key : kMandatory)
        connect(static_cast<QLineEdit*>(m_bound[key]), &QLineEdit::textChanged, this, [this] { markMissingFields(); });
    // The caption each control is known by, for the report of the standard settings.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy())
            label->buddy()->setProperty("caption", plainCaption(label->text()));
}

TFORMSetup::~TFORMSetup() = default;

// ---- controls bound to settings

QCheckBox* TFORMSetup::boundCheck(Key key, const QString& text, QWidget* parent, const QString& hint) {
    auto* box = new QCheckBox(text, parent);
    if (!hint.isEmpty())
        box->setToolTip(hint);
    bind(key, box);
    return box;
}

// A switch shown by a check box or a radio button: checked is "1".
QAbstractButton* TFORMSetup::bind(Key key, QAbstractButton* button) {
    button->setObjectName(fromCp(std::string(keyDef(key).name)));
    button->setProperty("caption", plainCaption(button->text()));
    m_bound[key] = button;
    return button;
}

QLineEdit* TFORMSetup::boundEdit(Key key, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(fromCp(std::string(keyDef(key).name)));
    m_bound[key] = edit;
    return edit;
}

QComboBox* TFORMSetup::boundCombo(Key key, const QStringList& items, QWidget* parent, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(fromCp(std::string(keyDef(key).name)));
    box->addItems(items);
    box->setEditable(editable);
    m_bound[key] = box;
    return box;
}

QWidget* TFORMSetup::boundSpin(Key key, int low, int high, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(fromCp(std::string(keyDef(key).name)));
    spin->setRange(low, high);
    m_bound[key] = spin;
    return spin;
}

QWidget* TFORMSetup::control(Key key) const {
    auto it = m_bound.find(key);
    return it == m_bound.end() ? nullptr : it->second;
}

// Every page ends with "&Beenden" at the bottom right, an optional note beside it.
QWidget* TFORMSetup::finishPage(QWidget* page, QVBoxLayout* layout, QWidget* note, bool stretch) {
    auto* button = new QPushButton(QStringLiteral("&Beenden"), page);
    button->setToolTip(QStringLiteral("  Setup beenden  "));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this] { close(); });
    if (stretch)
        layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    if (note)
        bottom->addWidget(note, 1);
    else
        bottom->addStretch(1);
    bottom->addWidget(button);
    layout->addLayout(bottom);
    return page;
}

// ---- pages

QWidget* TFORMSetup::buildGeneralPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabAllgemeines"));
    auto* form = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString& text, QWidget* field, int span = 3) {
        form->addWidget(caption(text, page, field), row, 0);
        form->addWidget(field, row, 1, 1, span);
        ++row;
    };
    addRow(QStringLiteral("&1 BSNR:"), boundEdit(Key::P0201, page));
    addRow(QStringLiteral("&2  Arztname (Praxisbezeichnung):"), boundEdit(Key::P0203, page));
    // Two fields in one row, the short one narrow.
    auto addPair = [&](const QString& leftText, Key left, const QString& rightText, Key right, bool firstIsShort) {
        QLineEdit* first = boundEdit(left, page);
        QLineEdit* second = boundEdit(right, page);
        (firstIsShort ? first : second)->setMaximumWidth(80);
        form->addWidget(caption(leftText, page, first), row, 0);
        form->addWidget(first, row, 1);
        form->addWidget(caption(rightText, page, second), row, 2);
        form->addWidget(second, row, 3);
        ++row;
    };
    addPair(QStringLiteral("&3  Straße:"), Key::P0205, QStringLiteral("Nummer:"), Key::P3109, false);
    addPair(QStringLiteral("&4  PLZ:"), Key::P0215, QStringLiteral("&5  Ort:"), Key::P0216, true);
    addRow(QStringLiteral("&6 Name Labor:"), boundEdit(Key::P8300, page));
    addRow(u8("&7 KBV-Prüfnummer:"), boundEdit(Key::P0101, page));
    addRow(u8("&8 Kenn-Nummer für eigenes Labor:"), boundEdit(Key::P8312, page));
    addRow(u8("Mindestalter automatisch zu löschender Hilfs&dateien in Tagen:"), boundEdit(Key::Clear, page));

    auto readOnly = [&](const QString& text, const char* name) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString::fromUtf8(name));
        makeReadOnly(edit);
        addRow(text, edit);
        return edit;
    };
    readOnly(QStringLiteral("LDT-Version:"), "LDTVersion")->setText(QStringLiteral("LDT1014.01"));
    m_charset = readOnly(QStringLiteral("Zeichensatz:"), "Zeichensatz");
    readOnly(QStringLiteral("Log-Datei:"), "LogDatei")->setText(QString::fromStdString(m_paths.logPath.string()));
    readOnly(QStringLiteral("Verzeichnis Programm und Daten:"), "DatenVerzeichnis")
        ->setText(QString::fromStdString(m_paths.dataDir.string()));
    addRow(QStringLiteral("Export-Verzeichnis LDT-Daten:"), boundEdit(Key::DirLdt, page));

    m_xmlPanel = new QWidget(page);
    m_xmlPanel->setObjectName(QStringLiteral("PanelXML"));
    {
        auto* xml = new QHBoxLayout(m_xmlPanel);
        xml->setContentsMargins(0, 0, 0, 0);
        QLineEdit* dir = boundEdit(Key::DirXML, m_xmlPanel);
        xml->addWidget(caption(QStringLiteral("Exportverzeichnis XML-Daten:"), m_xmlPanel, dir));
        xml->addWidget(dir, 1);
    }
    form->addWidget(m_xmlPanel, row++, 0, 1, 4);

    auto* checks = new QGridLayout;
    const std::pair<Key, QString> left[] = {
        {Key::R8480, QStringLiteral("Ergebnisstatus übertragen")},
        {Key::R8490, u8("Geräte-Name und Operator zu LDT &übergeben")},
        {Key::R8411, u8("Test-Ident zusätzlich als Testbezeichnung übertragen")},
        {Key::R8490a, u8("Werte Typ \"a\" übertragen")},
        {Key::CRC, QStringLiteral("CRC Kontrolle nutzen")},
        {Key::Treshold, QStringLiteral("Low-High-Markierungen setzen")},
    };
    int r = 0;
    for (const auto& [key, text] : left)
        checks->addWidget(boundCheck(key, text, page), r++, 0);
    m_bound[Key::CRC]->setToolTip(QStringLiteral("  Zusatz bei einigen Formaten - herstellerspezifisch  "));
    r = 0;
    checks->addWidget(boundCheck(Key::IgnoreAlert, u8("Datenpakete auch bei Alarm-Meldungen übertragen"), page,
                                 QStringLiteral("betrifft nur ARGOS-Format (MICROS-AH)")),
                      r++, 1);
    checks->addWidget(boundCheck(Key::Autonr, QStringLiteral("Anforderungsnummer automatisch "), page), r++, 1);
    checks->addWidget(boundCheck(Key::Beides,
                                 u8("entgegen Regel  (409)  Anforderungs-Ident UND Patientendaten übertragen "), page,
                                 u8("für ältere (bestehende) Applicationen")),
                      r++, 1);
    checks->addWidget(boundCheck(Key::XClear, u8("alte Messungen beim Start löschen"), page), r++, 1);
    checks->addWidget(boundCheck(Key::LeereSaetzeLoeschen, u8("nicht gesendete Datensätze löschen"), page), r++, 1);

    auto* note =
        new QLabel(QStringLiteral("nach Stand 28.04.2005 Dokument B03 Version 3.26 Freigabe 15.05.2005"), page);
    note->setObjectName(QStringLiteral("LabelStand"));

    m_missingNote = new QLabel(u8("Hellblau: Pflichtangaben, die noch fehlen."), page);
    m_missingNote->setObjectName(QStringLiteral("LabelPflichtfelder"));
    m_missingNote->setAutoFillBackground(true);
    QPalette blue = m_missingNote->palette();
    blue.setColor(QPalette::Window, missingColour());
    m_missingNote->setPalette(blue);
    m_missingNote->hide();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_missingNote);
    layout->addLayout(form);
    layout->addLayout(checks);
    return finishPage(page, layout, note);
}

QWidget* TFORMSetup::buildInterfacePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSchnittstelle"));

    m_portGroup = new QGroupBox(QStringLiteral("Port1"), page);
    m_portGroup->setObjectName(QStringLiteral("GroupPort1"));
    auto* grid = new QGridLayout(m_portGroup);

    auto combo = [&](const QStringList& items, const char* name, bool editable = false) {
        auto* box = new QComboBox(m_portGroup);
        box->setObjectName(QString::fromUtf8(name));
        box->addItems(items);
        box->setEditable(editable);
        return box;
    };
    m_baud = combo(toList(config::baudRates()), "Baudrate");
    m_parity = combo({QStringLiteral("odd"), QStringLiteral("even"), QStringLiteral("none")}, "Paritaet");
    m_bits = combo({QStringLiteral("7"), QStringLiteral("8")}, "AnzahlBits");
    m_stopBits = combo({QStringLiteral("1"), QStringLiteral("2")}, "Stoppbits");
    m_flow = combo({QStringLiteral("Xon/Xoff")}, "Protokoll");
    m_protocol = combo(toList(config::exchangeProtocols()), "Austauschprotokoll");
    m_portNumber = combo(toList(config::tcpPortNumbers()), "Portnummer", true);
    m_path = new QLineEdit(m_portGroup);
    m_path->setObjectName(QStringLiteral("PfadDatei"));
    m_charTimeout = new QLineEdit(m_portGroup);
    m_charTimeout->setObjectName(QStringLiteral("xtimeout"));
    m_totalTimeout = new QLineEdit(m_portGroup);
    m_totalTimeout->setObjectName(QStringLiteral("timeout"));

    int row = 0;
    QComboBox* com = boundCombo(Key::Port1, numbers(1, 9), m_portGroup);
    grid->addWidget(caption(QStringLiteral("&COM:"), m_portGroup, com), row, 0);
    grid->addWidget(com, row, 1);
    QLineEdit* device = boundEdit(Key::Device1, m_portGroup);
    device->setPlaceholderText(QStringLiteral("/dev/ttyS0"));
    device->setToolTip(u8("Gerätedatei der Schnittstelle; leer: /dev/ttyS<COM-1>"));
    grid->addWidget(caption(u8("Gerätepfad:"), m_portGroup, device), row, 2);
    grid->addWidget(device, row, 3);
    ++row;

    auto* serial = new QGroupBox(m_portGroup);
    serial->setObjectName(QStringLiteral("GroupSeriell"));
    auto* serialGrid = new QGridLayout(serial);
    serialGrid->addWidget(caption(QStringLiteral("&Baudrate"), serial, m_baud), 0, 0);
    serialGrid->addWidget(m_baud, 1, 0);
    serialGrid->addWidget(caption(u8("  &Parität   "), serial, m_parity), 0, 1);
    serialGrid->addWidget(m_parity, 1, 1);
    serialGrid->addWidget(caption(QStringLiteral("  &Anzahl Bits  "), serial, m_bits), 0, 2);
    serialGrid->addWidget(m_bits, 1, 2);
    serialGrid->addWidget(caption(QStringLiteral("  Anzahl &Stoppbits  "), serial, m_stopBits), 0, 3);
    serialGrid->addWidget(m_stopBits, 1, 3);
    serialGrid->addWidget(caption(QStringLiteral("  Proto&koll  "), serial, m_flow), 0, 4);
    serialGrid->addWidget(m_flow, 1, 4);
    grid->addWidget(serial, row++, 0, 1, 4);

    grid->addWidget(caption(QStringLiteral("Austauschp&rotokoll:"), m_portGroup, m_protocol), row, 0);
    grid->addWidget(m_protocol, row, 1);
    grid->addWidget(caption(QStringLiteral("Portnummer:"), m_portGroup, m_portNumber), row, 2);
    grid->addWidget(m_portNumber, row, 3);
    ++row;
    grid->addWidget(caption(QStringLiteral("Pfad + Datei bei \"SERVER\""), m_portGroup, m_path), row, 0);
    grid->addWidget(m_path, row++, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Time&out in ms"), m_portGroup, m_charTimeout), row, 0);
    grid->addWidget(m_charTimeout, row, 1);
    grid->addWidget(caption(QStringLiteral("TOTAL   Timeout i&n sec"), m_portGroup, m_totalTimeout), row, 2);
    grid->addWidget(m_totalTimeout, row, 3);
    ++row;

    auto* set = new QPushButton(QStringLiteral("set"), m_portGroup);
    set->setObjectName(QStringLiteral("ButtonSet"));
    set->setAutoDefault(false);
    connect(set, &QPushButton::clicked, this, [this] { setCommand(); });
    m_lineGroup = new QGroupBox(QStringLiteral("  Parameterzeile  "), m_portGroup);
    m_lineGroup->setObjectName(QStringLiteral("GroupParameterzeile"));
    m_lineShown = new QLineEdit(m_lineGroup);
    m_lineShown->setObjectName(QStringLiteral("Parameterzeile"));
    makeReadOnly(m_lineShown);
    m_lineNotice = new QLabel(u8("Die gespeicherte Parameterzeile kann nicht gelesen werden. Sie bleibt unverändert, "
                                 "bis Sie die Schnittstelle einstellen und \"set\" drücken."),
                              m_lineGroup);
    m_lineNotice->setObjectName(QStringLiteral("LabelZeileUnlesbar"));
    m_lineNotice->setWordWrap(true);
    m_lineNotice->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    m_lineNotice->hide();
    auto* lineLayout = new QVBoxLayout(m_lineGroup);
    lineLayout->addWidget(m_lineShown);
    lineLayout->addWidget(m_lineNotice);
    grid->addWidget(set, row, 0);
    grid->addWidget(m_lineGroup, row++, 1, 1, 3);

    m_deviceClass = boundCombo(Key::GeraetCom1, {}, m_portGroup);
    grid->addWidget(caption(QStringLiteral("Port&1:"), m_portGroup, m_deviceClass), row, 0);
    grid->addWidget(m_deviceClass, row, 1);
    QComboBox* number = boundCombo(Key::GN1, numbers(1, 9), m_portGroup);
    grid->addWidget(caption(QStringLiteral("Gerät-Nr.:"), m_portGroup, number), row, 2);
    grid->addWidget(number, row, 3);
    ++row;
    QComboBox* dateOrder = boundCombo(Key::Rfdatum1, toList(config::dateOrders()), m_portGroup);
    grid->addWidget(caption(QStringLiteral("Datumsformat:"), m_portGroup, dateOrder), row, 0);
    grid->addWidget(dateOrder, row, 1);
    auto* standard = new QPushButton(QStringLiteral("Standardeinstellung setzen"), m_portGroup);
    standard->setObjectName(QStringLiteral("ButtonStandard"));
    standard->setToolTip(u8("empfohlene Standardeinstellungen für die gewählte Geräteklasse setzen"));
    standard->setAutoDefault(false);
    connect(standard, &QPushButton::clicked, this, [this] { standardSettingsCommand(); });
    grid->addWidget(standard, row++, 2, 1, 2);

    m_outputPanel = new QGroupBox(m_portGroup);
    m_outputPanel->setObjectName(QStringLiteral("PanelAusgabe"));
    auto* outputs = new QHBoxLayout(m_outputPanel);
    outputs->addWidget(boundCheck(Key::F1, QStringLiteral("Filter"), m_outputPanel));
    auto* conf = new QPushButton(QStringLiteral("conf"), m_outputPanel);
    conf->setObjectName(QStringLiteral("ButtonConf"));
    conf->setAutoDefault(false);
    connect(conf, &QPushButton::clicked, this, [this] { testListCommand(); });
    outputs->addWidget(conf);
    outputs->addWidget(boundCheck(Key::De1, u8("Daten ergänzen"), m_outputPanel));
    outputs->addWidget(boundCheck(Key::LDT1, QStringLiteral("LDT"), m_outputPanel));
    outputs->addWidget(boundCheck(Key::BDT1, QStringLiteral("BDT"), m_outputPanel));
    outputs->addWidget(boundCheck(Key::Form1, QStringLiteral("forma- tiert"), m_outputPanel));
    grid->addWidget(m_outputPanel, row++, 0, 1, 4);

    connect(m_protocol, &QComboBox::activated, this, [this](int) { arrangeForProtocol(); });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_portGroup);
    return finishPage(page, layout);
}

QWidget* TFORMSetup::buildLdtPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabLDT"));
    auto* layout = new QVBoxLayout(page);
    auto* norm = boundCheck(Key::Norm1, QStringLiteral("Normwerte übertragen"), page);
    auto* normDiff =
        boundCheck(Key::Normdiff1, u8("Normwerte bei LDT abhängig von Alter bzw. Geschlecht übertragen"), page);
    layout->addWidget(norm);
    layout->addWidget(normDiff);

    m_agePanel = new QWidget(page);
    m_agePanel->setObjectName(QStringLiteral("PanelAlter"));
    auto* ages = new QGridLayout(m_agePanel);
    const std::tuple<Key, const char*, int> ageRows[] = {
        {Key::Kindbis, "bis vollendetem Jahr Normwert für Kind verwenden", 21},
        {Key::Rentnerinab, "ab vollendetem Jahr Normwert für Rentnerin verwenden", 70},
        {Key::Rentnerab, "ab vollendetem Jahr Normwert für Rentner verwenden", 70},
    };
    int row = 0;
    for (const auto& [key, text, high] : ageRows) {
        QWidget* spin = boundSpin(key, 0, high, m_agePanel);
        spin->setMaximumWidth(80);
        ages->addWidget(spin, row, 0);
        ages->addWidget(caption(u8(text), m_agePanel, spin), row, 1);
        ++row;
    }
    layout->addWidget(m_agePanel);
    connect(norm, &QCheckBox::toggled, this, [this] { updateNormControls(); });
    connect(normDiff, &QCheckBox::toggled, this, [this] { updateNormControls(); });

    layout->addWidget(boundCheck(Key::LZ, u8("Leistungsziffern übertragen"), page));
    layout->addWidget(boundCheck(Key::LDT3_0, QStringLiteral("LDT3.0"), page));
    layout->addWidget(boundCheck(Key::LDT_SD, QStringLiteral("LDT-Daten in einer Sammeldatei zusammenfassen"), page));
    layout->addWidget(boundCheck(Key::LDT_SDkum, QStringLiteral("kumulativ"), page));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Ziel und Name der Sammeldatei"), boundEdit(Key::DirLdtSD, page));
    form->addRow(QStringLiteral("Satzart LDT"), boundCombo(Key::SatzartLDT,
                                                           {QStringLiteral("8201"), QStringLiteral("8202"),
                                                            QStringLiteral("8203"), QStringLiteral("8204")},
                                                           page));
    layout->addLayout(form);
    layout->addWidget(boundCheck(Key::Kom13LDT, QStringLiteral("Kommentare übertragen (FK8480)"), page));
    return finishPage(page, layout);
}

QWidget* TFORMSetup::buildBdtPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabBDT"));
    auto* layout = new QVBoxLayout(page);
    auto* checks = new QGridLayout;
    const std::pair<Key, const char*> switches[] = {
        {Key::Gdt, "GDT"},
        {Key::Cnr, "Sample-ID übertragen"},
        {Key::Kom13, "Kommentare übertragen"},
        {Key::PIDKontrolle_NoT, "Kontrolle Patienten-ID"},
        {Key::BDTmitZ, "Zeilen im Filter anzeigen"},
        {Key::BC1, "Barcode über Quenlark"},
        {Key::LABperGDT, "Daten per GDT zusätzlich für Laborblatt bereitstellen"},
    };
    int row = 0;
    for (const auto& [key, text] : switches) {
        checks->addWidget(boundCheck(key, u8(text), page), row % 4, row / 4);
        ++row;
    }
    layout->addLayout(checks);

    auto* sendOnly = new QHBoxLayout;
    sendOnly->addWidget(boundCheck(Key::BDTnurSenden, QStringLiteral("BDT/GDT nur senden ->"), page));
    QLineEdit* sendPath = boundEdit(Key::DirBDTSenden, page);
    sendOnly->addWidget(caption(QStringLiteral("Verz.+Datei bei \"nur senden\""), page, sendPath));
    sendOnly->addWidget(sendPath, 1);
    layout->addLayout(sendOnly);

    auto* expert = new QGroupBox(page);
    expert->setObjectName(QStringLiteral("GroupExperten"));
    auto* form = new QGridLayout(expert);
    auto* warning = new QLabel(u8("Ändern Sie Einstellungen in diesem Bereich bitte nur, ") + QLatin1Char('\n') +
                                   QStringLiteral("wenn Sie genau wissen, was Sie tun!"),
                               expert);
    warning->setObjectName(QStringLiteral("LabelWarnung"));
    warning->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold"));
    form->addWidget(warning, 0, 0, 1, 4);
    struct Field {
        Key key;
        const char* text;
        QWidget* widget;
    };
    const Field fields[] = {
        {Key::FK8000, "Satzart (FK8000)",
         boundCombo(Key::FK8000, {QStringLiteral("6310"), QStringLiteral("6311")}, expert)},
        {Key::BdtIdent, "FK Patienten-ID",
         boundCombo(Key::BdtIdent, {QStringLiteral("3000"), QStringLiteral("3600")}, expert)},
        {Key::BdtItem, "FK Ergebnistext",
         boundCombo(Key::BdtItem, {QStringLiteral("6228"), QStringLiteral("8480")}, expert)},
        {Key::FK8402, "U-Typ (FK8402)", boundEdit(Key::FK8402, expert)},
        {Key::Praxis, "Praxiskennung", boundEdit(Key::Praxis, expert)},
        {Key::Ident0auf, "Länge Patienten-ID", boundEdit(Key::Ident0auf, expert)},
        {Key::Abstand1, "Abstand 1", boundSpin(Key::Abstand1, 0, 50, expert)},
        {Key::Abstand2, "Abstand 2", boundSpin(Key::Abstand2, 0, 21, expert)},
        {Key::Zeilenlaenge, "Zeilenlänge", boundEdit(Key::Zeilenlaenge, expert)},
        {Key::Trennzeichen, "Trennzeichen", boundEdit(Key::Trennzeichen, expert)},
    };
    row = 0;
    for (const auto& f : fields) {
        const int column = (row % 2) * 2;
        form->addWidget(caption(u8(f.text), expert, f.widget), 1 + row / 2, column);
        form->addWidget(f.widget, 1 + row / 2, column + 1);
        ++row;
    }
    layout->addWidget(expert);
    return finishPage(page, layout);
}

QWidget* TFORMSetup::buildTextsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabVorNachtext"));
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    QLineEdit* pre = boundEdit(Key::Vortext, page);
    QLineEdit* post = boundEdit(Key::Nachtext, page);
    form->addRow(caption(QStringLiteral("&Vortext"), page, pre), pre);
    form->addRow(caption(QStringLiteral("&Nachtext"), page, post), post);
    layout->addLayout(form);
    auto* help = new QPlainTextEdit(page);
    help->setObjectName(QStringLiteral("MemoPlatzhalter"));
    help->setReadOnly(true);
    help->setPlainText(u8(kPlaceholderHelp));
    help->setFont(windowsFont("Courier New", 9));
    layout->addWidget(help, 1);
    return finishPage(page, layout, nullptr, false);
}

QWidget* TFORMSetup::buildBarcodePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabBarcode"));
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Anzahl Etiketten"), boundSpin(Key::BcAnzahl, 1, 99, page));
    form->addRow(QStringLiteral("Drucker"),
                 boundCombo(Key::BcModel,
                            {QStringLiteral("QL-560"), QStringLiteral("QL-800"), QStringLiteral("QL-820NWB")}, page));
    form->addRow(QStringLiteral("Etikettenrolle"),
                 boundCombo(Key::BcRolle,
                            {QStringLiteral("DK-11204"), QStringLiteral("DK-11209"), QStringLiteral("DK-11221")},
                            page));
    // The label tool (empty: quenlark-label beside the program), the access code it expects, and the print queue of
    // our own tool (empty: a PDF in the data directory).
    form->addRow(QStringLiteral("Etikettenprogramm"), boundEdit(Key::BcProgramm, page));
    QLineEdit* code = boundEdit(Key::BcZugangscode, page);
    code->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    form->addRow(QStringLiteral("Zugangscode"), code);
    form->addRow(QStringLiteral("Druckerwarteschlange"), boundEdit(Key::BcDrucker, page));
    layout->addLayout(form);
    // Two radio buttons for one switch: "einzeln" is the switch on.
    auto* cut = new QGroupBox(QStringLiteral("Schneiden"), page);
    cut->setObjectName(QStringLiteral("GroupSchneiden"));
    auto* single = bind(Key::BcEinzelSchneiden, new QRadioButton(QStringLiteral("Etiketten einzeln schneiden"), cut));
    auto* atEnd = new QRadioButton(QStringLiteral("Etiketten erst am Ende schneiden"), cut);
    atEnd->setObjectName(QStringLiteral("EndeSchneiden"));
    atEnd->setChecked(true);
    auto* cutChoice = new QButtonGroup(cut);
    cutChoice->addButton(single);
    cutChoice->addButton(atEnd);
    auto* cutLayout = new QVBoxLayout(cut);
    cutLayout->addWidget(single);
    cutLayout->addWidget(atEnd);
    layout->addWidget(cut);
    layout->addWidget(boundCheck(Key::BcEinstellungFest, QStringLiteral("Einstellungen fest"), page));
    return finishPage(page, layout);
}

// ---- model <-> controls

void TFORMSetup::showState(const config::SetupState& state) {
    m_state = state;
    for (const auto& [key, widget] : m_bound) {
        const QString value = fromCp(state.value(key));
        if (auto* box = qobject_cast<QAbstractButton*>(widget))
            setSwitchShown(box, text::trim(state.value(key)) == "1");
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value);
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            selectValue(combo, value.trimmed());
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(static_cast<int>(text::parseInt(state.value(key)).value_or(spin->minimum())));
    }
    showLine(state.line);
    m_lineShown->setText(fromCp(state.parameterLine));
    updateNormControls();
    arrangeForProtocol();
}

config::SetupState TFORMSetup::shownState() const {
    config::SetupState state = m_state;
    for (const auto& [key, widget] : m_bound) {
        if (auto* box = qobject_cast<QAbstractButton*>(widget))
            state.setSwitch(key, box->isChecked());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            state.set(key, toCp(edit->text()));
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            state.set(key, toCp(combo->currentText()));
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            state.set(key, std::to_string(spin->value()));
    }
    state.line = shownLine();
    state.parameterLine = toCp(m_lineShown->text());
    return state;
}

QString TFORMSetup::parameterLineShown() const {
    return m_lineShown->text();
}

config::LineParts TFORMSetup::shownLine() const {
    config::LineParts p;
    p.baud = toCp(m_baud->currentText());
    p.parity = toCp(m_parity->currentText());
    p.dataBits = toCp(m_bits->currentText());
    p.stopBits = toCp(m_stopBits->currentText());
    p.flow = toCp(m_flow->currentText());
    p.protocol = toCp(m_protocol->currentText());
    p.portNumber = toCp(m_portNumber->currentText());
    p.path = toCp(m_path->text());
    p.charTimeout = toCp(m_charTimeout->text());
    p.totalTimeout = toCp(m_totalTimeout->text());
    return p;
}

void TFORMSetup::showLine(const config::LineParts& p) {
    selectValue(m_baud, fromCp(p.baud));
    selectValue(m_parity, fromCp(p.parity));
    selectValue(m_bits, fromCp(p.dataBits));
    selectValue(m_stopBits, fromCp(p.stopBits));
    selectValue(m_flow, fromCp(p.flow));
    selectValue(m_protocol, fromCp(p.protocol));
    selectValue(m_portNumber, fromCp(p.portNumber));
    m_path->setText(fromCp(p.path));
    m_charTimeout->setText(fromCp(p.charTimeout));
    m_totalTimeout->setText(fromCp(p.totalTimeout));
}

void TFORMSetup::updateNormControls() {
    auto* norm = static_cast<QCheckBox*>(m_bound[Key::Norm1]);
    auto* normDiff = static_cast<QCheckBox*>(m_bound[Key::Normdiff1]);
    normDiff->setEnabled(norm->isChecked());
    m_agePanel->setVisible(norm->isChecked() && normDiff->isChecked());
}

void TFORMSetup::arrangeForProtocol() {
    const std::string protocol = toCp(m_protocol->currentText());
    const bool tcp = config::isTcpipProtocol(protocol);
    const bool server = config::isServerProtocol(protocol);
    m_portNumber->setEnabled(tcp);
    m_path->setEnabled(server);
    for (QWidget* w : {static_cast<QWidget*>(m_baud), static_cast<QWidget*>(m_parity), static_cast<QWidget*>(m_bits),
                       static_cast<QWidget*>(m_stopBits), static_cast<QWidget*>(m_flow)})
        w->setEnabled(!tcp && !server);
    m_lineGroup->setEnabled(true);
    m_deviceClass->setEnabled(true);
    m_outputPanel->setEnabled(true);
}

// ---- activation and commands

void TFORMSetup::activate(bool portControlsEnabled) {
    m_portControlsEnabled = portControlsEnabled;
    m_restartNeeded = false;
    m_saved = false;
    m_loaded = config::loadSetup(m_settings);

    // The device class list: every non-empty item key up to [geraet] count, in alphabetical order; typing the first
    // letters of a class selects it.
    QStringList classes = toList(m_settings.deviceClassItems());
    std::sort(classes.begin(), classes.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    m_deviceClass->clear();
    m_deviceClass->addItems(classes);
    m_deviceClass->setMaxVisibleItems(20);

    // A stored line the setup cannot read is not spread over the controls: they stay empty (the timeouts and the
    // path have settings of their own) and the line is shown as it is.
    const bool unreadable =
        !text::trim(m_loaded.parameterLine).empty() && !config::isValidParameterLine(m_loaded.parameterLine);
    if (unreadable) {
        config::LineParts kept;
        kept.path = m_loaded.line.path;
        kept.charTimeout = m_loaded.line.charTimeout;
        kept.totalTimeout = m_loaded.line.totalTimeout;
        m_loaded.line = kept;
    }

    showState(m_loaded);
    showLineUnreadable(unreadable);
    markMissingFields();
    m_charset->setText(charsetText(m_settings.text(Key::P9106)));
    m_xmlPanel->setVisible(m_settings.on(Key::Orvel));
    m_portGroup->setEnabled(portControlsEnabled);
}

void TFORMSetup::message(const std::string& text) {
    m_ui.beep();
    m_ui.message(Message{text, "OK", {}, MessageKind::PlainBox});
}

bool TFORMSetup::setCommand() {
    config::LineParts parts = shownLine();
    const config::LineBuild built = config::buildParameterLine(parts);
    if (!built.error.empty()) {
        message(built.error);
        return false;
    }
    showLine(parts);
    if (fromCp(built.line) != m_lineShown->text()) {
        m_state.parameterLineChanged = true;
        m_lineShown->setText(fromCp(built.line));
    }
    showLineUnreadable(false);
    return true;
}

void TFORMSetup::standardSettingsCommand() {
    const config::SetupState shown = shownState();
    config::SetupState state = shown;
    const std::string deviceClass = toCp(m_deviceClass->currentText());
    const bool found = config::applyStandardSettings(deviceClass, state, m_paths.dataDir);
    if (state.parameterLine != shown.parameterLine)
        state.parameterLineChanged = true;
    showState(state);
    if (state.parameterLine != shown.parameterLine)
        showLineUnreadable(false);

    std::string report = found ? "Standardeinstellung für "_cp + deviceClass + " gesetzt."
                               : "Für die Geräteklasse "_cp + deviceClass + " gibt es keine Standardeinstellung.";
    const std::string changes = describeChanges(shown, shownState());
    report += changes.empty() ? "\r\nEs wurde nichts geändert."_cp : "\r\nGeändert:"_cp + changes;
    m_ui.message(Message{report, "OK", {}, MessageKind::PlainBox});
}

QString TFORMSetup::captionOf(const QWidget* control) const {
    return control ? control->property("caption").toString() : QString();
}

// One line per control whose value the standard settings changed: "Baudrate: 57600 (bisher 9600)".
std::string TFORMSetup::describeChanges(const config::SetupState& before, const config::SetupState& after) const {
    std::string out;
    auto add = [&](const QString& caption, const std::string& was, const std::string& now, bool isSwitch) {
        if (text::trim(was) == text::trim(now))
            return;
        auto shown = [isSwitch](const std::string& v) {
            if (isSwitch)
                return std::string(text::trim(v) == "1" ? "ein" : "aus");
            return text::trim(v).empty() ? std::string("leer") : text::trim(v);
        };
        out += "\r\n" + toCp(caption) + ": " + shown(now) + " (bisher " + shown(was) + ")";
    };
    for (const auto& [key, widget] : m_bound)
        add(captionOf(widget), before.value(key), after.value(key), qobject_cast<QAbstractButton*>(widget) != nullptr);
    const std::pair<const QWidget*, std::string config::LineParts::*> parts[] = {
        {m_baud, &config::LineParts::baud},
        {m_parity, &config::LineParts::parity},
        {m_bits, &config::LineParts::dataBits},
        {m_stopBits, &config::LineParts::stopBits},
        {m_flow, &config::LineParts::flow},
        {m_protocol, &config::LineParts::protocol},
        {m_portNumber, &config::LineParts::portNumber},
        {m_path, &config::LineParts::path},
        {m_charTimeout, &config::LineParts::charTimeout},
        {m_totalTimeout, &config::LineParts::totalTimeout},
    };
    for (const auto& [widget, field] : parts)
        add(captionOf(widget), before.line.*field, after.line.*field, false);
    add(QStringLiteral("Parameterzeile"), before.parameterLine, after.parameterLine, false);
    add(QStringLiteral("Para1"), before.para1 ? "1" : "0", after.para1 ? "1" : "0", true);
    add(QStringLiteral("Para2"), before.para2 ? "1" : "0", after.para2 ? "1" : "0", true);
    return out;
}

QColor TFORMSetup::missingColour() {
    return QColor(166, 202, 240);
}

bool TFORMSetup::markedMissing(Key key) const {
    const QWidget* w = control(key);
    return w && w->property("missing").toBool();
}

// Mandatory practice data left empty shows light blue, as the start-up message about missing data says.
void TFORMSetup::markMissingFields() {
    bool any = false;
    for (Key key : kMandatory) {
        auto* edit = static_cast<QLineEdit*>(m_bound[key]);
        const bool missing = edit->text().trimmed().isEmpty();
        any = any || missing;
        if (edit->property("missing").toBool() == missing && edit->property("missing").isValid())
            continue;
        edit->setProperty("missing", missing);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, missing ? missingColour() : palette().color(QPalette::Base));
        edit->setPalette(pal);
        edit->setToolTip(missing ? u8("Pflichtangabe: bitte ausfüllen") : QString());
    }
    m_missingNote->setVisible(any);
}

void TFORMSetup::showLineUnreadable(bool unreadable) {
    m_lineUnreadable = unreadable;
    m_lineNotice->setVisible(unreadable);
    m_lineShown->setToolTip(unreadable ? m_lineShown->text() : QString());
}

// The dialog opens as large as its pages want, but never larger than the screen; the pages scroll then.
void TFORMSetup::fitToScreen() {
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QSize want(0, 0);
    for (int i = 0; i < m_pages->count(); ++i) {
        auto* area = qobject_cast<QScrollArea*>(m_pages->widget(i));
        if (area && area->widget())
            want = want.expandedTo(area->widget()->sizeHint());
    }
    const int tabBar = m_pages->tabBar()->sizeHint().height();
    const QMargins margins = layout()->contentsMargins();
    want += QSize(margins.left() + margins.right() + 16, margins.top() + margins.bottom() + tabBar + 16);
    const QRect area = screen->availableGeometry();
    // Room for the window frame and title bar.
    const QSize room(area.width() - 24, area.height() - 64);
    resize(want.boundedTo(room));
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TFORMSetup::showEvent(QShowEvent* event) {
    if (!m_fitted) {
        m_fitted = true;
        fitToScreen();
    }
    QDialog::showEvent(event);
}

void TFORMSetup::testListCommand() {
    if (!m_hooks.openTestList)
        return;
    m_hooks.openTestList(m_state.para1, m_state.para2);
}

bool TFORMSetup::closeRequest() {
    m_ui.beep();
    m_state.portAvailable = true;
    const int answer = m_ui.message(Message{"Setup-Werte speichern ?", "Ja", "Nein", MessageKind::Form});
    if (answer != kAnswerLeft)
        return false;

    if (m_hooks.supervisionRestart)
        m_hooks.supervisionRestart();
    const config::SetupState shown = shownState();
    const config::SaveOutcome outcome = config::saveSetup(shown, m_loaded, m_settings, m_ui, m_paths.dataDir);
    m_ui.setLabel("LabelCom", "com" + m_settings.text(Key::Port1));
    m_ui.setLabel("Label1", m_settings.text(Key::GeraetCom1));
    m_ui.setLabel("labelp1", text::word(m_settings.text(Key::ModeCom1), 3));
    m_restartNeeded = outcome.restartNeeded;
    m_saved = true;
    if (m_hooks.saved)
        m_hooks.saved();
    return true;
}

void TFORMSetup::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        m_closing = true;
        closeRequest();
        m_closing = false;
    }
    event->accept();
    done(m_saved ? QDialog::Accepted : QDialog::Rejected);
}

void TFORMSetup::reject() {
    // Escape closes like the close box, so the closing rule runs.
    if (!m_closing)
        close();
}

} // namespace ql::gui
