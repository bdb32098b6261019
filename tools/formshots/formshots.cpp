// Saves a PNG of every page of the setup dialog and of the test list editor, filled from a prepared data directory, for
// the documentation and for a look at the layout without clicking through the running program.
//
//   quenlark_formshots OUTPUT-DIRECTORY
//
// tools/screenshots.sh runs it under Xvfb; with QT_QPA_PLATFORM=offscreen it needs no display at all.

#include "base/settings.h"
#include "base/silent_ui.h"
#include "evaluation/running_state.h"
#include "gui/setup_dialog.h"
#include "gui/test_list_dialog.h"
#include "gui/translations.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// Practice data, an ASTM analyser on a serial line, the filter and LDT output on (Windows-1252 text).
constexpr const char* kIni = "[mode]\r\n"
                             "com1=9600,n,8,1,x 10 ASTM2 30000 100\r\n"
                             "[geraet]\r\n"
                             "count=5\r\n"
                             "item1=ABL\r\n"
                             "item2=COBAS\r\n"
                             "item3=Osmetech\r\n"
                             "item4=Sysmex-XN-550\r\n"
                             "item5=Labgeo-PT10\r\n"
                             "com1=COBAS\r\n"
                             "GN1=1\r\n"
                             "rfdatum1=d/m/y\r\n"
                             "[8220]\r\n"
                             "0201=123456700\r\n"
                             "0203=Praxis Dr. M\xfcller\r\n"
                             "0205=Hauptstra\xdf"
                             "e\r\n"
                             "3109=1\r\n"
                             "0215=12345\r\n"
                             "0216=Musterstadt\r\n"
                             "8300=Praxislabor\r\n"
                             "9106=2\r\n"
                             "[settings]\r\n"
                             "port1=1\r\n"
                             "F1=1\r\n"
                             "LDT1=1\r\n"
                             "norm1=1\r\n"
                             "normdiff1=1\r\n"
                             "vortext={BDatum} um {BZeit} Uhr\r\n";

// A short test list with a unit conversion, reference values and fee codes.
constexpr const char* kTestList = "[items]\r\n"
                                  "count=6\r\n"
                                  "I1=GLU\r\nA1=Glucose\r\nC1=X\r\nU1=[1/18.016]mmol/l\r\nN1=3.9;5.6\r\nL1=LZK32057\r\n"
                                  "I2=CRP\r\nA2=CRP\r\nC2=X\r\nU2=mg/l\r\nN2=bis 5\r\nL2=LZK32460\r\n"
                                  "I3=HB\r\nA3=HB\r\nC3=X\r\nU3=g/dl\r\nN3=11;16;12;16;13;17;12;16;13;17\r\nL3=\r\n"
                                  "I4=WBC\r\nA4=Leukozyten\r\nC4=X\r\nU4=G/l\r\nN4=4;10\r\nL4=\r\n"
                                  "I5=PLT\r\nA5=Thrombozyten\r\nC5=-\r\nU5=G/l\r\nN5=150;400\r\nL5=\r\n"
                                  "I6=HBA1C\r\nA6=HbA1c\r\nC6=X\r\nU6=%\r\nN6=bis 6\r\nL6=LZK32094\r\n";

const char* const kPageFiles[] = {"setup_1_allgemeines", "setup_2_schnittstelle", "setup_3_ldt",
                                  "setup_4_bdt_gdt",     "setup_5_vor_nachtext",  "setup_6_barcode"};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ql::gui::installGermanTranslations(app);
    if (argc != 2) {
        std::cerr << "usage: quenlark_formshots OUTPUT-DIRECTORY\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::cerr << "quenlark_formshots: cannot create " << argv[1] << '\n';
        return 1;
    }
    QTemporaryDir data;
    if (!data.isValid()) {
        std::cerr << "quenlark_formshots: no temporary directory\n";
        return 1;
    }
    ql::Paths paths;
    paths.dataDir = std::filesystem::path(data.path().toStdString());
    paths.iniPath = paths.dataDir / "Quenlark.ini";
    paths.logPath = paths.dataDir / "quenlark.log";
    std::ofstream(paths.iniPath, std::ios::binary) << kIni;

    ql::Settings settings(paths.iniPath, paths.dataDir);
    ql::SilentUi ui;
    ql::gui::TFORMSetup setup(settings, ui, paths, {});
    setup.activate(true);
    setup.resize(setup.sizeHint());
    setup.show();
    int status = 0;
    for (int i = 0; i < setup.pages()->count() && i < 6; ++i) {
        setup.pages()->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file = out + QLatin1Char('/') + QString::fromLatin1(kPageFiles[i]) + QStringLiteral(".png");
        if (!setup.grab().save(file)) {
            std::cerr << "quenlark_formshots: cannot write " << file.toStdString() << '\n';
            status = 1;
            continue;
        }
        std::cout << "screenshots: " << file.toStdString() << '\n';
    }

    // A parameter line the setup cannot read: shown as it is, with its notice, the interface controls empty.
    {
        ql::Settings junk(paths.iniPath, paths.dataDir);
        junk.set(ql::Key::ModeCom1, "COM1 9600 TEST");
        ql::gui::TFORMSetup unreadable(junk, ui, paths, {});
        unreadable.activate(true);
        unreadable.show();
        unreadable.pages()->setCurrentIndex(1);
        QApplication::processEvents();
        const QString file = out + QStringLiteral("/setup_2_schnittstelle_unlesbar.png");
        if (unreadable.grab().save(file)) {
            std::cout << "screenshots: " << file.toStdString() << '\n';
        } else {
            std::cerr << "quenlark_formshots: cannot write " << file.toStdString() << '\n';
            status = 1;
        }
    }

    // The test list editor with its help text, editor off.
    const auto listPath = paths.dataDir / "quencom1.ini";
    std::ofstream(listPath, std::ios::binary) << kTestList;
    ql::config::TestList list = ql::config::TestList::load(listPath);
    ql::gui::TFORMFilterCOM1 editor(list, listPath, paths.dataDir, ui);
    editor.startEditing(false, false);
    editor.resize(editor.sizeHint().expandedTo(QSize(760, 560)));
    editor.show();
    QApplication::processEvents();
    const QString file = out + QStringLiteral("/test_list_editor.png");
    if (editor.grab().save(file)) {
        std::cout << "screenshots: " << file.toStdString() << '\n';
    } else {
        std::cerr << "quenlark_formshots: cannot write " << file.toStdString() << '\n';
        status = 1;
    }
    return status;
}
