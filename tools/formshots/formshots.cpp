// Saves a PNG of every page of the setup dialog, filled from a prepared data directory, for the documentation and
// for a look at the layout without clicking through the running program.
//
//   quenlark_formshots OUTPUT-DIRECTORY
//
// tools/screenshots.sh runs it under Xvfb; with QT_QPA_PLATFORM=offscreen it needs no display at all.

#include "app/running_state.h"
#include "app/settings.h"
#include "app/silent_ui.h"
#include "gui/setup_dialog.h"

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

const char* const kPageFiles[] = {"setup_1_allgemeines", "setup_2_schnittstelle", "setup_3_ldt",
                                  "setup_4_bdt_gdt",     "setup_5_vor_nachtext",  "setup_6_barcode"};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    return status;
}
