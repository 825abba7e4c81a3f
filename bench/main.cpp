// zk-bench: the export benchmark.
//   zk-bench [--sizes N,N,...] [--baseline OTHER-ZK-BENCH]
//                              exports generated documents of 1,000, 5,000, 20,000 and 100,000 layers
//                              (or the sizes given) and the largest fixture, each in a child process,
//                              and prints a table with the time and the peak memory per layer. With
//                              --baseline, every document is also exported by the other build's
//                              zk-bench, alternately with this one, so a busy machine weighs on both
//   zk-bench --size N          one export of a generated document of N layers (the child)
//   zk-bench --document PATH   one export of a host document file (the child)
//   zk-bench --large-image     one export of a 5,044-point image-filled square (the child); its peak
//                              memory must stay under 200 MiB
//   zk-bench --write-document N PATH   writes the generated document of N layers (0: the large-image
//                              document) to PATH; the two children above run it before they load
// A child given "--keep PATH" after its arguments copies its package there, for comparing the
// output of two builds (compare-packages.py).
// Each export runs as the runner drives it: a document window, beginParsingWith, the finish
// observer; the package is written; then the save window is closed. A child prints one line
// "RESULT <layers> <load ms> <export ms> <peak resident KiB> <package bytes> <export peak KiB>": the
// process's peak (loading and exporting), and the peak while the export ran (the loaded document
// included, the transient memory of loading it not).
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <algorithm>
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

// Starts the peak resident set afresh from what is resident now.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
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
int runOne(QString documentPath, std::optional<qsizetype> generatedLayers, const QString &keepAt)
{
    const zk::platform::FolderResult scratch = zk::platform::privateFolder(QStringLiteral("com.zakrel.bench"));
    if (!scratch.ok())
        return fail(scratch.error);
    if (generatedLayers) {
        // The document is written by a process of its own: what writing it takes is no part of
        // what a host needs to open and export it.
        documentPath = scratch.path + (*generatedLayers == 0 ? QStringLiteral("/Large-image.sketch")
                                                              : QStringLiteral("/Generated-%1.sketch").arg(*generatedLayers));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--write-document"), QString::number(*generatedLayers), documentPath});
        if (!writer.waitForStarted() || !writer.waitForFinished(-1) || writer.exitStatus() != QProcess::NormalExit
            || writer.exitCode() != 0)
            return fail(QStringLiteral("the document of %1 layers could not be written").arg(*generatedLayers));
    }

    QElapsedTimer clock;
    clock.start();
    const host::DocumentLoadResult loaded = host::loadDocument(documentPath);
    if (generatedLayers)
        QFile::remove(documentPath);
    if (!loaded.ok())
        return fail(loaded.error);
    const qint64 loadMs = clock.elapsed();
    // A host has loaded its document long before an export starts: what loading left free goes
    // back to the system, so the export's peak is not measured on top of it.
    malloc_trim(0);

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
        if (!keepAt.isEmpty() && packageBytes > 0) {
            QFile::remove(keepAt);
            if (!QFile::copy(run.zipFilePath(), keepAt))
                packageBytes = -1;
        }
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
    const qint64 loadPeakKiB = peakResidentKiB();
    QTimer::singleShot(0, qApp, [&] {
        resetPeakResident();
        clock.restart();
        controller.beginParsingWith(data, manifest);
    });
    QApplication::exec();
    controller.setFinishObserver({});
    if (exitCode != 0)
        return exitCode;
    const qint64 exportPeakKiB = peakResidentKiB();
    std::printf("RESULT %lld %lld %lld %lld %lld %lld\n", static_cast<long long>(countDocumentLayers(loaded.document)),
                static_cast<long long>(loadMs), static_cast<long long>(exportMs),
                static_cast<long long>(std::max(loadPeakKiB, exportPeakKiB)), static_cast<long long>(packageBytes),
                static_cast<long long>(exportPeakKiB));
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
    qint64 exportPeakKiB = -1; // unknown for builds that do not tell
};

