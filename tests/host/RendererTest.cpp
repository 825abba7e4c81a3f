/*
 * Tests that the renderer measures and draws host layer trees, and that export requests report a
 * rect and are written to PNG files. Small builders assemble shapes, styles, groups, text and
 * symbol instances with makeObject and setLayers. Each test then asks a Renderer for coveredRect,
 * renders that area at a scale, and checks single pixels with at and near or ink with inkBounds
 * and inkCount. Rendered images begin at the covered rect's top-left corner, so pixel coordinates
 * are points from there times the scale. The export test goes through the MSExportRequest class
 * object, a request's rect and MSDocument's saveArtboardOrSlice:toFile:.
 */
#include <gtest/gtest.h>

#include "host/ExportRequest.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"
#include "platform/PrivateTemp.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <thread>

using namespace host;
using host::test::inkBounds;
using host::test::inkCount;
using host::test::msRect;
using host::test::pngBytes;
using host::test::s;

namespace {

BezierPath rectanglePath(double w, double h)
{
    // The path sits in the shape's own coordinates, from (0, 0) to (w, h); shape() places it in
    // its parent through the frame alone.
    BezierPath path;
    path.moveTo({0, 0});
    path.lineTo({w, 0});
    path.lineTo({w, h});
    path.lineTo({0, h});
    path.close();
    return path;
}

ObjectPtr solidFill(double r, double g, double b, double a = 1)
{
    // fillType 0 with a colour draws a flat colour; the gradient test below uses fillType 1 with a
    // gradient instead. Alpha defaults to opaque.
    return makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(r, g, b, a)}});
}

ObjectPtr border(double thickness, int position, double r = 0, double g = 0, double b = 0)
{
    // The cases below show the position values: 0 centres the border on the edge, 1 puts it inside
    // and 2 puts it outside. The colour defaults to black.
    return makeObject(s("MSStyleBorder"), {{s("isEnabled"), true},
                                           {s("fillType"), 0},
                                           {s("color"), makeColor(r, g, b)},
                                           {s("thickness"), thickness},
                                           {s("position"), position}});
}

ObjectPtr shadow(double dx, double dy, double blur, double spread, bool enabled = true, const char *cls = "MSStyleShadow")
{
    // The shadow is always opaque black, so a hard shadow's pixels compare against QColor(0, 0,
    // 0). cls lets the same builder make MSStyleInnerShadow entries.
    return makeObject(s(cls), {{s("isEnabled"), enabled},
                               {s("color"), makeColor(0, 0, 0, 1)},
                               {s("offsetX"), dx},
                               {s("offsetY"), dy},
                               {s("blurRadius"), blur},
                               {s("spread"), spread}});
}

ObjectPtr style(List fills, List borders = {}, List shadows = {}, List innerShadows = {})
{
    return makeObject(s("MSStyle"), {{s("fills"), std::move(fills)},
                                     {s("borders"), std::move(borders)},
                                     {s("shadows"), std::move(shadows)},
                                     {s("innerShadows"), std::move(innerShadows)}});
}

ObjectPtr shape(double x, double y, double w, double h, ObjectPtr shapeStyle)
{
    // The frame puts the shape at (x, y) in its parent, and the rectangle path is sized to match
    // the frame.
    return makeObject(s("MSShapeGroup"), {{s("name"), s("Shape")},
                                          {s("isVisible"), true},
                                          {s("frame"), msRect(x, y, w, h)},
                                          {s("bezierPath"), rectanglePath(w, h)},
                                          {s("style"), std::move(shapeStyle)}});
}

ObjectPtr group(const char *cls, double x, double y, double w, double h, const std::vector<ObjectPtr> &children)
{
    // cls picks the kind of container: layer group, artboard, page or symbol master. The children
    // are attached after creation with setLayers.
    ObjectPtr g = makeObject(s(cls), {{s("name"), s("Group")}, {s("isVisible"), true}, {s("frame"), msRect(x, y, w, h)}});
    setLayers(g, children);
    return g;
}

