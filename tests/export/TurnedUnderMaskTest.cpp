// A turned group under a clipping mask, nested in groups at offsets inside an artboard at an
// offset, and the same mask group directly on the page: written as a host document, loaded and
// exported as a user does it. The package's previews, laid where the page's layers cover (as the
// fidelity bench lays them), and the renderer's own pictures (whole and in bands) must show each
// point where the host's rule puts it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

#include "AbortFlagGuard.h"
#include "ExportRunEnd.h"
#include "export/ZKLayer/ZKAbortFlag.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/SketchDocument.h"
#include "tests/support/TestSupport.h"

using namespace zk;

namespace {

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

QJsonObject group(const char *name, double x, double y, double width, double height, const QJsonArray &layers, double rotation = 0)
{
    // A plain group shaped like a rectangle layer of the test documents, without its outline.
    QJsonObject g = test::sketchRectangle(s(name), x, y, width, height, {});
    for (const char *key : {"isClosed", "fixedRadius", "points"})
        g.remove(s(key));
    g.insert(s("_class"), s("group"));
    g.insert(s("rotation"), rotation);
    g.insert(s("layers"), layers);
    return g;
}

QJsonObject filled(const char *name, double x, double y, double width, double height, QColor colour)
{
    return test::sketchRectangle(s(name), x, y, width, height, {test::sketchSolidFill(colour.redF(), colour.greenF(), colour.blueF())});
}

// The mask group: a 110 x 110 rectangle mask without fill and, above it, a group turned 315 degrees
// with the frame (-46.2, -39.4, 136, 252), in quarters red, yellow (top) and blue, green (bottom,
// a group of their own at (0, 126)).
QJsonObject maskGroup(double x, double y)
{
    QJsonObject mask = test::sketchRectangle(s("Mask"), 0, 0, 110, 110, {});
    mask.insert(s("hasClippingMask"), true);
    const QJsonObject lower = group("Lower", 0, 126, 136, 126,
                                    {filled("Blue", 0, 0, 68, 126, Qt::blue), filled("Green", 68, 0, 68, 126, Qt::green)});
    const QJsonObject turned = group("Turned", -46.2, -39.4, 136, 252,
                                     {filled("Red", 0, 0, 68, 126, Qt::red), filled("Yellow", 68, 0, 68, 126, Qt::yellow), lower}, 315);
    return group("Masked", x, y, 110, 110, {mask, turned});
}

// What the host shows at a point q of the mask group: it turns a layer about the centre c of its
// frame in its parent's coordinates, 315 degrees counter-clockwise (an eighth of a turn clockwise
// on screen), so q shows the turned group's own point c' + R(45 degrees back)(q - c), with
// c = (-46.2 + 68, -39.4 + 126) and c' = (68, 126); the mask lets through only 0 <= q <= 110.
// 'r', 'y', 'b', 'g' for the quarters, '-' for nothing.
char expectedAt(QPointF q)
{
    if (q.x() < 0 || q.y() < 0 || q.x() > 110 || q.y() > 110)
        return '-';
    const double dx = q.x() - 21.8;
    const double dy = q.y() - 86.6;
    const double u = 68 + (dx + dy) / std::sqrt(2.0);
    const double v = 126 + (dy - dx) / std::sqrt(2.0);
    if (u < 0 || v < 0 || u > 136 || v > 252)
        return '-';
    if (v < 126)
        return u < 68 ? 'r' : 'y';
    return u < 68 ? 'b' : 'g';
}

char seenIn(QColor c)
{
    if (c.alpha() < 5 || (c.red() > 250 && c.green() > 250 && c.blue() > 250))
        return '-';
    if (c.alpha() < 250)
        return '?';
    const auto on = [](int v) { return v > 250; };
    const auto off = [](int v) { return v < 5; };
    if (on(c.red()) && off(c.green()) && off(c.blue()))
        return 'r';
    if (on(c.red()) && on(c.green()) && off(c.blue()))
        return 'y';
    if (off(c.red()) && off(c.green()) && on(c.blue()))
        return 'b';
    if (off(c.red()) && on(c.green()) && off(c.blue()))
        return 'g';
    return '?';
}

// Compares every pixel of a picture at 1 point a pixel whose centre lies 2 points or more from any
// edge of what is seen; `maskOrigin` is where the mask group's origin lies in the picture. Gives
// the number of pixels compared and describes the first few that differ.
int compare(const QImage &picture, QPointF maskOrigin, std::string *wrong)
{
    int compared = 0;
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QPointF q = QPointF(x + 0.5, y + 0.5) - maskOrigin;
            const char expected = expectedAt(q);
            bool clear = true;
            for (const QPointF d : {QPointF(-2, -2), QPointF(2, -2), QPointF(-2, 2), QPointF(2, 2), QPointF(0, 2), QPointF(2, 0),
                                    QPointF(0, -2), QPointF(-2, 0)})
                clear = clear && expectedAt(q + d) == expected;
            if (!clear)
                continue;
            ++compared;
            const char seen = seenIn(picture.pixelColor(x, y));
            if (seen != expected && ++mismatches <= 5)
                *wrong += "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + expected + " expected, " + seen + " seen; ";
        }
    }
    return compared;
}