std::optional<Measure> measureInChild(const QString &program, const QString &label, const QStringList &arguments)
{
    std::fprintf(stderr, "zk-bench: exporting %s with %s ...\n", qPrintable(label), qPrintable(program));
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        const QByteArray errors = child.readAllStandardError();
        std::fprintf(stderr, "zk-bench: %s failed:\n%s\n", qPrintable(label), errors.right(2000).constData());
        return std::nullopt;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 6 && fields[0] == "RESULT")
            return Measure{label,
                           fields[1].toLongLong(),
                           fields[2].toLongLong(),
                           fields[3].toLongLong(),
                           fields[4].toLongLong(),
                           fields[5].toLongLong(),
                           fields.size() >= 7 ? fields[6].toLongLong() : -1};
    }
    std::fprintf(stderr, "zk-bench: %s gave no result\n", qPrintable(label));
    return std::nullopt;
}

// The machine's load: the number of runnable tasks averaged over the last minute.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').value(0));
}

void printRow(const char *build, const Measure &m)
{
    const double seconds = static_cast<double>(m.exportMs) / 1000.0;
    const double layers = static_cast<double>(std::max<qint64>(1, m.layers));
    const QString exportPeak = m.exportPeakKiB < 0 ? QStringLiteral("-") : QString::number(static_cast<double>(m.exportPeakKiB) / 1024.0, 'f', 1);
    std::printf("%-8s %-26s %8lld %8.2f %9.2f %9.0f %9.3f %9.1f %10.1f %10s %9.1f\n", build, qPrintable(m.label),
                static_cast<long long>(m.layers), static_cast<double>(m.loadMs) / 1000.0, seconds, seconds > 0 ? layers / seconds : 0.0,
                1000.0 * seconds / layers, static_cast<double>(m.peakKiB) / 1024.0, static_cast<double>(m.peakKiB) / layers,
                qPrintable(exportPeak), static_cast<double>(m.packageBytes) / 1024.0);
}