ObjectPtr textLayer(double w, double h, const QString &text, double size, const QString &font = s("DejaVuSans"),
                    int alignment = 0)
{
    // A single run covers the whole text, so font, red colour and alignment apply to every glyph.
    // The pixel checks below read the red channel for that reason.
    auto attributes = std::make_shared<Dictionary>(Dictionary{
        {key(s("NSFont")), makeFont(font, size)},
        {key(s("NSColor")), makePlatformColor(1, 0, 0)},
        {key(s("NSParagraphStyle")), makeObject(s("NSParagraphStyle"), {{s("alignment"), alignment}})}});
    AttributedString styled{text, {TextRun{0, text.size(), attributes}}};
    // The objectID T1 is the key that instance overrides use to replace this text. The tests treat
    // textBehaviour 1 as a fixed-width frame that wraps.
    return makeObject(s("MSTextLayer"), {{s("objectID"), s("T1")},
                                         {s("isVisible"), true},
                                         {s("frame"), msRect(0, 0, w, h)},
                                         {s("textBehaviour"), 1},
                                         {s("attributedStringValue"), std::move(styled)}});
}

QImage render(const ObjectPtr &layer, double scale = 1, SymbolResolver resolver = {})
{
    const Renderer renderer(std::move(resolver));
    // Rendering exactly the covered rect makes the image size that rect times the scale. Shadows
    // and outside borders therefore fall inside the image.
    return renderer.render(layer, renderer.coveredRect(layer), scale);
}

// The colour at a pixel, un-premultiplied.
QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    // Every channel, alpha included, may differ by at most the tolerance, and the bound is
    // inclusive. kClear therefore matches only pixels whose colour and alpha are all within 3 of
    // zero.
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

void keepArtefact(const QImage &image, const char *name)
{
    // The result of save is ignored, so an artefact that cannot be written does not fail a test.
    image.save(zk::test::artefactsDir() + QLatin1Char('/') + s(name), "PNG");
}

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kClear(0, 0, 0, 0);

} // namespace

// The box sits at (10, 20) inside a group at (100, 200), and every expected rect includes that
// offset: 10 + 100 = 110. For the shadow case, offset (5, 10), blur 3 and spread 2 reach 100 + 5 +
// 3 + 2 = 110 to the right and 50 + 10 + 3 + 2 = 65 downward. They do not reach left of or above
// the box.
TEST(HostRenderer, RectCoversTheShapeOutsideBordersAndEnabledShadowsOnly)
{
    struct Case {
        const char *what;
        List borders;
        List shadows;
        Rect expected;
        List innerShadows = {};
    };
    // A centred 4-point border adds 2 on each side, giving 108, 218, 104, 54. An outside border
    // adds 4, giving 106, 216, 108, 58. A 1-point centred border adds half a point, which is
    // rounded out to a whole point: 109, 219, 102, 52.
    const Case cases[] = {
        {"plain", {}, {}, {110, 220, 100, 50}},
        {"centred border", {border(4, 0)}, {}, {108, 218, 104, 54}},
        {"inside border", {border(4, 1)}, {}, {110, 220, 100, 50}},
        {"outside border", {border(4, 2)}, {}, {106, 216, 108, 58}},
        {"half a point outside: whole points", {border(1, 0)}, {}, {109, 219, 102, 52}},
        {"shadow", {}, {shadow(5, 10, 3, 2)}, {110, 220, 110, 65}},
        {"disabled shadow", {}, {shadow(5, 10, 3, 2, false)}, {110, 220, 100, 50}},
        {"inner shadow", {}, {}, {110, 220, 100, 50}, {shadow(5, 10, 3, 2, true, "MSStyleInnerShadow")}},
    };
    for (const Case &c : cases) {
        const ObjectPtr box = shape(10, 20, 100, 50, style({solidFill(1, 0, 0)}, c.borders, c.shadows, c.innerShadows));
        // parent is never read again; it exists so the box has a parent whose position the rect
        // includes.
        const ObjectPtr parent = group("MSLayerGroup", 100, 200, 300, 300, {box});
        const Rect rect = Renderer().coveredRect(box);
        EXPECT_NEAR(rect.x, c.expected.x, 1e-6) << c.what;
        EXPECT_NEAR(rect.y, c.expected.y, 1e-6) << c.what;
        EXPECT_NEAR(rect.width, c.expected.width, 1e-6) << c.what;
        EXPECT_NEAR(rect.height, c.expected.height, 1e-6) << c.what;
    }
}

