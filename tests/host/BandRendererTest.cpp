// The PNG renderer draws in bands and writes rows as they come; it must give the very pixels the
// whole-image renderer gives, and refuse sizes beyond its ceiling with a reason.
#include <gtest/gtest.h>

#include "host/ExportRequest.h"
#include "host/Object.h"
#include "host/PngStreamWriter.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"
#include "platform/PrivateTemp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

using namespace host;
using host::test::msRect;
using host::test::pngBytes;
using host::test::s;

namespace {

// Builds a closed outline of four cubic segments through the midpoints of a w by h box, starting
// at (w/2, 0) and passing through (w, h/2), (w/2, h) and (0, h/2) before closing; each control
// handle sits k times the half width or half height from its end point.
BezierPath ellipsePath(double w, double h)
{
    // A rounded outline, so antialiased edges cross many band boundaries.
    const double k = 0.5523;
    BezierPath path;
    path.moveTo({w / 2, 0});
    path.curveTo({w, h / 2}, {w / 2 + k * w / 2, 0}, {w, h / 2 - k * h / 2});
    path.curveTo({w / 2, h}, {w, h / 2 + k * h / 2}, {w / 2 + k * w / 2, h});
    path.curveTo({0, h / 2}, {w / 2 - k * w / 2, h}, {0, h / 2 + k * h / 2});
    path.curveTo({w / 2, 0}, {0, h / 2 - k * h / 2}, {w / 2 - k * w / 2, 0});
    path.close();
    return path;
}

// The class name is passed in so one helper makes both outer and inner shadows; every shadow is
// enabled and shares one translucent colour, and a negative spread is allowed.
ObjectPtr shadow(const char *cls, double dx, double dy, double blur, double spread)
{
    return makeObject(s(cls), {{s("isEnabled"), true},
                               {s("color"), makeColor(0.1, 0, 0.3, 0.8)},
                               {s("offsetX"), dx},
                               {s("offsetY"), dy},
                               {s("blurRadius"), blur},
                               {s("spread"), spread}});
}

// Cells of 3 by 3 pixels alternate between an opaque colour and one with alpha 160, giving the
// image fill hard edges and partial alpha, where resampling differences would show.
QByteArray checkerPng(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, ((x / 3 + y / 3) % 2) ? qRgba(250, 200, 20, 255) : qRgba(20, 90, 200, 160));
    }
    return pngBytes(image);
}

// fillType 4 marks an image fill; patternFillType is passed through unchanged (the tests use 1 and
// 2), and the PNG bytes travel inside an image data object.
ObjectPtr imageFill(const QByteArray &png, int patternFillType)
{
    return makeObject(s("MSStyleFill"), {{s("isEnabled"), true},
                                         {s("fillType"), 4},
                                         {s("patternFillType"), patternFillType},
                                         {s("image"), makeObject(s("MSImageData"), {{s("data"), png}})}});
}

// The bezier path is sized to the frame's own width and height, so the ellipse fills the frame; a
// blur object is attached only for a positive radius, so the default 0 leaves the style without
// one.
ObjectPtr shapeWith(double x, double y, double w, double h, List fills, List shadows = {}, List inner = {}, double blur = 0)
{
    ObjectPtr style = makeObject(s("MSStyle"), {{s("fills"), std::move(fills)},
                                                {s("shadows"), std::move(shadows)},
                                                {s("innerShadows"), std::move(inner)}});
    if (blur > 0)
        style->setValue(s("blur"), makeObject(s("MSStyleBlur"), {{s("isEnabled"), true}, {s("radius"), blur}, {s("type"), 0}}));
    return makeObject(s("MSShapeGroup"), {{s("name"), s("Shape")},
                                          {s("isVisible"), true},
                                          {s("frame"), msRect(x, y, w, h)},
                                          {s("bezierPath"), ellipsePath(w, h)},
                                          {s("style"), style}});
}

ObjectPtr solid(double r, double g, double b)
{
    return makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(r, g, b)}});
}

// A two-stop red-to-blue fill running from (0, 0) to (1, 1).
ObjectPtr gradient()
{
    const auto stop = [](double position, double r, double g, double b) {
        return makeObject(s("MSGradientStop"), {{s("position"), position}, {s("color"), makeColor(r, g, b)}});
    };
    return makeObject(s("MSStyleFill"),
                      {{s("isEnabled"), true},
                       {s("fillType"), 1},
                       {s("gradient"), makeObject(s("MSGradient"), {{s("gradientType"), 0},
                                                                   {s("from"), Point{0, 0}},
                                                                   {s("to"), Point{1, 1}},
                                                                   {s("stops"), List{stop(0, 1, 0, 0), stop(1, 0, 0, 1)}}})}});
}

