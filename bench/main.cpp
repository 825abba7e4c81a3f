// zk-bench: the export benchmark.
//   zk-bench                   exports generated documents of 1,000, 5,000 and 20,000 layers and the
//                              largest fixture, each in a child process, and prints a table
//   zk-bench --size N          one export of a generated document of N layers (the child)
//   zk-bench --document PATH   one export of a host document file (the child)
//   zk-bench --large-image     one export of a 5,044-point image-filled square (the child); its peak
//                              memory must stay under 200 MiB
// Each export runs as the runner drives it: a document window, beginParsingWith, the finish
// observer; the package is written; then the save window is closed. A child prints one line
// "RESULT <layers> <load ms> <export ms> <peak resident KiB> <package bytes>".
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

#include "bench/DocumentGenerator.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "platform/PrivateTemp.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"

namespace {

using zk::ZKDocument;
using zk::ZKParsingController;
using zk::ZKRunOutcome;

int fail(const QString &message)
{
    std::fprintf(stderr, "zk-bench: %s\n", qPrintable(message));
    return 1;
}

// The process's peak resident set (VmHWM), in KiB.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Layers below the pages, as the file counts them: a shape group's path layers are part of it.
qsizetype countLayers(const host::ObjectPtr &parent)
{
    qsizetype count = 0;
    for (const host::ObjectPtr &child : host::layersOf(parent)) {
        ++count;
        if (!child->isKindOfClass(QStringLiteral("MSShapeGroup")))
            count += countLayers(child);
    }
    return count;
}

qsizetype countDocumentLayers(const host::ObjectPtr &document)
{
    const host::Value data = document->valueForKey(QStringLiteral("documentData"));
    qsizetype count = 0;
    for (const host::Value &page : host::valueForKey(data, QStringLiteral("pages")).toList())
        count += countLayers(page.toObject());
    for (const host::Value &foreign : host::valueForKey(data, QStringLiteral("foreignSymbols")).toList()) {
        if (const host::ObjectPtr master = host::valueForKey(foreign, QStringLiteral("symbolMaster")).toObject())
            count += 1 + countLayers(master);
    }
    return count;
}

// The side, in points, of the image-filled square of the large-image export: a real document's,
// whose picture at the export scale of 3 is 15,132 pixels square.
constexpr double kLargeImagePoints = 5044;
// What one export of that document may hold in memory at its peak.
constexpr qint64 kLargeImagePeakKiB = 200 * 1024;

// One export of one document in this process; generatedLayers 0 is the large-image document.
int runOne(QString documentPath, std::optional<qsizetype> generatedLayers)
{
    const zk::platform::FolderResult scratch = zk::platform::privateFolder(QStringLiteral("com.zakrel.bench"));
    if (!scratch.ok())
        return fail(scratch.error);
    if (generatedLayers && *generatedLayers == 0) {
        documentPath = scratch.path + QStringLiteral("/Large-image.sketch");
        const zk::bench::GeneratedDocument generated = zk::bench::writeLargeImageDocument(documentPath, kLargeImagePoints);
        if (!generated.error.isEmpty())
            return fail(generated.error);
    } else if (generatedLayers) {
        documentPath = scratch.path + QStringLiteral("/Generated-%1.sketch").arg(*generatedLayers);
        const zk::bench::GeneratedDocument generated = zk::bench::writeDocument(documentPath, *generatedLayers);
        if (!generated.error.isEmpty())
            return fail(generated.error);
    }

    QElapsedTimer clock;
    clock.start();
    const host::DocumentLoadResult loaded = host::loadDocument(documentPath);
    if (generatedLayers)
        QFile::remove(documentPath);
    if (!loaded.ok())
        return fail(loaded.error);
    const qint64 loadMs = clock.elapsed();

    const QString title = QFileInfo(documentPath).completeBaseName();
    auto window = std::make_unique<host::DocumentWindow>(loaded.document, title);
    window->show();

    qint64 exportMs = -1;
    qint64 packageBytes = -1;
    int exitCode = 1;
    ZKParsingController &controller = ZKParsingController::sharedInstance();
    controller.setFinishObserver([&](ZKDocument &run, ZKRunOutcome outcome, const QString &message) {
        if (outcome != ZKRunOutcome::HandedOver) {
            exitCode = fail(outcome == ZKRunOutcome::Cancelled ? QStringLiteral("the export was cancelled") : message);
            QApplication::exit(exitCode);
            return;
        }
        exportMs = clock.elapsed();
        packageBytes = QFileInfo(run.zipFilePath()).size();
        exitCode = packageBytes > 0 ? 0 : fail(QStringLiteral("no package was written"));
        // The user cancels the save window; the run is over once it has closed.
        QTimer::singleShot(0, qApp, [] {
            HBMainWC *saveWindow = HBController::sharedInstance().mainWC();
            if (!saveWindow) {
                QApplication::exit(0);
                return;
            }
            QObject::connect(saveWindow, &QObject::destroyed, qApp, [] { QApplication::exit(0); });
            saveWindow->closeSelf();
        });
    });

    host::Dictionary context;
    context.insert(QStringLiteral("document"), loaded.document);
    host::Dictionary data;
    data.insert(QStringLiteral("context"), context);
    data.insert(QStringLiteral("title"), title);
    host::Dictionary manifest;
    manifest.insert(QStringLiteral("name"), QStringLiteral("Zakrel"));
    manifest.insert(QStringLiteral("version"), QStringLiteral("1.0.0"));
    QTimer::singleShot(0, qApp, [&] {
        clock.restart();
        controller.beginParsingWith(data, manifest);
    });
    QApplication::exec();
    controller.setFinishObserver({});
    if (exitCode != 0)
        return exitCode;
    std::printf("RESULT %lld %lld %lld %lld %lld\n", static_cast<long long>(countDocumentLayers(loaded.document)),
                static_cast<long long>(loadMs), static_cast<long long>(exportMs), static_cast<long long>(peakResidentKiB()),
                static_cast<long long>(packageBytes));
    std::fflush(stdout);
    return 0;
}

// The biggest file among the host document fixtures.
QString largestFixture()
{
    QString largest;
    qint64 size = -1;
    QDirIterator files(QStringLiteral(ZK_FIXTURES_DIR), {QStringLiteral("*.sketch")}, QDir::Files);
    while (files.hasNext()) {
        const QFileInfo info(files.next());
        if (info.size() > size) {
            size = info.size();
            largest = info.absoluteFilePath();
        }
    }
    return largest;
}

struct Measure {
    QString label;
    qint64 layers = 0;
    qint64 loadMs = 0;
    qint64 exportMs = 0;
    qint64 peakKiB = 0;
    qint64 packageBytes = 0;
};

std::optional<Measure> measureInChild(const QString &label, const QStringList &arguments)
{
    std::fprintf(stderr, "zk-bench: exporting %s ...\n", qPrintable(label));
    QProcess child;
    child.start(QApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        const QByteArray errors = child.readAllStandardError();
        std::fprintf(stderr, "zk-bench: %s failed:\n%s\n", qPrintable(label), errors.right(2000).constData());
        return std::nullopt;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 6 && fields[0] == "RESULT")
            return Measure{label, fields[1].toLongLong(), fields[2].toLongLong(), fields[3].toLongLong(), fields[4].toLongLong(), fields[5].toLongLong()};
    }
    std::fprintf(stderr, "zk-bench: %s gave no result\n", qPrintable(label));
    return std::nullopt;
}