TEST(HostRenderer, GroupsDrawTheirVisibleChildrenOnly)
{
    const ObjectPtr hidden = shape(0, 50, 50, 50, style({solidFill(0, 1, 0)}));
    hidden->setValue(s("isVisible"), false);
    // The hidden layer at (400, 400) would stretch the rect to 450 if hidden layers took room; the
    // expected 100 x 100 rules that out.
    const ObjectPtr farHidden = shape(400, 400, 50, 50, style({solidFill(0, 1, 0)}));
    farHidden->setValue(s("isVisible"), false);
    const ObjectPtr g = group("MSLayerGroup", 0, 0, 500, 500,
                              {shape(0, 0, 50, 50, style({solidFill(1, 0, 0)})),
                               shape(50, 50, 50, 50, style({solidFill(0, 0, 1)})), hidden, farHidden});

    const Rect rect = Renderer().coveredRect(g);
    EXPECT_EQ(rect, (Rect{0, 0, 100, 100})) << "hidden layers take no room";
    // At scale 2 each point is two pixels. Pixel (50, 50) lies in the first square (points 0..50)
    // and pixel (150, 150) lies in the second (points 50..100).
    const QImage image = render(g, 2);
    ASSERT_EQ(image.size(), QSize(200, 200));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(near(at(image, 50, 50), kRed));
    EXPECT_TRUE(near(at(image, 150, 150), kBlue));
    EXPECT_TRUE(near(at(image, 150, 50), kClear)) << "a corner nothing covers stays transparent";
    EXPECT_TRUE(near(at(image, 50, 150), kClear)) << "the hidden layer is not drawn";
}

TEST(HostRenderer, ImageSizeFollowsTheScale)
{
    const ObjectPtr box = shape(0, 0, 33.3, 10, style({solidFill(1, 0, 0)}));
    const Renderer renderer;
    const Rect rect{0, 0, 33.3, 10};
    // Fractional sizes become whole pixels: 33.3 x 3 = 99.9 gives 100, and 33.3 x 0.5 = 16.65
    // gives 17, with 10 x 0.5 = 5.
    EXPECT_EQ(renderer.render(box, rect, 3).size(), QSize(100, 30));
    EXPECT_EQ(renderer.render(box, rect, 0.5).size(), QSize(17, 5));
    EXPECT_EQ(renderer.render(box, Rect{0, 0, 0, 0}, 1).size(), QSize(1, 1)) << "an empty area still gives a file";

    QString error;
    // A zero scale, an area too large to allocate and a null layer each give a null image. An
    // error is passed back through the optional string.
    EXPECT_TRUE(renderer.render(box, rect, 0, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(renderer.render(box, Rect{0, 0, 1e6, 1e6}, 1, &error).isNull()) << "too large to allocate";
    EXPECT_TRUE(error.contains(s("too large")));
    EXPECT_TRUE(renderer.render(nullptr, rect, 1, &error).isNull());
}

TEST(HostRenderer, RotationFlipsAndOpacity)
{
    // Rotated a quarter turn about its centre, a 100 x 20 bar stands upright.
    const ObjectPtr bar = shape(0, 0, 100, 20, style({solidFill(1, 0, 0)}));
    bar->setValue(s("rotation"), 90.0);
    // The 100 x 20 bar turns about its centre (50, 10). It then spans x 50 - 10 = 40 to 60 and y
    // 10 - 50 = -40 to 60.
    const Rect rect = Renderer().coveredRect(bar);
    EXPECT_NEAR(rect.x, 40, 1e-6);
    EXPECT_NEAR(rect.y, -40, 1e-6);
    EXPECT_NEAR(rect.width, 20, 1e-6);
    EXPECT_NEAR(rect.height, 100, 1e-6);
    EXPECT_EQ(render(bar).size(), QSize(20, 100));

    // A gradient from red (left) to blue (right), flipped, runs from blue to red.
    const ObjectPtr gradient = makeObject(
        s("MSGradient"), {{s("gradientType"), 0},
                          {s("from"), Point{0, 0.5}},
                          {s("to"), Point{1, 0.5}},
                          {s("stops"), List{makeObject(s("MSGradientStop"), {{s("position"), 0.0}, {s("color"), makeColor(1, 0, 0)}}),
                                            makeObject(s("MSGradientStop"), {{s("position"), 1.0}, {s("color"), makeColor(0, 0, 1)}})}}});
    // from and to are in the unit square of the shape, so the gradient runs across the full width
    // at mid-height.
    const ObjectPtr fill = makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 1}, {s("gradient"), gradient}});
    const ObjectPtr swatch = shape(0, 0, 100, 10, style({fill}));
    QImage image = render(swatch);
    EXPECT_GT(at(image, 2, 5).red(), 240);
    EXPECT_GT(at(image, 97, 5).blue(), 240);
    // Flipping mirrors the fill with the layer, so the red end moves to the right.
    swatch->setValue(s("isFlippedHorizontal"), true);
    image = render(swatch);
    EXPECT_GT(at(image, 2, 5).blue(), 240);
    EXPECT_GT(at(image, 97, 5).red(), 240);

    const ObjectPtr faint = shape(0, 0, 10, 10, style({solidFill(0, 0, 1)}));
    const ObjectPtr settings = makeObject(s("MSGraphicsContextSettings"), {{s("opacity"), 0.5}, {s("blendMode"), 0}});
    // The settings are attached to the style the shape already holds, so the same shape draws at
    // half opacity. 0.5 x 255 = 127.5 is why 128 is expected within 2.
    faint->valueForKey(s("style")).toObject()->setValue(s("contextSettings"), settings);
    EXPECT_NEAR(at(render(faint), 5, 5).alpha(), 128, 2);
}