// Only a positive blur gives the group a style, and that style then carries a shadow as well as
// the blur; with blur 0 the group has no style at all.
ObjectPtr groupOf(double x, double y, double w, double h, const std::vector<ObjectPtr> &children, double blur = 0)
{
    ObjectPtr g = makeObject(s("MSLayerGroup"), {{s("name"), s("Group")}, {s("isVisible"), true}, {s("frame"), msRect(x, y, w, h)}});
    if (blur > 0)
        g->setValue(s("style"), makeObject(s("MSStyle"), {{s("shadows"), List{shadow("MSStyleShadow", -3, 5, 6, 2)}},
                                                          {s("blur"), makeObject(s("MSStyleBlur"), {{s("isEnabled"), true},
                                                                                                    {s("radius"), blur},
                                                                                                    {s("type"), 0}})}}));
    setLayers(g, children);
    return g;
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void; on
// failure the test carries on with whatever path the result holds.
QString scratchFolder()
{
    const zk::platform::FolderResult folder = zk::platform::privateFolder(s("com.zakrel.tests.bands"));
    EXPECT_TRUE(folder.ok()) << folder.error.toStdString();
    return folder.path;
}

// The PNG holds straight colours; back in premultiplied form they are the drawn pixels again.
QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The largest difference of one channel between two images of one size (-1 for other sizes).
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Rows are read as QRgb words, which assumes both images keep 32 bits per pixel.
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // Four shifts of 8 bits compare each byte of the pixel word, alpha included, as its
            // own channel.
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff)));
        }
    }
    return largest;
}

} // namespace

TEST(HostBandRenderer, BandsGiveTheSamePixelsAsTheWholeImage)
{
    // Effects that reach across band edges: a layer blur, outer and inner shadows with spread, a
    // blurred group casting a shadow, an image fill, a gradient and a rotated shape.
    const ObjectPtr blurred = shapeWith(10, 10, 90, 60, {gradient()}, {shadow("MSStyleShadow", 4, 9, 7, 3)},
                                        {shadow("MSStyleInnerShadow", 2, 3, 5, 1)}, 4);
    const ObjectPtr filled = shapeWith(60, 40, 80, 70, {imageFill(checkerPng(13, 11), 1)});
    const ObjectPtr turned = shapeWith(20, 80, 50, 30, {solid(0, 0.6, 0.2)}, {shadow("MSStyleShadow", 0, -6, 3, -2)});
    turned->setValue(s("rotation"), 27.0);
    const ObjectPtr inner = groupOf(5, 5, 150, 130, {blurred, filled, turned}, 3);
    const ObjectPtr page = makeObject(s("MSPage"), {{s("name"), s("Page")}, {s("isVisible"), true}, {s("frame"), msRect(0, 0, 0, 0)}});
    setLayers(page, {inner});

    const Renderer renderer;
    // One area is used for both the whole image and the banded file, so their sizes can be
    // compared directly.
    const Rect area = renderer.coveredRect(inner);
    const QString folder = scratchFolder();
    // At scales whose arithmetic is exact in binary the pixels are the very same; at others a
    // picture's sampling positions, computed from a transform moved by the band's offset, may
    // round one level apart.
    const struct {
        double scale;
        int tolerance;
    } scales[] = {{1, 0}, {2, 0}, {3, 1}};
    for (const auto &c : scales) {
        QString error;
        const QImage whole = renderer.render(inner, area, c.scale, &error);
        ASSERT_FALSE(whole.isNull()) << error.toStdString();
        // Three band heights, including 0, are each checked against the same whole image; 3 rows
        // cuts the picture into many thin bands, so effects cross many band edges.
        for (const int rows : {3, 64, 0}) {
            // The same file is overwritten on every pass and read back at once.
            const QString path = folder + s("/bands.png");
            ASSERT_TRUE(renderer.renderToPng(inner, area, c.scale, path, &error, rows)) << error.toStdString();
            const QImage banded(path);
            ASSERT_FALSE(banded.isNull());
            // The resolution written into the PNG must match the one the whole-image renderer
            // gives.
            EXPECT_EQ(banded.dotsPerMeterX(), whole.dotsPerMeterX());
            const int difference = largestDifference(whole, premultiplied(banded));
            // A result of -1 from largestDifference means the sizes differ; it would also pass the
            // LE check below, so it is caught here.
            EXPECT_GE(difference, 0) << "the sizes differ";
            EXPECT_LE(difference, c.tolerance) << "scale " << c.scale << ", bands of " << rows << " rows";
        }
    }
}