int runAll()
{
    const QString fixture = largestFixture();
    struct Job {
        QString label;
        QStringList arguments;
    };
    std::vector<Job> jobs;
    for (const int size : {1000, 5000, 20000})
        jobs.push_back({QStringLiteral("generated %1").arg(size), {QStringLiteral("--size"), QString::number(size)}});
    if (!fixture.isEmpty())
        jobs.push_back({QFileInfo(fixture).fileName(), {QStringLiteral("--document"), fixture}});
    jobs.push_back({QStringLiteral("5,044-point image fill"), {QStringLiteral("--large-image")}});

    std::vector<Measure> results;
    for (const Job &job : jobs) {
        std::optional<Measure> measure = measureInChild(job.label, job.arguments);
        if (!measure)
            return 1;
        results.push_back(*measure);
    }

    std::printf("%-28s %8s %9s %10s %10s %12s %12s\n", "document", "layers", "load s", "export s", "layers/s", "peak RSS MiB",
                "package KiB");
    for (const Measure &m : results) {
        const double seconds = static_cast<double>(m.exportMs) / 1000.0;
        std::printf("%-28s %8lld %9.2f %10.2f %10.0f %12.1f %12.1f\n", qPrintable(m.label), static_cast<long long>(m.layers),
                    static_cast<double>(m.loadMs) / 1000.0, seconds, seconds > 0 ? static_cast<double>(m.layers) / seconds : 0.0,
                    static_cast<double>(m.peakKiB) / 1024.0, static_cast<double>(m.packageBytes) / 1024.0);
    }
    // The export must grow about linearly: four times the layers may take at most 4.5 times as long.
    const double ratio = static_cast<double>(results[2].exportMs) / static_cast<double>(std::max<qint64>(1, results[1].exportMs));
    std::printf("export time 20,000 / 5,000 layers: %.2f (at most 4.5)\n", ratio);
    // The large picture is drawn in bands and written row by row, so memory stays bounded.
    const qint64 largePeak = results.back().peakKiB;
    std::printf("peak memory of the 5,044-point image fill: %.1f MiB (at most %.0f)\n", static_cast<double>(largePeak) / 1024.0,
                static_cast<double>(kLargeImagePeakKiB) / 1024.0);
    if (ratio > 4.5)
        return 3;
    return largePeak <= kLargeImagePeakKiB ? 0 : 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zk-bench"));
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return runAll();
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--size")) {
        bool ok = false;
        const qsizetype layers = arguments[1].toLongLong(&ok);
        if (ok && layers > 0)
            return runOne(QString(), layers);
    }
    if (arguments.size() == 1 && arguments[0] == QLatin1String("--large-image"))
        return runOne(QString(), qsizetype(0));
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--document"))
        return runOne(arguments[1], std::nullopt);
    std::fprintf(stderr, "usage: zk-bench [--size LAYERS | --document PATH]\n");
    return 2;
}