TEST(HostRenderer, ShadowsBordersAndMasksPaintWhereExpected)
{
    // A hard shadow (no blur) 10 points down and right of a 20 x 20 square.
    const ObjectPtr cast = shape(0, 0, 20, 20, style({solidFill(1, 0, 0)}, {}, {shadow(10, 10, 0, 0)}));
    // With no blur or spread, the shadow adds exactly its 10-point offset, so the image is 30 x
    // 30. (25, 25) is covered only by the shadow, and (25, 5) by neither square.
    QImage image = render(cast);
    ASSERT_EQ(image.size(), QSize(30, 30));
    EXPECT_TRUE(near(at(image, 10, 10), kRed));
    EXPECT_TRUE(near(at(image, 25, 25), QColor(0, 0, 0)));
    EXPECT_TRUE(near(at(image, 25, 5), kClear));

    // An inner shadow darkens the inside edge it is cast towards, not the opposite one.
    const ObjectPtr inner = shape(0, 0, 40, 40, style({solidFill(1, 1, 1)}, {}, {}, {shadow(6, 6, 0, 0, true, "MSStyleInnerShadow")}));
    // With an offset of (6, 6), the tests expect the dark band along the left inside edge (x = 2)
    // and none at the right (x = 37).
    image = render(inner);
    EXPECT_TRUE(near(at(image, 2, 20), QColor(0, 0, 0)));
    EXPECT_TRUE(near(at(image, 37, 20), QColor(255, 255, 255)));

    // An outside border lies wholly outside the fill.
    const ObjectPtr outlined = shape(0, 0, 20, 20, style({solidFill(1, 0, 0)}, {border(5, 2, 0, 0, 1)}));
    // A 5-point outside border makes the image 20 + 2 x 5 = 30 pixels wide. x = 2 lands in the
    // border (0..5) and x = 6 in the fill (5..25).
    image = render(outlined);
    ASSERT_EQ(image.size(), QSize(30, 30));
    EXPECT_TRUE(near(at(image, 2, 15), kBlue));
    EXPECT_TRUE(near(at(image, 6, 15), kRed));

    // A mask clips the layers above it until one breaks the chain.
    const ObjectPtr mask = shape(0, 0, 50, 50, style({}));
    mask->setValue(s("hasClippingMask"), true);
    const ObjectPtr clipped = shape(0, 0, 100, 100, style({solidFill(1, 0, 0)}));
    const ObjectPtr unclipped = shape(60, 60, 40, 40, style({solidFill(0, 0, 1)}));
    // Breaking the chain stops the clipping, so the blue square at 60..100 draws outside the
    // 50-point mask.
    unclipped->setValue(s("shouldBreakMaskChain"), true);
    image = render(group("MSLayerGroup", 0, 0, 100, 100, {mask, clipped, unclipped}));
    ASSERT_EQ(image.size(), QSize(100, 100));
    EXPECT_TRUE(near(at(image, 25, 25), kRed));
    EXPECT_TRUE(near(at(image, 55, 25), kClear));
    EXPECT_TRUE(near(at(image, 80, 80), kBlue));
}

