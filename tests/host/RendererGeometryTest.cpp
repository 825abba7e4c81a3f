// How the renderer's outlines, transforms, bitmaps and symbol overrides follow the host's picture:
// paths that enclose nothing, boolean operations on nested shape groups, rotated layers under a
// mask, reduced bitmaps and colour and style overrides of instances. Each fixture is small and the
// pixels it must and must not ink are worked out by hand.
#include <gtest/gtest.h>

#include "host/DocumentLoader.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/LoaderTestSupport.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace host;
using host::test::msRect;
using host::test::pngBytes;
using host::test::s;

namespace {

ObjectPtr solidFill(double r, double g, double b)
{
    return makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(r, g, b)}});
}

ObjectPtr solidBorder(double thickness, int position, double r, double g, double b)
{
    return makeObject(s("MSStyleBorder"), {{s("isEnabled"), true},
                                           {s("fillType"), 0},
                                           {s("color"), makeColor(r, g, b)},
                                           {s("thickness"), thickness},
                                           {s("position"), position}});
}

ObjectPtr styleOf(List fills, List borders = {})
{
    return makeObject(s("MSStyle"), {{s("fills"), std::move(fills)}, {s("borders"), std::move(borders)}});
}

// The outline the loader makes of a path's points (fractions of the frame): a closed path ends with
// the segment back to its first point.
BezierPath polygon(const std::vector<Point> &points, double w, double h, bool closed)
{
    BezierPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point p{points[i].x * w, points[i].y * h};
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    if (closed) {
        path.lineTo({points[0].x * w, points[0].y * h});
        path.close();
    }
    return path;
}

ObjectPtr pathLayer(const QRectF &frame, const std::vector<Point> &points, bool closed, int operation = -1)
{
    return makeObject(s("MSShapePathLayer"), {{s("isVisible"), true},
                                              {s("frame"), msRect(frame.x(), frame.y(), frame.width(), frame.height())},
                                              {s("bezierPath"), polygon(points, frame.width(), frame.height(), closed)},
                                              {s("isClosed"), closed},
                                              {s("booleanOperation"), operation}});
}

ObjectPtr shapeGroup(const QRectF &frame, const std::vector<ObjectPtr> &parts, ObjectPtr style = nullptr)
{
    ObjectPtr g = makeObject(s("MSShapeGroup"), {{s("isVisible"), true},
                                                 {s("frame"), msRect(frame.x(), frame.y(), frame.width(), frame.height())},
                                                 {s("windingRule"), 1}});
    if (style)
        g->setValue(s("style"), std::move(style));
    setLayers(g, parts);
    return g;
}

QImage render(const ObjectPtr &layer, const Renderer &renderer = Renderer())
{
    return renderer.render(layer, renderer.coveredRect(layer), 1);
}

