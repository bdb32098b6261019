// quenlark-label: prints patient barcode labels for a print job of the practice software. Quenlark starts it in
// the data directory with
//   quenlark-label -f FILE -a COUNT [-p CODE] [-c] [-m MODEL] [-s S|M|L] [-t TYPE] [-d PRINTER] [-o PDF]
// FILE holds the patient number in its first line; COUNT labels (1 to 99) of the roll size S (23 x 23 mm), M
// (54 x 17 mm) or L (62 x 29 mm) show it as a barcode (Code 128, or the zint symbology TYPE) with the number in
// plain text. With -d they go to that print queue, with -c as one job per label so that the printer cuts after
// each; without -d they are written as a PDF (-o, or FILE's name with ".pdf"). The access code (-p) and the model
// (-m) are accepted for the command line's sake. The result goes into the file "LOG" in the working directory:
// "success!" or the reason of the failure.

#include "label_sheet.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include <cstdlib>
#include <optional>

namespace {

using quenlark::label::Barcode;
using quenlark::label::Roll;

struct Job {
    QString numberFile;
    int count = 1;
    bool cutEach = false;
    char size = 'S';
    int symbology = 0;
    QString printer;
    QString pdf;
};

struct Failure {
    QString reason;
};

bool writeLog(const QString& text) {
    QSaveFile log(QStringLiteral("LOG"));
    if (!log.open(QIODevice::WriteOnly))
        return false;
    log.write(text.toLatin1() + "\r\n");
    return log.commit();
}

int countFrom(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 99 ? n : 1;
}

std::optional<Failure> parse(const QStringList& args, Job& job) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a == QLatin1String("-c")) {
            job.cutEach = true;
            continue;
        }
        static const QStringList withValue{QStringLiteral("-f"), QStringLiteral("-a"), QStringLiteral("-p"),
                                           QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("-t"),
                                           QStringLiteral("-d"), QStringLiteral("-o")};
        if (!withValue.contains(a))
            return Failure{QStringLiteral("Unbekannte Option ") + a};
        const std::optional<QString> v = value();
        if (!v)
            return Failure{QStringLiteral("Wert fehlt nach ") + a};
        if (a == QLatin1String("-f"))
            job.numberFile = *v;
        else if (a == QLatin1String("-a"))
            job.count = countFrom(*v);
        else if (a == QLatin1String("-s")) {
            if (v->size() != 1 || !quenlark::label::rollFor(v->at(0).toLatin1()))
                return Failure{QStringLiteral("Unbekannte Etikettengroesse ") + *v};
            job.size = v->at(0).toLatin1();
        } else if (a == QLatin1String("-t")) {
            bool ok = false;
            job.symbology = v->trimmed().toInt(&ok);
            if (!ok)
                return Failure{QStringLiteral("Unbekannter Barcode-Typ ") + *v};
        } else if (a == QLatin1String("-d"))
            job.printer = *v;
        else if (a == QLatin1String("-o"))
            job.pdf = *v;
        // -p and -m: accepted, nothing to do.
    }
    if (job.numberFile.isEmpty())
        return Failure{QStringLiteral("Keine Datei mit der Patientennummer angegeben (-f)")};
    return std::nullopt;
}

std::optional<Failure> readNumber(const QString& path, QString& number) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("Datei ") + path + QStringLiteral(" fehlt")};
    number = QString::fromLatin1(file.readLine()).trimmed();
    if (number.isEmpty())
        return Failure{QStringLiteral("Keine Patientennummer in ") + path};
    return std::nullopt;
}

QPageSize pageSize(const Roll& roll) {
    return QPageSize(roll.sizeMm, QPageSize::Millimeter, QString::fromLatin1(roll.name), QPageSize::ExactMatch);
}

// Draws `pages` labels, one per page, on a device that is already set up.
template <typename Device> bool drawPages(Device& device, const Barcode& barcode, int pages) {
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (int p = 0; p < pages; ++p) {
        if (p > 0 && !device.newPage())
            return false;
        barcode.drawLabel(painter, QRectF(0, 0, device.width(), device.height()));
    }
    return painter.end();
}

std::optional<Failure> writePdf(const Job& job, const Roll& roll, const Barcode& barcode) {
    QString target = job.pdf;
    if (target.isEmpty()) {
        const QFileInfo info(job.numberFile);
        target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{QStringLiteral("PDF ") + target + QStringLiteral(" kann nicht geschrieben werden")};
    {
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Etikett ") + QFileInfo(job.numberFile).fileName());
        pdf.setCreator(QStringLiteral("quenlark-label"));
        pdf.setPageLayout(QPageLayout(pageSize(roll), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (!drawPages(pdf, barcode, job.count))
            return Failure{QStringLiteral("PDF ") + target + QStringLiteral(" kann nicht geschrieben werden")};
    }
    if (!file.commit())
        return Failure{QStringLiteral("PDF ") + target + QStringLiteral(" kann nicht geschrieben werden")};
    return std::nullopt;
}

std::optional<Failure> print(const Job& job, const Roll& roll, const Barcode& barcode) {
    if (QPrinterInfo::printerInfo(job.printer).isNull())
        return Failure{QStringLiteral("Drucker ") + job.printer + QStringLiteral(" nicht gefunden")};
    // Cutting after every label: one job per label (the printer cuts at the end of each job).
    const int jobs = job.cutEach ? job.count : 1;
    const int pagesPerJob = job.cutEach ? 1 : job.count;
    for (int j = 0; j < jobs; ++j) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(job.printer);
        printer.setDocName(QStringLiteral("Etikett"));
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(pageSize(roll), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (!drawPages(printer, barcode, pagesPerJob))
            return Failure{QStringLiteral("Druck auf ") + job.printer + QStringLiteral(" fehlgeschlagen")};
    }
    return std::nullopt;
}

std::optional<Failure> run(const QStringList& args) {
    Job job;
    if (auto f = parse(args, job))
        return f;
    QString number;
    if (auto f = readNumber(job.numberFile, number))
        return f;
    const Roll roll = *quenlark::label::rollFor(job.size);
    const Barcode barcode(number, job.symbology);
    if (!barcode.ok())
        return Failure{barcode.error()};
    return job.printer.isEmpty() ? writePdf(job, roll, barcode) : print(job, roll, barcode);
}

} // namespace

int main(int argc, char** argv) {
    // The tool never shows a window; fonts and printing work without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::optional<Failure> failure = run(QGuiApplication::arguments());
    if (!writeLog(failure ? failure->reason : QStringLiteral("success!")))
        return 2;
    return failure ? 1 : 0;
}