TEST(HostRenderer, ArtboardsClipAndShowTheirBackgroundWhenAsked)
{
    // A fully transparent fill paints nothing, so any colour at (50, 50) can only come from the
    // artboard background.
    const ObjectPtr overflowing = shape(-20, -20, 200, 200, style({solidFill(1, 0, 0, 0.0)}));
    const ObjectPtr inside = shape(10, 10, 10, 10, style({solidFill(1, 0, 0)}));
    const ObjectPtr board = group("MSArtboardGroup", 50, 50, 100, 80, {overflowing, inside});
    board->setValue(s("hasBackgroundColor"), true);
    board->setValue(s("backgroundColor"), makeColor(0, 0, 1));
    board->setValue(s("includeBackgroundColorInExport"), false);
    // The covered rect is the artboard's frame alone, even though a child reaches 20 points past
    // it on every side.
    EXPECT_EQ(Renderer().coveredRect(board), (Rect{50, 50, 100, 80}));
    QImage image = render(board);
    EXPECT_TRUE(near(at(image, 50, 50), kClear));
    EXPECT_TRUE(near(at(image, 15, 15), kRed));
    board->setValue(s("includeBackgroundColorInExport"), true);
    image = render(board);
    EXPECT_TRUE(near(at(image, 50, 50), kBlue));

    // On a page, the artboard shows as on the canvas, with its background.
    const ObjectPtr page = group("MSPage", 0, 0, 0, 0, {board});
    board->setValue(s("includeBackgroundColorInExport"), false);
    // On a page, the expected image is the artboard's 100 x 80 area with its blue background, even
    // though includeBackgroundColorInExport is false.
    image = render(page);
    EXPECT_EQ(image.size(), QSize(100, 80));
    EXPECT_TRUE(near(at(image, 50, 50), kBlue));
}

TEST(HostRenderer, BitmapsDrawFromTheirBytesAndBadBytesDrawNothing)
{
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0));
    const ObjectPtr bitmap = makeObject(s("MSBitmapLayer"), {{s("isVisible"), true},
                                                           {s("frame"), msRect(0, 0, 40, 40)},
                                                           {s("image"), makeImageData(pngBytes(green))}});
    // The 4 x 4 bitmap is drawn stretched over its 40 x 40 frame.
    EXPECT_TRUE(near(at(render(bitmap), 20, 20), QColor(0, 255, 0)));

    bitmap->setValue(s("image"), makeImageData(QByteArrayLiteral("this is not an image")));
    // Bytes that do not decode still give a frame-sized image, but one with no pixel above the ink
    // threshold.
    const QImage broken = render(bitmap);
    EXPECT_EQ(broken.size(), QSize(40, 40));
    EXPECT_EQ(inkCount(broken), 0);
}