// Checks that the pixels inside the rectangles are inked and all others clear; the rectangles
// lie on whole pixels, so no pixel is partly covered.
void expectInkExactly(const QImage &image, const std::vector<QRect> &inked)
{
    ASSERT_FALSE(image.isNull());
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool expected = std::any_of(inked.begin(), inked.end(), [&](const QRect &r) { return r.contains(x, y); });
            const int alpha = qAlpha(image.pixel(x, y));
            if (expected ? alpha < 250 : alpha > 5) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") has alpha " << alpha << ", expected "
                                  << (expected ? "ink" : "none");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

TEST(HostRendererGeometry, ClosedPathsWithoutAreaAreStrokedAsOpenLines)
{
    // Closed two-point paths in a border-only shape group (thickness 2): each is a line of its own
    // length with flat ends, 2 points thick, and adds nothing to the group's outline. A square
    // beside them keeps its inside border.
    const std::vector<Point> dash{{0, 0}, {1, 0}};
    struct Case {
        const char *name;
        int operation;
        int position;
        bool withSquare;
    };
    const Case cases[] = {
        {"put together, centred", -1, 0, false},
        {"united, centred", 0, 0, false},
        {"united, inside, beside a square", 0, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lines (2, 4)-(4, 4) and (8, 10)-(10, 10); a line turned a quarter about the centre of its
        // 2 x 2 frame at (14, 2) runs upright from (14, 4) to (14, 2).
        std::vector<ObjectPtr> parts{pathLayer({2, 4, 2, 1}, dash, true, c.operation),
                                     pathLayer({8, 10, 2, 1}, dash, true, c.operation),
                                     pathLayer({14, 2, 2, 2}, dash, true, c.operation)};
        parts.back()->setValue(s("rotation"), 90.0);
        std::vector<QRect> inked{QRect(2, 3, 2, 2), QRect(8, 9, 2, 2), QRect(13, 2, 2, 2)};
        if (c.withSquare) {
            parts.push_back(pathLayer({12, 12, 6, 6}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, c.operation));
            // The inside border of the square: a band 2 points wide within its edges.
            inked.insert(inked.end(), {QRect(12, 12, 6, 2), QRect(12, 16, 6, 2), QRect(12, 14, 2, 2), QRect(16, 14, 2, 2)});
        }
        const ObjectPtr icon = shapeGroup({0, 0, 20, 20}, parts, styleOf({}, {solidBorder(2, c.position, 0, 0, 0)}));
        const QImage image = render(icon);
        EXPECT_EQ(image.size(), QSize(20, 20));
        if (image.size() == QSize(20, 20))
            expectInkExactly(image, inked);
    }
}

TEST(HostRendererGeometry, NestedShapeGroupsAreCombinedBeforeTheirOperation)
{
    // A red shape group: a nested shape group at (4, 4) holding a 32 x 32 square, minus a triangle
    // with corners (10, 10), (30, 10) and (10, 30). Red covers the square but not the triangle.
    const ObjectPtr body = shapeGroup({4, 4, 32, 32}, {pathLayer({0, 0, 32, 32}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true)});
    const ObjectPtr cut = pathLayer({10, 10, 20, 20}, {{0, 0}, {1, 0}, {0, 1}}, true, 1);
    const ObjectPtr icon = shapeGroup({0, 0, 40, 40}, {body, cut}, styleOf({solidFill(1, 0, 0)}));
    const QImage image = render(icon);
    ASSERT_EQ(image.size(), QSize(40, 40));
    struct Probe {
        int x, y;
        bool red;
    };
    const Probe probes[] = {
        {2, 2, false},   // outside the nested square, which is moved by its group's frame
        {5, 5, true},    {34, 34, true}, {34, 5, true}, {5, 34, true},
        {12, 12, false}, {15, 20, false}, {20, 15, false}, // inside the triangle (x + y < 40)
        {27, 27, true},  // beyond the triangle's long side
        {38, 20, false},
    };
    for (const Probe &p : probes) {
        const QColor c = image.pixelColor(p.x, p.y);
        const bool red = c.alpha() > 250 && c.red() > 250 && c.green() < 5 && c.blue() < 5;
        EXPECT_EQ(red, p.red) << "at (" << p.x << ", " << p.y << ")";
    }
}

TEST(HostRendererGeometry, RotatedGroupsUnderAMaskTurnAndFlipAboutTheirFramesCentre)
{
    // A group at (30, 40) holds a 110 x 110 mask and, above it, a group turned 315 degrees with the
    // frame (-46.2, -39.4, 136, 252): red in its upper half, blue in its lower half. The host turns
    // it about its frame's centre c = (21.8, 86.6) in the mask group's coordinates, an eighth of a
    // turn clockwise on screen, and then flips it there about c. So a point q of the mask group
    // shows the group's own point (u, v) with, for d = q - c (after undoing a vertical flip:
    // d.y = -d.y), u = 68 + (d.x + d.y) / sqrt(2) and v = 126 + (d.y - d.x) / sqrt(2): red for
    // v < 126, blue below, nothing outside 136 x 252. Probes are pixel centres at least 1.5 points
    // from any edge.
    struct Case {
        const char *name;
        bool turnedDrawsAlone; // an effect gives the turned group an image of its own
        bool maskGroupDrawsAlone;
        bool flippedVertically;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"turned group in an image of its own", true, false, false},
        {"mask group in an image of its own", false, true, false},
        {"flipped", false, false, true},
        {"flipped, both in images of their own", true, true, true},
    };
    struct Probe {
        int x, y;      // in the mask group, which is the image
        char plain;    // r(ed), b(lue) or - (nothing)
        char flipped;
    };
    const Probe probes[] = {
        {10, 10, 'r', 'b'},   // (u, v) = (6.2, 80.2); flipped (113.8, 187.8)
        {100, 100, 'r', 'r'}, // (133.5, 80.2); (113.8, 60.5)
        {40, 100, 'r', 'r'},  // (91.1, 122.6); (71.4, 102.9)
        {5, 100, 'b', 'b'},   // (66.3, 147.4); (46.6, 127.7)
        {3, 107, 'b', 'r'},   // (69.8, 153.7); (40.3, 124.2)
        {20, 60, 'r', 'b'},   // (48.6, 108.5); (85.5, 145.4)
        {3, 3, '-', 'b'},     // (-3.7, 80.2); (113.8, 197.7)
        {105, 105, '-', 'r'}, // (140.5, 80.2); (113.8, 53.5)
        {108, 3, 'r', '-'},   // (70.5, 5.9); (188.1, 123.5)
        {100, 60, 'r', '-'},  // (105.2, 51.9); (142.1, 88.8)
    };
    // An enabled shadow without colour: it draws nothing, but the layer is drawn on its own.
    const auto ownImage = [](const ObjectPtr &layer) {
        const ObjectPtr clear = makeObject(s("MSStyleShadow"), {{s("isEnabled"), true},
                                                                {s("color"), makeColor(0, 0, 0, 0)},
                                                                {s("offsetX"), 0.0},
                                                                {s("offsetY"), 0.0},
                                                                {s("blurRadius"), 0.0},
                                                                {s("spread"), 0.0}});
        layer->setValue(s("style"), makeObject(s("MSStyle"), {{s("shadows"), List{clear}}}));
    };
    const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectPtr mask = shapeGroup({0, 0, 110, 110}, {pathLayer({0, 0, 110, 110}, square, true)}, styleOf({}));
        mask->setValue(s("hasClippingMask"), true);
        const ObjectPtr red = shapeGroup({0, 0, 136, 126}, {pathLayer({0, 0, 136, 126}, square, true)}, styleOf({solidFill(1, 0, 0)}));
        const ObjectPtr blue = shapeGroup({0, 126, 136, 126}, {pathLayer({0, 0, 136, 126}, square, true)}, styleOf({solidFill(0, 0, 1)}));
        ObjectPtr turned = makeObject(s("MSLayerGroup"), {{s("isVisible"), true},
                                                          {s("frame"), msRect(-46.2, -39.4, 136, 252)},
                                                          {s("rotation"), 315.0},
                                                          {s("isFlippedVertical"), c.flippedVertically}});
        setLayers(turned, {red, blue});
        ObjectPtr masked = makeObject(s("MSLayerGroup"), {{s("isVisible"), true}, {s("frame"), msRect(30, 40, 110, 110)}});
        setLayers(masked, {mask, turned});
        ObjectPtr outer = makeObject(s("MSLayerGroup"), {{s("isVisible"), true}, {s("frame"), msRect(0, 0, 200, 200)}});
        setLayers(outer, {masked});
        if (c.turnedDrawsAlone)
            ownImage(turned);
        if (c.maskGroupDrawsAlone)
            ownImage(masked);

        const Renderer renderer;
        const Rect area = renderer.coveredRect(outer);
        EXPECT_EQ(QRectF(area.x, area.y, area.width, area.height), QRectF(30, 40, 110, 110)) << "the mask bounds what is seen";
        const QImage image = renderer.render(outer, area, 1);
        ASSERT_EQ(image.size(), QSize(110, 110));
        for (const Probe &p : probes) {
            const QColor colour = image.pixelColor(p.x, p.y);
            char seen = '?';
            if (colour.alpha() < 5)
                seen = '-';
            else if (colour.alpha() > 250 && colour.red() > 250 && colour.blue() < 5)
                seen = 'r';
            else if (colour.alpha() > 250 && colour.blue() > 250 && colour.red() < 5)
                seen = 'b';
            EXPECT_EQ(seen, c.flippedVertically ? p.flipped : p.plain) << "at (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST(HostRendererGeometry, ReducedBitmapsKeepTheirContrastWithoutAliasing)
{
    // 64 x 64 images shown at 16 x 16, a quarter of their size, as a bitmap and as a shape's
    // stretched image fill. Two patterns across, the same in every row:
    // - a grating, grey by a cosine with a period of 16 pixels (4 once reduced), its peaks on the
    //   centres of columns 1, 5, 9 and 13, its troughs on 3, 7 and 11. Averaging areas keeps
    //   sinc(1/4) = 0.90 of its contrast (peaks at 242, troughs at 13); a Lanczos-3 filter passes
    //   it whole (its response there is 1.01), so peaks stay white and troughs black;
    // - stripes, every third column white, finer than the reduced pixels can show: the filter
    //   passes none of them (0.0003), so every pixel is their mean, 255 / 3 = 85. Averaging four
    //   columns gives 64 or 128, and sampling gives 0 or 128.
    const auto image = [](auto grey) {
        QImage made(64, 64, QImage::Format_RGB32);
        for (int x = 0; x < 64; ++x) {
            const int v = grey(x);
            for (int y = 0; y < 64; ++y)
                made.setPixel(x, y, qRgb(v, v, v));
        }
        return made;
    };
    const QImage grating = image([](int x) { return int(std::lround(127.5 + 127.5 * std::cos(2 * std::numbers::pi * (x + 0.5 - 6) / 16))); });
    const QImage stripes = image([](int x) { return x % 3 == 0 ? 255 : 0; });
    const auto bitmap = [](const QImage &picture, double size) {
        return makeObject(s("MSBitmapLayer"), {{s("isVisible"), true},
                                               {s("frame"), msRect(0, 0, size, size)},
                                               {s("image"), makeObject(s("MSImageData"), {{s("data"), pngBytes(picture)}})}});
    };
    const auto filled = [](const QImage &picture) {
        const ObjectPtr fill = makeObject(s("MSStyleFill"), {{s("isEnabled"), true},
                                                             {s("fillType"), 4},
                                                             {s("patternFillType"), 2},
                                                             {s("image"), makeObject(s("MSImageData"), {{s("data"), pngBytes(picture)}})}});
        return shapeGroup({0, 0, 16, 16}, {pathLayer({0, 0, 16, 16}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true)}, styleOf({fill}));
    };
    for (const bool asFill : {false, true}) {
        SCOPED_TRACE(asFill ? "image fill" : "bitmap");
        const QImage fromGrating = render(asFill ? filled(grating) : bitmap(grating, 16));
        const QImage fromStripes = render(asFill ? filled(stripes) : bitmap(stripes, 16));
        ASSERT_EQ(fromGrating.size(), QSize(16, 16));
        ASSERT_EQ(fromStripes.size(), QSize(16, 16));
        for (int y : {4, 8, 12}) {
            for (int x : {5, 9})
                EXPECT_GE(qGray(fromGrating.pixel(x, y)), 250) << "peak at (" << x << ", " << y << ")";
            for (int x : {3, 7, 11})
                EXPECT_LE(qGray(fromGrating.pixel(x, y)), 5) << "trough at (" << x << ", " << y << ")";
            for (int x : {4, 6, 8, 10})
                EXPECT_NEAR(qGray(fromGrating.pixel(x, y)), 128, 6) << "between at (" << x << ", " << y << ")";
            for (int x = 3; x < 13; ++x)
                EXPECT_NEAR(qGray(fromStripes.pixel(x, y)), 85, 4) << "stripes at (" << x << ", " << y << ")";
        }
    }

    // The same on any thread.
    const ObjectPtr small = bitmap(grating, 16);
    const QImage reduced = render(small);
    QImage fromWorker;
    std::thread worker([&] { fromWorker = render(small); });
    worker.join();
    EXPECT_EQ(fromWorker, reduced);

    // At its own size the bitmap is drawn pixel for pixel.
    const QImage whole = render(bitmap(grating, 64));
    ASSERT_EQ(whole.size(), QSize(64, 64));
    int changed = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            changed += whole.pixel(x, y) != grating.pixel(x, y) ? 1 : 0;
    }
    EXPECT_EQ(changed, 0);
}

namespace {

QJsonObject jsonColor(double r, double g, double b)
{
    return {{s("_class"), s("color")}, {s("red"), r}, {s("green"), g}, {s("blue"), b}, {s("alpha"), 1.0}};
}

QJsonObject jsonRect(double x, double y, double w, double h)
{
    return {{s("_class"), s("rect")}, {s("x"), x}, {s("y"), y}, {s("width"), w}, {s("height"), h}};
}

QJsonObject jsonFill(const QJsonObject &color)
{
    return {{s("_class"), s("fill")}, {s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), color}};
}

QJsonObject jsonShadow(const char *cls, double dx, double dy)
{
    return {{s("_class"), s(cls)}, {s("isEnabled"), true}, {s("color"), jsonColor(0, 0, 0)}, {s("offsetX"), dx},
            {s("offsetY"), dy}, {s("blurRadius"), 0.0}, {s("spread"), 0.0}};
}

QJsonObject jsonRectangle(const char *id, double x, double y, double w, double h, QJsonObject style)
{
    style.insert(s("_class"), s("style"));
    QJsonArray points;
    for (const char *at : {"{0, 0}", "{1, 0}", "{1, 1}", "{0, 1}"})
        points.append(QJsonObject{{s("_class"), s("curvePoint")}, {s("point"), s(at)}, {s("curveFrom"), s(at)}, {s("curveTo"), s(at)}});
    return {{s("_class"), s("rectangle")}, {s("do_objectID"), s(id)}, {s("name"), s(id)}, {s("frame"), jsonRect(x, y, w, h)},
            {s("isClosed"), true}, {s("points"), points}, {s("style"), style}};
}

QJsonObject jsonInstance(const char *id, const char *symbolID, double y, QJsonArray overrides = {})
{
    return {{s("_class"), s("symbolInstance")}, {s("do_objectID"), s(id)}, {s("name"), s(id)}, {s("symbolID"), s(symbolID)},
            {s("frame"), jsonRect(0, y, 100, 20)}, {s("overrideValues"), overrides}};
}

QJsonObject jsonMaster(const char *symbolID, double y, QJsonArray layers)
{
    return {{s("_class"), s("symbolMaster")}, {s("do_objectID"), s(symbolID) + s("-M")}, {s("name"), s(symbolID)},
            {s("symbolID"), s(symbolID)}, {s("frame"), jsonRect(0, y, 100, 20)}, {s("layers"), layers}};
}

QJsonObject jsonOverride(const char *name, const QJsonValue &value)
{
    return {{s("_class"), s("overrideValue")}, {s("overrideName"), s(name)}, {s("value"), value}};
}

} // namespace

TEST(HostRendererGeometry, InstancesDrawTheirColourAndLayerStyleOverrides)
{
    // A master of five red squares, 20 points each in a row but the third (10 points):
    // A filled; B white inside a black inside border 4 thick; C casting a hard black shadow 10
    // points right and down; D with a hard black inner shadow 10 points down (its upper half);
    // E filled. One instance overrides A's fill, B's border, C's shadow and D's inner shadow with
    // other colours and gives E a shared layer style of yellow fill; an outer symbol passes a
    // fill colour down to A of the instance inside it; a plain instance keeps the master's colours.
    const QColor red(255, 0, 0), black(0, 0, 0), white(255, 255, 255), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);
    const QJsonArray masterLayers{
        jsonRectangle("A", 0, 0, 20, 20, {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}}}),
        jsonRectangle("B", 20, 0, 20, 20,
                      {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 1, 1))}},
                       {s("borders"), QJsonArray{QJsonObject{{s("_class"), s("border")}, {s("isEnabled"), true}, {s("fillType"), 0},
                                                             {s("color"), jsonColor(0, 0, 0)}, {s("position"), 1}, {s("thickness"), 4.0}}}}}),
        jsonRectangle("C", 40, 0, 10, 10,
                      {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}}, {s("shadows"), QJsonArray{jsonShadow("shadow", 10, 10)}}}),
        jsonRectangle("D", 60, 0, 20, 20,
                      {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}},
                       {s("innerShadows"), QJsonArray{jsonShadow("innerShadow", 0, 10)}}}),
        jsonRectangle("E", 80, 0, 20, 20, {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}}}),
    };
    const QJsonArray overrides{
        jsonOverride("A_color:fill-0", jsonColor(0, 1, 0)),        jsonOverride("B_color:border-0", jsonColor(0, 0, 1)),
        jsonOverride("C_color:shadow-0", jsonColor(0, 0, 1)),      jsonOverride("D_color:innerShadow-0", jsonColor(0, 0, 1)),
        jsonOverride("E_layerStyle", s("STYLE-YELLOW")),
    };
    const QJsonArray layers{
        jsonMaster("M", 200, masterLayers),
        jsonMaster("OUTER", 240, QJsonArray{jsonInstance("NESTED", "M", 0)}),
        jsonInstance("OVERRIDDEN", "M", 0, overrides),
        jsonInstance("PLAIN", "M", 40),
        jsonInstance("PASSED", "OUTER", 80, QJsonArray{jsonOverride("NESTED/A_color:fill-0", jsonColor(0, 1, 0))}),
    };
    std::vector<loadertest::ZipEntry> entries = loadertest::documentEntries(layers, 146);
    QJsonObject document = QJsonDocument::fromJson(entries.front().bytes).object();
    ASSERT_EQ(entries.front().name, s("document.json"));
    const QJsonObject yellowStyle{{s("_class"), s("style")}, {s("fills"), QJsonArray{jsonFill(jsonColor(1, 1, 0))}}};
    document.insert(s("layerStyles"),
                    QJsonObject{{s("_class"), s("sharedStyleContainer")},
                                {s("objects"), QJsonArray{QJsonObject{{s("_class"), s("sharedStyle")}, {s("do_objectID"), s("STYLE-YELLOW")},
                                                                      {s("name"), s("Yellow")}, {s("value"), yellowStyle}}}}});
    entries.front().bytes = QJsonDocument(document).toJson();
    const DocumentLoadResult loaded = loadDocumentFromData(loadertest::makeZip(entries), s("Overrides.sketch"));
    ASSERT_TRUE(loaded.ok());
    const ObjectPtr page = valueForKey(loaded.document->valueForKey(s("documentData")), s("pages")).toList().front().toObject();
    std::map<QString, ObjectPtr> byName;
    for (const ObjectPtr &layer : layersOf(page))
        byName[layer->valueForKey(s("name")).toString()] = layer;
    // What the export reads of the instance stays as it was: none of these is a text, image or
    // symbol override.
    EXPECT_TRUE(byName[s("OVERRIDDEN")]->valueForKey(s("overrides")).toDictionary().isEmpty());

    struct Probe {
        int x, y;
        QColor overridden, plain;
    };
    const Probe probes[] = {
        {10, 10, green, red},  // A's fill
        {21, 10, blue, black}, // B's border
        {30, 10, white, white},
        {55, 15, blue, black}, // C's shadow
        {45, 5, red, red},
        {70, 4, blue, black}, // D's inner shadow
        {70, 15, red, red},
        {90, 10, yellow, red}, // E's style
    };
    const Renderer renderer;
    const QImage overridden = render(byName[s("OVERRIDDEN")], renderer);
    const QImage plain = render(byName[s("PLAIN")], renderer);
    const QImage passed = render(byName[s("PASSED")], renderer);
    ASSERT_EQ(overridden.size(), QSize(100, 20));
    ASSERT_EQ(plain.size(), QSize(100, 20));
    ASSERT_EQ(passed.size(), QSize(100, 20));
    for (const Probe &p : probes) {
        EXPECT_EQ(overridden.pixelColor(p.x, p.y), p.overridden) << "overridden at (" << p.x << ", " << p.y << ")";
        EXPECT_EQ(plain.pixelColor(p.x, p.y), p.plain) << "plain at (" << p.x << ", " << p.y << ")";
        EXPECT_EQ(passed.pixelColor(p.x, p.y), p.x == 10 ? green : p.plain) << "passed down at (" << p.x << ", " << p.y << ")";
    }
}