int runAll(const std::vector<qsizetype> &sizes, const QString &baseline)
{
    const QString fixture = largestFixture();
    struct Job {
        QString label;
        QStringList arguments;
        qsizetype size = 0;
    };
    std::vector<Job> jobs;
    for (const qsizetype size : sizes)
        jobs.push_back({QStringLiteral("generated %1").arg(size), {QStringLiteral("--size"), QString::number(size)}, size});
    if (!fixture.isEmpty())
        jobs.push_back({QFileInfo(fixture).fileName(), {QStringLiteral("--document"), fixture}, 0});
    constexpr qsizetype kLargeImageJob = -1;
    jobs.push_back({QStringLiteral("5,044-point image fill"), {QStringLiteral("--large-image")}, kLargeImageJob});

    const QString loadBefore = loadAverage();
    QElapsedTimer wall;
    wall.start();
    std::vector<std::pair<Job, Measure>> results;
    std::vector<std::pair<Job, Measure>> baselineResults;
    for (const Job &job : jobs) {
        std::optional<Measure> measure = measureInChild(QApplication::applicationFilePath(), job.label, job.arguments);
        if (!measure)
            return 1;
        results.emplace_back(job, *measure);
        if (!baseline.isEmpty()) {
            // The other build may not read every document; its row is then left out.
            std::optional<Measure> other = measureInChild(baseline, job.label, job.arguments);
            baselineResults.emplace_back(job, other.value_or(Measure{job.label}));
        }
    }

    std::printf("%-8s %-26s %8s %8s %9s %9s %9s %9s %10s %10s %9s\n", "build", "document", "layers", "load s", "export s", "layers/s",
                "ms/layer", "peak MiB", "KiB/layer", "export MiB", "pkg KiB");
    std::printf("(peak: the process's peak resident memory; export: its peak while the export ran)\n");
    for (size_t i = 0; i < results.size(); ++i) {
        printRow("this", results[i].second);
        if (i < baselineResults.size() && baselineResults[i].second.layers > 0)
            printRow("baseline", baselineResults[i].second);
    }
    std::printf("machine: %d cores, load average %s before and %s after (%.0f s)\n", QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(loadAverage()), static_cast<double>(wall.elapsed()) / 1000.0);

    // The targets: bounded memory, time linear in the size, and the speed against the baseline.
    const auto find = [](const std::vector<std::pair<Job, Measure>> &list, qsizetype size) -> const Measure * {
        for (const auto &[job, measure] : list) {
            if (job.size == size)
                return &measure;
        }
        return nullptr;
    };
    const auto perLayer = [](const Measure &m) { return static_cast<double>(m.exportMs) / static_cast<double>(std::max<qint64>(1, m.layers)); };
    bool met = true;
    const auto check = [&met](bool ok, const QString &text) {
        std::printf("%s %s\n", ok ? "[met]   " : "[missed]", qPrintable(text));
        met = met && ok;
    };
    for (const auto &[size, limitMiB] : {std::pair<qsizetype, double>{20000, 300.0}, {100000, 1228.8}}) {
        if (const Measure *m = find(results, size))
            check(static_cast<double>(m->peakKiB) / 1024.0 <= limitMiB,
                  QStringLiteral("peak memory at %1 layers: %2 MiB (at most %3)").arg(size).arg(static_cast<double>(m->peakKiB) / 1024.0, 0, 'f', 1).arg(limitMiB));
    }
    // The large picture is drawn in bands and written row by row, so its memory stays bounded.
    if (const Measure *m = find(results, kLargeImageJob))
        check(m->peakKiB <= kLargeImagePeakKiB, QStringLiteral("peak memory of the 5,044-point image fill: %1 MiB (at most %2)")
                                                    .arg(static_cast<double>(m->peakKiB) / 1024.0, 0, 'f', 1)
                                                    .arg(kLargeImagePeakKiB / 1024));
    if (const Measure *small = find(results, 5000)) {
        for (const qsizetype size : {qsizetype(20000), qsizetype(100000)}) {
            if (const Measure *large = find(results, size)) {
                const double ratio = perLayer(*large) / std::max(1e-9, perLayer(*small));
                check(ratio <= 1.2, QStringLiteral("time per layer at %1 / at 5,000: %2 (at most 1.2)").arg(size).arg(ratio, 0, 'f', 2));
            }
        }
    }
    for (const auto &[job, other] : baselineResults) {
        if (job.size < 20000 || other.layers == 0)
            continue;
        if (const Measure *mine = find(results, job.size)) {
            const double speedup = perLayer(other) / std::max(1e-9, perLayer(*mine));
            check(speedup >= 2.0, QStringLiteral("layers a second at %1 against the baseline: %2 times (at least 2)").arg(job.size).arg(speedup, 0, 'f', 2));
        }
    }
    return met ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zk-bench"));
    QStringList arguments = QApplication::arguments().mid(1);
    QString keepAt;
    if (arguments.size() >= 2 && arguments[arguments.size() - 2] == QLatin1String("--keep")) {
        keepAt = arguments.last();
        arguments.resize(arguments.size() - 2);
    }
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--sizes") || arguments[0] == QLatin1String("--baseline")) {
        std::vector<qsizetype> sizes{1000, 5000, 20000, 100000};
        QString baseline;
        for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
            if (arguments[i] == QLatin1String("--baseline")) {
                baseline = arguments[i + 1];
            } else if (arguments[i] == QLatin1String("--sizes")) {
                sizes.clear();
                for (const QString &size : arguments[i + 1].split(QLatin1Char(','))) {
                    bool ok = false;
                    const qsizetype n = size.toLongLong(&ok);
                    if (!ok || n <= 0) {
                        std::fprintf(stderr, "zk-bench: '%s' is not a number of layers\n", qPrintable(size));
                        return 2;
                    }
                    sizes.push_back(n);
                }
            }
        }
        if (arguments.size() % 2 != 0) {
            std::fprintf(stderr, "usage: zk-bench [--sizes N,N,...] [--baseline OTHER-ZK-BENCH]\n");
            return 2;
        }
        return runAll(sizes, baseline);
    }
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--size")) {
        bool ok = false;
        const qsizetype layers = arguments[1].toLongLong(&ok);
        if (ok && layers > 0)
            return runOne(QString(), layers, keepAt);
    }
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--write-document")) {
        const qsizetype layers = arguments[1].toLongLong();
        const zk::bench::GeneratedDocument generated = layers == 0
            ? zk::bench::writeLargeImageDocument(arguments[2], kLargeImagePoints)
            : zk::bench::writeDocument(arguments[2], layers);
        return generated.error.isEmpty() ? 0 : fail(generated.error);
    }
    if (arguments.size() == 1 && arguments[0] == QLatin1String("--large-image"))
        return runOne(QString(), qsizetype(0), keepAt);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--document"))
        return runOne(arguments[1], std::nullopt, keepAt);
    std::fprintf(stderr, "usage: zk-bench [--size LAYERS | --document PATH | --large-image] [--keep PACKAGE-PATH]\n");
    return 2;
}