TEST(HostRenderer, TextUsesItsRunsAndFallsBackWhenTheFontIsMissing)
{
    // Glyph heights follow the point size: a capital H of 100 points is about 73 pixels tall.
    const ObjectPtr big = textLayer(200, 130, s("H"), 100);
    // The 65..82 bound brackets the expected 73 pixels, leaving room for rasterising differences.
    QImage image = render(big);
    const QRect glyph = inkBounds(image);
    EXPECT_GT(glyph.height(), 65);
    EXPECT_LT(glyph.height(), 82);
    EXPECT_GT(at(image, glyph.center().x(), glyph.center().y()).red(), 200) << "the run's colour";

    // Alignment within the frame.
    const QRect left = inkBounds(render(textLayer(300, 40, s("Hi"), 20, s("DejaVuSans"), 0)));
    const QRect right = inkBounds(render(textLayer(300, 40, s("Hi"), 20, s("DejaVuSans"), 1)));
    const QRect centred = inkBounds(render(textLayer(300, 40, s("Hi"), 20, s("DejaVuSans"), 2)));
    EXPECT_LT(left.right(), 100);
    EXPECT_GT(right.left(), 200);
    EXPECT_NEAR(centred.center().x(), 150, 6);

    // A font that is not installed falls back to an installed face; the text still shows.
    const QImage fallback = render(textLayer(300, 40, s("Fallback"), 20, s("NoSuchFamily-Bold")));
    EXPECT_GT(inkCount(fallback), 100);

    // Wrapping in a fixed-width frame makes more lines.
    const QRect wrapped = inkBounds(render(textLayer(80, 200, s("one two three four"), 20)));
    EXPECT_GT(wrapped.height(), 40);
}

TEST(HostRenderer, InstancesDrawTheirMasterWithOverrides)
{
    const ObjectPtr label = textLayer(100, 30, s("A"), 20);
    const ObjectPtr master = group("MSSymbolMaster", 0, 0, 100, 50, {shape(0, 0, 100, 50, style({solidFill(0, 0, 1)})), label});
    master->setValue(s("symbolID"), s("M-LOCAL"));
    const ObjectPtr foreignMaster = group("MSSymbolMaster", 0, 0, 10, 10, {shape(0, 0, 10, 10, style({solidFill(0, 1, 0)}))});
    foreignMaster->setValue(s("symbolID"), s("M-FOREIGN"));
    // Local masters come from layerSymbols. Foreign ones are read through each MSForeignSymbol's
    // symbolMaster.
    const ObjectPtr data = makeObject(s("MSDocumentData"),
                                      {{s("layerSymbols"), List{master}},
                                       {s("foreignSymbols"), List{makeObject(s("MSForeignSymbol"), {{s("symbolMaster"), foreignMaster}})}}});
    const SymbolResolver resolver = symbolResolverFor(data);

    const auto instance = [](const char *symbolID, double w, double h) {
        return makeObject(s("MSSymbolInstance"), {{s("isVisible"), true},
                                                  {s("objectID"), s("I1")},
                                                  {s("symbolID"), s(symbolID)},
                                                  {s("frame"), msRect(0, 0, w, h)}});
    };
    const ObjectPtr local = instance("M-LOCAL", 200, 100);
    const QImage plain = render(local, 1, resolver);
    ASSERT_EQ(plain.size(), QSize(200, 100));
    // The 100 x 50 master is drawn into a 200 x 100 instance. Pixel (190, 90) is blue only if the
    // master is scaled up rather than drawn at its own size.
    EXPECT_TRUE(near(at(plain, 190, 90), kBlue)) << "the master is scaled to the instance";

    EXPECT_TRUE(near(at(render(instance("M-FOREIGN", 20, 20), 1, resolver), 10, 10), QColor(0, 255, 0)));
    // An instance whose symbol cannot be resolved draws nothing.
    EXPECT_EQ(inkCount(render(instance("M-MISSING", 20, 20), 1, resolver)), 0);

    // A text override (in either form the host keeps them) replaces the master's text.
    const auto redPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The test counts only red text pixels: red above 150 and blue below 100 leave out
                // the blue background. Five W glyphs ink more than three times the single A.
                count += (c.red() > 150 && c.blue() < 100) ? 1 : 0;
            }
        }
        return count;
    };
    const int before = redPixels(plain);
    // First form: overrides under the key 0, holding a dictionary keyed by the text's objectID.
    // Second form: the objectID at the top level. Both must give the same image.
    local->setValue(s("overrides"), Dictionary{{DictKey(qint64(0)), Dictionary{{key(s("T1")), s("WWWWW")}}}});
    const QImage zeroForm = render(local, 1, resolver);
    EXPECT_GT(redPixels(zeroForm), before * 3);
    local->setValue(s("overrides"), Dictionary{{key(s("T1")), s("WWWWW")}});
    EXPECT_EQ(render(local, 1, resolver), zeroForm);

    // The nested form: an outer instance passes overrides down to the instance inside its master.
    const ObjectPtr outerMaster = group("MSSymbolMaster", 0, 0, 200, 100, {instance("M-LOCAL", 200, 100)});
    outerMaster->setValue(s("symbolID"), s("M-OUTER"));
    // The resolver was built before M-OUTER was added, and the test expects it to find the new
    // master, so symbols are looked up in data at render time.
    data->setValue(s("layerSymbols"), List{master, outerMaster});
    const ObjectPtr outer = instance("M-OUTER", 200, 100);
    // The outer override is keyed by the inner instance's objectID I1 and carries T1's text down
    // to it. Because both masters are 200 x 100, the result equals zeroForm.
    outer->setValue(s("overrides"), Dictionary{{key(s("I1")), Dictionary{{key(s("T1")), s("WWWWW")}}}});
    EXPECT_EQ(render(outer, 1, resolver), zeroForm);
    keepArtefact(zeroForm, "renderer-instance-override.png");
}