class TurnedUnderMask : public ::testing::Test {
protected:
    void TearDown() override
    {
        setIsAbort(false);
        test::endExportRun();
        windows.clear();
    }

    test::AbortFlagGuard abortFlag;
    std::vector<std::unique_ptr<host::DocumentWindow>> windows;
};

} // namespace

TEST_F(TurnedUnderMask, PreviewsAndPicturesShowTheTurnedContentWhereTheHostPutsIt)
{
    // The artboard at (300, 200) holds groups at (13, 17) and (7, 11), and the mask group at
    // (21, 29) in them: its origin lies at (41, 57) in the artboard. A copy of the mask group lies
    // directly on the page at (-500, 40).
    QJsonObject board = group("Board", 300, 200, 400, 400,
                              {group("Outer", 13, 17, 300, 300, {group("Mid", 7, 11, 250, 250, {maskGroup(21, 29)})})});
    board.insert(s("_class"), s("artboard"));
    board.insert(s("hasBackgroundColor"), false);
    const QTemporaryDir dir;
    const QString path = dir.path() + s("/turned.sketch");
    QString error;
    ASSERT_TRUE(test::writeSketchDocument(path, {board, maskGroup(-500, 40)}, {}, &error)) << error.toStdString();
    const host::DocumentLoadResult loaded = host::loadDocument(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    const host::ObjectPtr data = loaded.document->valueForKey(s("documentData")).toObject();
    const host::ObjectPtr page = host::valueForKey(data, s("pages")).toList().front().toObject();
    const std::vector<host::ObjectPtr> layers = host::layersOf(page);
    ASSERT_EQ(layers.size(), 2u);
    const std::map<QString, QPointF> maskOrigin{{s("Board"), {341, 257}}, {s("Masked"), {-500, 40}}};

    // The renderer draws each page layer over the area it covers, whole and in bands of 7 rows.
    const host::Renderer renderer(host::symbolResolverFor(data));
    for (const host::ObjectPtr &layer : layers) {
        const QString name = layer->valueForKey(s("name")).toString();
        SCOPED_TRACE(name.toStdString());
        const host::Rect area = renderer.coveredRect(layer);
        const QPointF origin = maskOrigin.at(name) - QPointF(area.x, area.y);
        const QImage whole = renderer.render(layer, area, 1);
        std::string wrong;
        EXPECT_GT(compare(whole, origin, &wrong), 9000);
        EXPECT_EQ(wrong, "");
        const QString banded = dir.path() + s("/") + name + s(".png");
        ASSERT_TRUE(renderer.renderToPng(layer, area, 1, banded, &error, 7)) << error.toStdString();
        wrong.clear();
        EXPECT_GT(compare(QImage(banded), origin, &wrong), 9000);
        EXPECT_EQ(wrong, "") << "in bands";
    }

    // The export's previews of the page's layers, laid where those layers cover.
    test::PackageReport report;
    bool finished = false;
    ZKParsingController::sharedInstance().setFinishObserver([&](ZKDocument &run, ZKRunOutcome outcome, const QString &message) {
        EXPECT_EQ(outcome, ZKRunOutcome::HandedOver) << message.toStdString();
        report = test::checkPackage(run.zipFilePath());
        finished = true;
    });
    windows.push_back(std::make_unique<host::DocumentWindow>(loaded.document, s("turned")));
    windows.back()->show();
    const host::Dictionary context{{host::key(s("document")), loaded.document}};
    ZKParsingController::sharedInstance().beginParsingWith(host::Dictionary{{host::key(s("context")), context}, {host::key(s("title")), s("turned")}},
                                                           host::Dictionary{{host::key(s("name")), s("Zakrel")}});
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 60000));
    ASSERT_TRUE(report.ok()) << report.summary().toStdString();
    const QJsonArray elements = report.data.value(u"document").toObject().value(u"pages").toArray().at(0).toObject().value(u"elements").toArray();
    ASSERT_EQ(elements.size(), 2);
    for (const QJsonValue &value : elements) {
        const QJsonObject element = value.toObject();
        const QString name = element.value(u"name").toString();
        SCOPED_TRACE(name.toStdString());
        const QImage preview = QImage::fromData(report.images.value(element.value(u"id").toString() + s("_preview")));
        ASSERT_FALSE(preview.isNull());
        const auto layer = std::find_if(layers.begin(), layers.end(), [&](const host::ObjectPtr &l) { return l->valueForKey(s("name")).toString() == name; });
        ASSERT_NE(layer, layers.end());
        const host::Rect area = renderer.coveredRect(*layer);
        EXPECT_EQ(preview.size(), QSize(int(area.width), int(area.height)));
        std::string wrong;
        EXPECT_GT(compare(preview, maskOrigin.at(name) - QPointF(area.x, area.y), &wrong), 9000);
        EXPECT_EQ(wrong, "");
    }
}