TEST(HostBandRenderer, LargeImagesAreWrittenAndHostileSizesRefusedWithAReason)
{
    const QString folder = scratchFolder();
    const Renderer renderer;
    // 6,000 points wide at the export scale of 3: beyond what one image in memory may be.
    const ObjectPtr wide = shapeWith(0, 0, 6000, 40, {imageFill(checkerPng(64, 8), 2)});
    const QString path = folder + s("/wide.png");
    QString error;
    // The whole-image path gives a null image for this size, while the banded writer still
    // succeeds.
    EXPECT_TRUE(renderer.render(wide, renderer.coveredRect(wide), 3, &error).isNull());
    ASSERT_TRUE(renderer.renderToPng(wide, renderer.coveredRect(wide), 3, path, &error)) << error.toStdString();
    const QImage written(path);
    ASSERT_EQ(written.size(), QSize(18000, 120));
    // Pixel (9000, 60) is the centre of the image, where the ellipse is widest.
    EXPECT_GT(qAlpha(written.pixel(9000, 60)), 100) << "the fill reaches the middle of the long side";

    struct Case {
        double w, h;
        const char *says;
    };
    // The first two cases expect their exact pixel sizes in the message; for 1e300 only the word
    // "pixels" is required.
    const Case hostile[] = {{40000, 10, "40000 x 10 pixels"}, {20000, 20000, "20000 x 20000 pixels"}, {1e300, 1e300, "pixels"}};
    for (const Case &c : hostile) {
        const ObjectPtr huge = shapeWith(0, 0, c.w, c.h, {solid(1, 0, 0)});
        error.clear();
        // The rectangle is given directly at scale 1, so the pixel size equals the frame size.
        EXPECT_FALSE(renderer.renderToPng(huge, Rect{0, 0, c.w, c.h}, 1, path, &error));
        EXPECT_TRUE(error.contains(s(c.says))) << error.toStdString();
        // The file left by the wide export must survive each refused export untouched.
        EXPECT_EQ(QImage(path).size(), QSize(18000, 120)) << "the file at the path is left as it was";
    }
    EXPECT_TRUE(QDir(folder).entryList({s("*.png")}, QDir::Files).contains(s("wide.png")));
    // QStringList::filter matches substrings, so any file whose name merely contains "wide.png."
    // would be counted here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(s("wide.png.")).size(), 0) << "no temporary file stays behind";

    // A picture within the ceiling whose layer's effects would need a larger image than may be
    // made: refused with the reason, never written with the layer missing.
    const ObjectPtr haze = shapeWith(0, 0, 28000, 3000, {solid(1, 0, 0)}, {}, {}, 1100);
    error.clear();
    EXPECT_FALSE(renderer.renderToPng(haze, renderer.coveredRect(haze), 1, path, &error));
    EXPECT_TRUE(error.contains(s("\"Shape\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(s("too large to draw"))) << error.toStdString();
    // The refusal again leaves the earlier 18000 by 120 file in place.
    EXPECT_EQ(QImage(path).size(), QSize(18000, 120));

    // The reason reaches the caller of the host's own message too.
    const ObjectPtr document = Object::create(s("MSDocument"));
    document->send(s("setDocumentData:"), {makeObject(s("MSDocumentData"))});
    const ObjectPtr huge = shapeWith(0, 0, 40000, 10, {solid(1, 0, 0)});
    // The last of the export requests made for the layer is the one saved.
    const ObjectPtr request = classNamed(s("MSExportRequest"))->send(s("exportRequestsFromExportableLayer:"), {huge}).toList().back().toObject();
    // The reply to the save message is a value whose string must carry the same pixel-size reason.
    const Value answer = document->send(s("saveArtboardOrSlice:toFile:"), {request, path});
    EXPECT_TRUE(answer.toString().contains(s("40000 x 10 pixels"))) << answer.toString().toStdString();
}

TEST(HostPngStreamWriter, RowsMustAddUpAndAFailedImageLeavesNothing)
{
    const QString folder = scratchFolder();
    const QString path = folder + s("/rows.png");
    // Removed first so the exists checks below see only what the writer leaves.
    QFile::remove(path);
    QImage band(5, 2, QImage::Format_ARGB32_Premultiplied);
    band.fill(qRgba(10, 20, 30, 255));

    PngStreamWriter writer;
    // A 5 by 3 image at 2835 dots per metre, about 72 per inch; the band written below holds only
    // 2 of its 3 rows.
    ASSERT_TRUE(writer.begin(path, 5, 3, 2835));
    ASSERT_TRUE(writer.writeRows(band, 2));
    // Finishing with fewer rows than begin declared fails and removes the partial file.
    EXPECT_FALSE(writer.finish()) << "a row is missing";
    EXPECT_FALSE(QFile::exists(path));

    // The same writer is started again after the failure, this time with a resolution of 0.
    ASSERT_TRUE(writer.begin(path, 5, 3, 0));
    // A band 6 pixels wide for a 5-pixel image is refused with an error, and the file is removed.
    EXPECT_FALSE(writer.writeRows(QImage(6, 2, QImage::Format_ARGB32_Premultiplied), 2)) << "wrong width";
    EXPECT_FALSE(writer.error().isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    // Starting in a folder that does not exist fails at begin and sets an error.
    EXPECT_FALSE(writer.begin(folder + s("/missing/rows.png"), 5, 3, 0));
    EXPECT_FALSE(writer.error().isEmpty());
}