TEST(HostRenderer, SameLayerSameBytesOnAnyThread)
{
    const ObjectPtr dashed = border(3, 0, 0, 0, 0);
    const ObjectPtr options = makeObject(s("MSStyleBorderOptions"), {{s("hasDashPattern"), true},
                                                                    {s("dashPattern"), List{6.0, 3.0}},
                                                                    {s("lineCapStyle"), 1},
                                                                    {s("lineJoinStyle"), 1}});
    ObjectPtr st = style({solidFill(0.2, 0.6, 0.9)}, {dashed}, {shadow(4, 6, 8, 1)}, {shadow(0, 3, 4, 0, true, "MSStyleInnerShadow")});
    st->setValue(s("borderOptions"), options);
    // A disabled blur is included so that it, too, must not change the bytes.
    st->setValue(s("blur"), makeObject(s("MSStyleBlur"), {{s("isEnabled"), false}, {s("radius"), 4.0}, {s("type"), 0}}));
    const ObjectPtr card = shape(20, 20, 160, 90, st);
    const ObjectPtr title = textLayer(140, 30, s("Zakrel"), 22);
    title->setValue(s("frame"), msRect(30, 40, 140, 30));
    const ObjectPtr board = group("MSArtboardGroup", 0, 0, 220, 150, {card, title});

    const QByteArray first = pngBytes(render(board, 2));
    EXPECT_EQ(pngBytes(render(board, 2)), first);
    QByteArray fromWorker;
    // The same board rendered on another thread must encode to identical PNG bytes, not just
    // similar pixels.
    std::thread worker([&] { fromWorker = pngBytes(render(board, 2)); });
    worker.join();
    EXPECT_EQ(fromWorker, first);
    keepArtefact(render(board, 2), "renderer-card.png");
}

