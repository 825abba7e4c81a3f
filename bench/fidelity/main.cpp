// zk-fidelity: how closely a package's images follow the host's own picture of a document.
//   zk-fidelity [--out FOLDER] [--runner PATH] DOC_OR_FOLDER...
// Each document is exported exactly as a user does it (the runner, in a child process). The
// package's preview images of the layers directly on the document's current page are then laid
// over white where those layers are drawn, and compared with the picture the host stored in the
// document ("previews/preview.png": the same layers over white, at 1x or scaled so its longer side
// is 2,048 px). Both pictures are brought to the coarser of their scales with area averaging, and
// the figure is the mean absolute difference per colour channel (0-255). One line per document,
// then the mean and the worst; each document also gets a picture "<name>.png" in the output folder:
// the host's picture, ours and their difference (amplified), side by side.
// A second figure leaves out the areas the pages' text layers cover (in either picture), and so
// shows the error of everything but text: text set in faces that cannot be installed here has a
// floor no renderer here can pass. It counts the pixels outside those areas only.
// It is a program to run by hand, not a test.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "host/DocumentLoader.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "host/loader/ZipReader.h"

namespace {

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr double kPreviewBox = 400;    // the export's largest preview size (both sides)
constexpr double kHostLongSide = 2048; // the host's picture is at most this long
constexpr qint64 kMaxEntry = qint64(512) << 20;

struct Zip {
    explicit Zip(const QString &path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            reader = std::make_unique<host::loader::ZipReader>(file.readAll(), 1000000);
    }
    QByteArray read(const QString &name)
    {
        if (!reader || !reader->isOpen())
            return {};
        qint64 budget = qint64(4) << 30;
        return reader->read(name, kMaxEntry, budget).bytes;
    }
    std::unique_ptr<host::loader::ZipReader> reader;
};

struct Placed {
    QImage image;
    QRectF rect; // where the image is drawn, in document points
    double scale = 1;
};

struct Outcome {
    std::optional<double> figure;
    std::optional<double> withoutText; // the figure over the pixels that no text layer covers
    QString note;
};

// The child's answer, kept short for the table.
QString lastLine(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last()).trimmed().left(160);
}

// The export runner: the one beside this program unless --runner names another (an older build
// to measure against).
QString runnerPath;

bool exportPackage(const QString &document, const QString &package, QString *why)
{
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(str("DISPLAY")) && !environment.contains(str("WAYLAND_DISPLAY")))
        environment.insert(str("QT_QPA_PLATFORM"), str("offscreen"));
    runner.setProcessEnvironment(environment);
    QFile::remove(package);
    runner.start(runnerPath,
                 {str("export"), document, str("--save-to"), package});
    if (!runner.waitForStarted() || !runner.waitForFinished(15 * 60 * 1000)) {
        runner.kill();
        runner.waitForFinished();
        *why = str("the export did not finish");
        return false;
    }
    if (runner.exitStatus() != QProcess::NormalExit || runner.exitCode() != 0 || !QFileInfo::exists(package)) {
        *why = str("the export failed: ") + lastLine(runner.readAllStandardError());
        return false;
    }
    return true;
}

// The layer of the page an element of the package describes: the package names layers by IDs of
// its own, so they are matched by name and frame, the one at the same position first.
host::ObjectPtr layerFor(const host::ObjectPtr &page, const QJsonObject &element, qsizetype position)
{
    const QJsonObject frame = element.value(u"frame").toObject();
    const auto matches = [&](const host::ObjectPtr &layer) {
        const host::Rect r = host::valueForKey(layer->valueForKey(str("frame")), str("rect")).toRect();
        return layer->valueForKey(str("name")).toString() == element.value(u"name").toString()
            && std::abs(r.x - frame.value(u"x").toDouble()) < 0.01 && std::abs(r.y - frame.value(u"y").toDouble()) < 0.01
            && std::abs(r.width - frame.value(u"width").toDouble()) < 0.01
            && std::abs(r.height - frame.value(u"height").toDouble()) < 0.01;
    };
    const std::vector<host::ObjectPtr> layers = host::layersOf(page);
    if (position < qsizetype(layers.size()) && matches(layers[size_t(position)]))
        return layers[size_t(position)];
    for (const host::ObjectPtr &layer : layers) {
        if (matches(layer))
            return layer;
    }
    return nullptr;
}