TEST(HostRendererGeometry, InstancesDrawGradientOpacityAndBlendModeOverrides)
{
    // Four squares of 20 points in a row in a master 100 wide, each red: F's fill becomes a gradient from
    // green (left) to blue (right); G's fill half transparent; H gets a hard blue inner shadow 10
    // points down (its place spelt in lower case, as files have it); I has a yellow fill under a
    // cyan one, and the cyan one multiplies, which leaves green.
    const QJsonObject gradient{{s("_class"), s("gradient")}, {s("gradientType"), 0}, {s("from"), s("{0, 0.5}")}, {s("to"), s("{1, 0.5}")},
                               {s("stops"), QJsonArray{QJsonObject{{s("_class"), s("gradientStop")}, {s("position"), 0.0}, {s("color"), jsonColor(0, 1, 0)}},
                                                       QJsonObject{{s("_class"), s("gradientStop")}, {s("position"), 1.0}, {s("color"), jsonColor(0, 0, 1)}}}}};
    const QJsonArray masterLayers{
        jsonRectangle("F", 0, 0, 20, 20, {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}}}),
        jsonRectangle("G", 20, 0, 20, 20, {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}}}),
        jsonRectangle("H", 40, 0, 20, 20,
                      {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 0, 0))}}, {s("innerShadows"), QJsonArray{jsonShadow("innerShadow", 0, 10)}}}),
        jsonRectangle("I", 60, 0, 20, 20, {{s("fills"), QJsonArray{jsonFill(jsonColor(1, 1, 0)), jsonFill(jsonColor(0, 1, 1))}}}),
    };
    const QJsonArray overrides{
        jsonOverride("F_color:fill-0", gradient),
        jsonOverride("G_opacity:fill-0", 0.5),
        jsonOverride("H_color:innershadow-0", jsonColor(0, 0, 1)),
        jsonOverride("I_blendMode:fill-1", 2),
    };
    const QJsonArray layers{jsonMaster("M", 200, masterLayers), jsonInstance("OVERRIDDEN", "M", 0, overrides), jsonInstance("PLAIN", "M", 40)};
    const DocumentLoadResult loaded = loadDocumentFromData(loadertest::makeZip(loadertest::documentEntries(layers, 146)), s("Overrides.sketch"));
    ASSERT_TRUE(loaded.ok());
    const ObjectPtr page = valueForKey(loaded.document->valueForKey(s("documentData")), s("pages")).toList().front().toObject();
    std::map<QString, ObjectPtr> byName;
    for (const ObjectPtr &layer : layersOf(page))
        byName[layer->valueForKey(s("name")).toString()] = layer;
    const QImage overridden = render(byName[s("OVERRIDDEN")]);
    const QImage plain = render(byName[s("PLAIN")]);
    ASSERT_EQ(overridden.size(), QSize(100, 20));
    ASSERT_EQ(plain.size(), QSize(100, 20));

    const QColor nearLeft = overridden.pixelColor(1, 10), nearRight = overridden.pixelColor(18, 10);
    EXPECT_TRUE(nearLeft.green() > 200 && nearLeft.blue() < 40 && nearLeft.red() == 0) << "F near its left edge";
    EXPECT_TRUE(nearRight.blue() > 200 && nearRight.green() < 40 && nearRight.red() == 0) << "F near its right edge";
    const QColor half = overridden.pixelColor(30, 10);
    EXPECT_EQ(half.rgb(), QColor(255, 0, 0).rgb());
    EXPECT_NEAR(half.alpha(), 128, 1);
    EXPECT_EQ(overridden.pixelColor(50, 4), QColor(0, 0, 255));
    EXPECT_EQ(overridden.pixelColor(50, 15), QColor(255, 0, 0));
    EXPECT_EQ(overridden.pixelColor(70, 10), QColor(0, 255, 0));

    for (const int x : {1, 18, 30})
        EXPECT_EQ(plain.pixelColor(x, 10), QColor(255, 0, 0)) << x;
    EXPECT_EQ(plain.pixelColor(50, 4), QColor(0, 0, 0));
    EXPECT_EQ(plain.pixelColor(70, 10), QColor(0, 255, 255));
}