TEST(HostExportRequest, RequestsAnswerScaleAndALiveRectAndTheDocumentWritesThem)
{
    const ObjectPtr cls = classNamed(s("MSExportRequest"));
    ASSERT_TRUE(cls);
    EXPECT_FALSE(classNamed(s("MSNoSuchClassAnywhere")));

    const ObjectPtr box = shape(10, 10, 40, 20, style({solidFill(1, 0, 0)}, {}, {shadow(0, 10, 0, 0)}));
    const ObjectPtr page = group("MSPage", 0, 0, 0, 0, {box});
    // A box with a layer gives exactly one request, and a null layer gives none.
    const Value requests = cls->send(s("exportRequestsFromExportableLayer:"), {box});
    ASSERT_EQ(requests.toList().size(), 1u);
    EXPECT_TRUE(cls->send(s("exportRequestsFromExportableLayer:"), {Value()}).toList().empty());
    const ObjectPtr request = requests.toList().back().toObject();
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->respondsTo(s("scale")));
    EXPECT_TRUE(request->respondsTo(s("setScale:")));
    EXPECT_TRUE(request->respondsTo(s("rect")));
    // The 40 x 20 box plus a hard shadow 10 points down covers 40 x 30.
    EXPECT_EQ(request->valueForKey(s("rect")).toRect(), (Rect{10, 10, 40, 30}));

    // Switching the shadow off afterwards shrinks the rect of the same request.
    const ObjectPtr theShadow = box->valueForKey(s("style")).toObject()->valueForKey(s("shadows")).toList().front().toObject();
    theShadow->send(s("setIsEnabled:"), {false});
    // The request reads the layer's current style when rect is asked for, so disabling the shadow
    // shrinks it back to 40 x 20.
    EXPECT_EQ(request->valueForKey(s("rect")).toRect(), (Rect{10, 10, 40, 20}));

    request->send(s("setScale:"), {3.0});
    const ObjectPtr document = Object::create(s("MSDocument"));
    document->send(s("setDocumentData:"), {makeObject(s("MSDocumentData"))});
    const zk::platform::FolderResult scratch = zk::platform::privateFolder(s("com.zakrel.tests.renderer"));
    ASSERT_TRUE(scratch.ok()) << scratch.error.toStdString();
    const QString folder = scratch.path;
    const QString path = folder + s("/box.png");
    EXPECT_TRUE(document->send(s("saveArtboardOrSlice:toFile:"), {request, path}).toBool());
    QImage written(path);
    ASSERT_FALSE(written.isNull());
    // Scale 3 turns 40 x 30 points into 120 x 60 pixels. Pixel (60, 30) is point (20, 10), inside
    // the red box.
    EXPECT_EQ(written.size(), QSize(120, 60));
    EXPECT_TRUE(near(written.pixelColor(60, 30), kRed));
    // Only box.png may remain in the folder, so any intermediate file used for writing must be
    // gone.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files) == QStringList{s("box.png")}) << "no temporary file stays behind";

    // A folder that does not exist: no file, and the answer says so.
    const QString unwritable = folder + s("/missing/box.png");
    EXPECT_FALSE(document->send(s("saveArtboardOrSlice:toFile:"), {request, unwritable}).toBool());
    EXPECT_FALSE(QFile::exists(unwritable));

    // A request that cannot be drawn leaves the file that was there untouched.
    const ObjectPtr empty = makeObject(s("MSExportRequest"), {{s("scale"), 1.0}});
    QString error;
    // The request has a scale but no layer, so nothing can be drawn. The earlier 120 x 60 file
    // must survive unchanged.
    EXPECT_FALSE(saveExportRequest(empty, path, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QImage(path).size(), QSize(120, 60));
}

TEST(HostRenderer, ShapePartsCombineByTheirOperations)
{
    // Two 60 x 60 squares overlapping in the middle (40..60); the group's rule is even-odd.
    struct Case {
        int operation;
        bool overlapFilled;
        bool secondOnlyFilled;
    };
    // Pixel (20, 20) is in the first square only, (50, 50) in the overlap and (80, 80) in the
    // second only. 0 fills both squares. 1 leaves only the first square without the overlap. 2
    // leaves only the overlap. 3 and -1 leave the overlap empty but fill the second square.
    const Case cases[] = {{-1, false, true}, {0, true, true}, {1, false, false}, {2, true, false}, {3, false, true}};
    for (const Case &c : cases) {
        const auto part = [&](double x, int op) {
            return makeObject(s("MSRectangleShape"), {{s("isVisible"), true},
                                                      {s("frame"), msRect(x, x, 60, 60)},
                                                      {s("bezierPath"), rectanglePath(60, 60)},
                                                      {s("booleanOperation"), op}});
        };
        const ObjectPtr combined = makeObject(s("MSShapeGroup"), {{s("isVisible"), true},
                                                                  {s("frame"), msRect(0, 0, 100, 100)},
                                                                  {s("windingRule"), 1},
                                                                  {s("style"), style({solidFill(1, 0, 0)})}});
        // The first part's operation is -1; only the second part's operation varies between cases.
        setLayers(combined, {part(0, -1), part(40, c.operation)});
        const QImage image = render(combined);
        EXPECT_EQ(near(at(image, 20, 20), kRed), c.operation != 2) << "operation " << c.operation;
        EXPECT_EQ(near(at(image, 50, 50), kRed), c.overlapFilled) << "operation " << c.operation;
        EXPECT_EQ(near(at(image, 80, 80), kRed), c.secondOnlyFilled) << "operation " << c.operation;
    }
}