// Area-averaged resize to an exact size.
QImage resized(const QImage &image, QSize size)
{
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage overWhite(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

// Where a layer lies in the page, in document points: its absolute rect where the document keeps
// one, else its frame.
QRectF absoluteRectOf(const host::ObjectPtr &layer)
{
    host::Rect r = host::valueForKey(layer->valueForKey(str("absoluteRect")), str("rect")).toRect();
    if (layer->valueForKey(str("absoluteRect")).kind() == host::Value::Kind::None)
        r = host::valueForKey(layer->valueForKey(str("frame")), str("rect")).toRect();
    return {r.x, r.y, r.width, r.height};
}

// The areas the text layers of a layer's drawing cover, in document points: those of its own tree
// and those of the masters its instances draw, laid into each instance's frame.
void collectTextAreas(const host::Renderer &renderer, const host::SymbolResolver &resolver, const host::ObjectPtr &layer,
                      const QTransform &placement, int depth, std::vector<QRectF> &areas)
{
    const host::Value visible = layer ? layer->valueForKey(str("isVisible")) : host::Value();
    if (!layer || depth > 32 || (visible.isNumber() && !visible.toBool()))
        return;
    if (layer->isKindOfClass(str("MSTextLayer"))) {
        // Where ours lies, and where the host's glyphs lay as it measured them.
        const host::Rect r = renderer.coveredRect(layer);
        areas.push_back(placement.mapRect(QRectF(r.x, r.y, r.width, r.height)));
        const host::Value measured = layer->valueForKey(str("glyphBounds"));
        if (measured.kind() == host::Value::Kind::RectValue) {
            const host::Rect g = measured.toRect();
            areas.push_back(placement.mapRect(QRectF(g.x, g.y, g.width, g.height).translated(absoluteRectOf(layer).topLeft())));
        }
        return;
    }
    if (layer->isKindOfClass(str("MSSymbolInstance"))) {
        const host::ObjectPtr master = resolver ? resolver(layer->valueForKey(str("symbolID")).toString()) : nullptr;
        if (!master)
            return;
        const QRectF from = absoluteRectOf(master);
        const QRectF to = absoluteRectOf(layer);
        QTransform inner = QTransform::fromTranslate(-from.x(), -from.y());
        inner *= QTransform::fromScale(from.width() > 0 ? to.width() / from.width() : 1, from.height() > 0 ? to.height() / from.height() : 1);
        inner *= QTransform::fromTranslate(to.x(), to.y());
        for (const host::ObjectPtr &child : host::layersOf(master))
            collectTextAreas(renderer, resolver, child, inner * placement, depth + 1, areas);
        return;
    }
    for (const host::ObjectPtr &child : host::layersOf(layer))
        collectTextAreas(renderer, resolver, child, placement, depth + 1, areas);
}

struct Difference {
    double all = 0;
    std::optional<double> unmasked; // over the pixels the mask leaves; none when it leaves none
};

// Mean absolute difference per channel of two white-backed pictures, the second placed at the
// offset; pixels outside either picture count as white. A mask of the second picture's size
// (non-zero where it covers) leaves its pixels out of the second figure.
Difference meanDifference(const QImage &a, const QImage &b, QPoint offset, QImage *diff = nullptr, const QImage *mask = nullptr)
{
    const QRect area = QRect(QPoint(0, 0), a.size()).united(QRect(offset, b.size()));
    if (diff) {
        *diff = QImage(area.size(), QImage::Format_RGB32);
        diff->fill(Qt::white);
    }
    double total = 0;
    double unmaskedTotal = 0;
    qint64 unmaskedCount = 0;
    const QRgb white = qRgb(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb *rowA = y >= 0 && y < a.height() ? reinterpret_cast<const QRgb *>(a.constScanLine(y)) : nullptr;
        const int yb = y - offset.y();
        const QRgb *rowB = yb >= 0 && yb < b.height() ? reinterpret_cast<const QRgb *>(b.constScanLine(yb)) : nullptr;
        const uchar *rowMask = mask && yb >= 0 && yb < mask->height() ? mask->constScanLine(yb) : nullptr;
        for (int x = area.left(); x <= area.right(); ++x) {
            const int xb = x - offset.x();
            const QRgb pa = rowA && x >= 0 && x < a.width() ? rowA[x] : white;
            const QRgb pb = rowB && xb >= 0 && xb < b.width() ? rowB[xb] : white;
            const int dr = std::abs(qRed(pa) - qRed(pb));
            const int dg = std::abs(qGreen(pa) - qGreen(pb));
            const int db = std::abs(qBlue(pa) - qBlue(pb));
            total += dr + dg + db;
            if (!(rowMask && xb >= 0 && xb < mask->width() && rowMask[xb])) {
                unmaskedTotal += dr + dg + db;
                ++unmaskedCount;
            }
            if (diff) {
                const int shade = 255 - std::min(255, (dr + dg + db) * 2);
                diff->setPixel(x - area.left(), y - area.top(), qRgb(255, shade, shade));
            }
        }
    }
    Difference result{total / (3.0 * area.width() * area.height()), std::nullopt};
    if (unmaskedCount > 0)
        result.unmasked = unmaskedTotal / (3.0 * double(unmaskedCount));
    return result;
}

QImage sideBySide(const QImage &host, const QImage &ours, const QImage &diff)
{
    const int gap = 8;
    const int height = std::max({host.height(), ours.height(), diff.height()});
    QImage result(host.width() + ours.width() + diff.width() + 2 * gap, height, QImage::Format_RGB32);
    result.fill(QColor(128, 128, 128));
    QPainter painter(&result);
    painter.drawImage(0, 0, host);
    painter.drawImage(host.width() + gap, 0, ours);
    painter.drawImage(host.width() + ours.width() + 2 * gap, 0, diff);
    return result;
}

Outcome measure(const QString &documentPath, const QString &outFolder)
{
    const QString name = QFileInfo(documentPath).completeBaseName();
    Zip source(documentPath);
    const QImage hostPicture = QImage::fromData(source.read(str("previews/preview.png")));
    if (hostPicture.isNull())
        return {std::nullopt, std::nullopt, str("no previews/preview.png")};
    const QJsonObject documentJson = QJsonDocument::fromJson(source.read(str("document.json"))).object();
    const QJsonArray pageRefs = documentJson.value(u"pages").toArray();
    const int current = std::clamp(documentJson.value(u"currentPageIndex").toInt(0), 0, int(std::max<qsizetype>(1, pageRefs.size())) - 1);

    const host::DocumentLoadResult loaded = host::loadDocument(documentPath);
    if (!loaded.ok())
        return {std::nullopt, std::nullopt, str("does not load: ") + loaded.error.left(160)};
    const host::ObjectPtr data = loaded.document->valueForKey(str("documentData")).toObject();
    // The loaded pages keep the file's order.
    const host::List pages = host::valueForKey(data, str("pages")).toList();
    const host::ObjectPtr page = current < int(pages.size()) ? pages[size_t(current)].toObject() : nullptr;
    if (!page)
        return {std::nullopt, std::nullopt, str("the current page is missing")};

    const QString package = QDir(outFolder).filePath(name + str(".vornic"));
    QString why;
    if (!exportPackage(documentPath, package, &why))
        return {std::nullopt, std::nullopt, why};
    Zip exported(package);
    const QJsonObject dataJson = QJsonDocument::fromJson(exported.read(str("Data.json"))).object();
    // The package keeps the document's page order.
    const QJsonObject pageJson = dataJson.value(u"document").toObject().value(u"pages").toArray().at(current).toObject();

    // Each preview lies where its layer's drawing lies, at the scale the export chose for it.
    const host::Renderer renderer(host::symbolResolverFor(data));
    std::vector<Placed> placed;
    std::vector<QRectF> textAreas;
    const host::SymbolResolver resolver = host::symbolResolverFor(data);
    QRectF canvas;
    const QJsonArray elements = pageJson.value(u"elements").toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject element = elements.at(i).toObject();
        if (!element.value(u"isVisible").toBool(true))
            continue;
        const QString id = element.value(u"id").toString();
        const host::ObjectPtr layer = layerFor(page, element, i);
        const QImage image = QImage::fromData(exported.read(str("Images/") + id + str("_preview.png")));
        if (!layer || image.isNull())
            continue;
        const host::Rect r = renderer.coveredRect(layer);
        const QJsonObject frame = element.value(u"frame").toObject();
        const double w = frame.value(u"width").toDouble();
        const double h = frame.value(u"height").toDouble();
        double scale = 1;
        if (w > kPreviewBox && h > kPreviewBox)
            scale = w > h ? kPreviewBox / w : kPreviewBox / h;
        placed.push_back({image.convertToFormat(QImage::Format_ARGB32_Premultiplied), QRectF(r.x, r.y, r.width, r.height), scale});
        collectTextAreas(renderer, resolver, layer, QTransform(), 0, textAreas);
        canvas = canvas.isNull() ? placed.back().rect : canvas.united(placed.back().rect);
    }
    if (placed.empty() || canvas.isEmpty())
        return {std::nullopt, std::nullopt, str("the package has no preview of the current page")};

    const double longSide = std::max(canvas.width(), canvas.height());
    const double hostScale = std::min(1.0, kHostLongSide / longSide);
    double scale = hostScale;
    for (const Placed &p : placed)
        scale = std::min(scale, p.scale);

    QImage ours(std::max(1, int(std::lround(canvas.width() * scale))), std::max(1, int(std::lround(canvas.height() * scale))),
                QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    {
        QPainter painter(&ours);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Placed &p : placed) {
            // The image holds its rect at its own scale, rounded up to whole pixels.
            const QSizeF size(p.image.width() / p.scale * scale, p.image.height() / p.scale * scale);
            const QPoint at(int(std::lround((p.rect.x() - canvas.x()) * scale)), int(std::lround((p.rect.y() - canvas.y()) * scale)));
            const QSize target(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
            painter.drawImage(at, resized(p.image, target));
        }
    }
    ours = ours.convertToFormat(QImage::Format_RGB32);
    // The text layers' areas, a pixel wider all round for the edges of their glyphs.
    QImage textMask(ours.size(), QImage::Format_Grayscale8);
    textMask.fill(0);
    {
        QPainter painter(&textMask);
        for (const QRectF &area : textAreas) {
            const QRectF inPixels((area.x() - canvas.x()) * scale, (area.y() - canvas.y()) * scale, area.width() * scale,
                                  area.height() * scale);
            painter.fillRect(inPixels.toAlignedRect().adjusted(-1, -1, 1, 1), Qt::white);
        }
    }
    const double factor = scale / hostScale;
    const QImage theirs = overWhite(resized(hostPicture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                            QSize(std::max(1, int(std::lround(hostPicture.width() * factor))),
                                                  std::max(1, int(std::lround(hostPicture.height() * factor))))));

    // The host's picture spans what its own drawing covers, which may reach a little further than
    // ours (or less): it is laid where it matches best, within the difference of the sizes.
    const int spanX = ours.width() - theirs.width();
    const int spanY = ours.height() - theirs.height();
    const auto range = [](int span) { return std::pair{std::min(0, span) - 2, std::max(0, span) + 2}; };
    const auto [x0, x1] = range(spanX);
    const auto [y0, y1] = range(spanY);
    const int step = std::max(1, std::max(x1 - x0, y1 - y0) / 24);
    QPoint best;
    double bestFigure = std::numeric_limits<double>::max();
    const auto search = [&](int ax, int bx, int ay, int by, int by_step) {
        for (int y = ay; y <= by; y += by_step) {
            for (int x = ax; x <= bx; x += by_step) {
                const double f = meanDifference(theirs, ours, QPoint(x, y)).all;
                if (f < bestFigure) {
                    bestFigure = f;
                    best = QPoint(x, y);
                }
            }
        }
    };
    // theirs at the origin, ours moved by -offset: an offset of ours against theirs
    search(-x1, -x0, -y1, -y0, step);
    if (step > 1)
        search(best.x() - step, best.x() + step, best.y() - step, best.y() + step, 1);
    QImage diff;
    const Difference figure = meanDifference(theirs, ours, best, &diff, &textMask);
    if (qEnvironmentVariableIsSet("ZK_FIDELITY_DEBUG")) {
        const auto ink = [](const QImage &image) {
            QRect box;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) < 200)
                        box |= QRect(x, y, 1, 1);
                }
            }
            return box;
        };
        const QRect a = ink(theirs);
        const QRect b = ink(ours).translated(best);
        std::fprintf(stderr, "%s: host %dx%d ink %d,%d %dx%d; ours %dx%d at %d,%d ink %d,%d %dx%d; scale %.3f\n", qPrintable(name),
                     theirs.width(), theirs.height(), a.x(), a.y(), a.width(), a.height(), ours.width(), ours.height(), best.x(),
                     best.y(), b.x(), b.y(), b.width(), b.height(), scale);
    }
    const QPoint theirsAt(std::max(0, -best.x()), std::max(0, -best.y()));
    const QPoint oursAt(std::max(0, best.x()), std::max(0, best.y()));
    const QSize span = diff.size();
    QImage left(span, QImage::Format_RGB32);
    QImage right(span, QImage::Format_RGB32);
    left.fill(Qt::white);
    right.fill(Qt::white);
    QPainter(&left).drawImage(theirsAt, theirs);
    QPainter(&right).drawImage(oursAt, ours);
    sideBySide(left, right, diff).save(QDir(outFolder).filePath(name + str(".png")), "PNG");
    QFile::remove(package);
    return {figure.all, figure.unmasked, QString()};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const auto usage = [] {
        std::fprintf(stderr, "usage: zk-fidelity [--out FOLDER] [--runner PATH] DOC_OR_FOLDER...\n");
        return 2;
    };
    // Its pictures are made by the build, so they go with the build (<build>/fidelity, beside the
    // folder of the programs), never into the folder it happens to be run from: that is often the
    // checkout.
    QString outFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + str("/../fidelity"));
    runnerPath = QCoreApplication::applicationDirPath() + str("/zk-runner");
    for (auto [option, value] : {std::pair{str("--out"), &outFolder}, std::pair{str("--runner"), &runnerPath}}) {
        const qsizetype at = arguments.indexOf(option);
        if (at < 0)
            continue;
        if (at + 1 >= arguments.size())
            return usage();
        *value = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    if (arguments.isEmpty())
        return usage();
    QStringList documents;
    for (const QString &argument : arguments) {
        if (QFileInfo(argument).isDir()) {
            QStringList found;
            QDirIterator it(argument, {str("*.sketch")}, QDir::Files);
            while (it.hasNext())
                found.append(it.next());
            found.sort();
            documents += found;
        } else {
            documents.append(argument);
        }
    }
    if (!QDir().mkpath(outFolder)) {
        std::fprintf(stderr, "zk-fidelity: cannot make %s\n", qPrintable(outFolder));
        return 1;
    }
    std::vector<double> figures;
    std::vector<double> withoutText;
    for (const QString &document : documents) {
        const Outcome outcome = measure(document, outFolder);
        const QByteArray label = QFileInfo(document).fileName().toUtf8();
        if (outcome.figure) {
            figures.push_back(*outcome.figure);
            if (outcome.withoutText)
                withoutText.push_back(*outcome.withoutText);
            const QByteArray second = outcome.withoutText ? QByteArray::number(*outcome.withoutText, 'f', 2) : QByteArrayLiteral("-");
            std::printf("%-40s %6.2f %6s\n", label.constData(), *outcome.figure, second.constData());
        } else {
            std::printf("%-40s    -   %s\n", label.constData(), qPrintable(outcome.note));
        }
        std::fflush(stdout);
    }
    if (figures.empty())
        return 1;
    const auto mean = [](const std::vector<double> &values) {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    const auto worst = [](const std::vector<double> &values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    };
    std::printf("%zu documents: mean %.2f, worst %.2f; without text layers: mean %.2f, worst %.2f (pictures in %s)\n",
                figures.size(), mean(figures), worst(figures), mean(withoutText), worst(withoutText), qPrintable(outFolder));
    return 0;
}
