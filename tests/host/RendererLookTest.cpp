// How the renderer's pictures follow the host's look: text fills and character spacing, fonts
// found for the names documents use, library instances, subtracted holes and bitmap fills, each
// pinned by pixels that must and must not be inked.
#include <gtest/gtest.h>

#include "host/DocumentLoader.h"
#include "host/FontMatch.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>

using namespace host;
using host::test::msRect;
using host::test::pngBytes;
using host::test::s;

namespace {

BezierPath rectanglePath(double x, double y, double w, double h, BezierPath::WindingRule rule = BezierPath::NonZero)
{
    BezierPath path;
    path.moveTo({x, y});
    path.lineTo({x + w, y});
    path.lineTo({x + w, y + h});
    path.lineTo({x, y + h});
    path.close();
    path.windingRule = rule;
    return path;
}

ObjectPtr solidFill(double r, double g, double b, double a = 1)
{
    return makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(r, g, b, a)}});
}

ObjectPtr styleWithFills(List fills)
{
    return makeObject(s("MSStyle"), {{s("fills"), std::move(fills)}});
}

ObjectPtr textLayer(const QString &text, double kern, List fills, double r = 1, double g = 1, double b = 1)
{
    auto attributes = std::make_shared<Dictionary>(Dictionary{{key(s("NSFont")), makeFont(s("Helvetica-Bold"), 20)},
                                                              {key(s("NSColor")), makePlatformColor(r, g, b)},
                                                              {key(s("NSKern")), kern}});
    AttributedString styled{text, {TextRun{0, text.size(), attributes}}};
    return makeObject(s("MSTextLayer"), {{s("objectID"), s("T1")},
                                         {s("isVisible"), true},
                                         {s("frame"), msRect(0, 0, 400, 30)},
                                         {s("textBehaviour"), 0},
                                         {s("style"), styleWithFills(std::move(fills))},
                                         {s("attributedStringValue"), std::move(styled)}});
}

QImage render(const ObjectPtr &layer, const Renderer &renderer = Renderer())
{
    return renderer.render(layer, renderer.coveredRect(layer), 1);
}

// Pixels with coverage, and how many of them are close to a colour.
struct Ink {
    int inked = 0;
    int matching = 0;
    QRect bounds;
};

Ink inkOf(const QImage &image, const QColor &color = QColor())
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200)
                continue;
            ++ink.inked;
            ink.bounds |= QRect(x, y, 1, 1);
            if (color.isValid() && std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40
                && std::abs(c.blue() - color.blue()) < 40)
                ++ink.matching;
        }
    }
    return ink;
}

ObjectPtr bitmapLayer(const QImage &image, List fills)
{
    return makeObject(s("MSBitmapLayer"), {{s("objectID"), s("B1")},
                                           {s("isVisible"), true},
                                           {s("frame"), msRect(0, 0, 20, 20)},
                                           {s("style"), styleWithFills(std::move(fills))},
                                           {s("image"), makeObject(s("MSImageData"), {{s("data"), pngBytes(image)}})}});
}

} // namespace

TEST(HostRendererLook, TextLayerFillsPaintTheGlyphsOverTheirRunColour)
{
    // A white run that the layer's fill turns dark blue: its glyphs are blue, and nothing around
    // them is filled.
    const QImage filled = render(textLayer(s("Fill"), 0, {solidFill(0, 0, 0.6)}));
    const Ink ink = inkOf(filled, QColor(0, 0, 153));
    ASSERT_GT(ink.inked, 50);
    EXPECT_EQ(ink.matching, ink.inked);
    EXPECT_EQ(filled.pixelColor(390, 2).alpha(), 0);

    // A disabled fill leaves the run's own colour.
    ObjectPtr off = solidFill(0, 0, 0.6);
    off->setValue(s("isEnabled"), false);
    const Ink plain = inkOf(render(textLayer(s("Fill"), 0, {off}, 1, 0, 0)), QColor(255, 0, 0));
    ASSERT_GT(plain.inked, 50);
    EXPECT_EQ(plain.matching, plain.inked);
}

TEST(HostRendererLook, CharacterSpacingWidensTheText)
{
    const QString text = s("IIIIIIIIII");
    const QRect tight = inkOf(render(textLayer(text, 0, {}, 0, 0, 0))).bounds;
    const QRect spaced = inkOf(render(textLayer(text, 10, {}, 0, 0, 0))).bounds;
    ASSERT_FALSE(tight.isEmpty());
    // Nine gaps of 10 points more between ten letters.
    EXPECT_NEAR(spaced.width() - tight.width(), 90, 3);
}

TEST(HostRendererLook, FontsResolveToInstalledStandInsByPostScriptName)
{
    struct Case {
        const char *postscript;
        const char *family;
        int weight;
        bool italic;
    };
    const Case cases[] = {
        {"Helvetica", "Liberation Sans", 400, false},
        {"Helvetica-BoldOblique", "Liberation Sans", 700, true},
        {"Arial-BoldMT", "Liberation Sans", 700, false},
        {"ArialMT", "Liberation Sans", 400, false},
        {"TimesNewRomanPSMT", "Liberation Serif", 400, false},
        {"Courier", "Liberation Mono", 400, false},
        {"Roboto-Medium", "Roboto", 500, false},
        {"OpenSans-SemiBold", "Open Sans", 600, false},
        {"Lato-Italic", "Lato", 400, true},
        {"NoSuchFamily-Bold", "Liberation Sans", 700, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.postscript);
        const FontChoice choice = matchFont(s(c.postscript));
        // fontconfig may also list a face under a family of its own ("Roboto Medium")
        EXPECT_TRUE(choice.family.startsWith(s(c.family))) << qPrintable(choice.family);
        EXPECT_NEAR(choice.weight, c.weight, 50);
        EXPECT_EQ(choice.italic, c.italic);
    }
}

TEST(HostRendererLook, LibraryInstancesDrawWithoutATellingResolver)
{
    // The instance of a library symbol finds its master through its own document, as a render
    // for another (scratch) document must.
    const DocumentLoadResult loaded = loadDocument(zk::test::fixturePath(s("sketch/foreign-symbol.sketch")));
    ASSERT_TRUE(loaded.ok()) << qPrintable(loaded.error);
    const ObjectPtr data = loaded.document->valueForKey(s("documentData")).toObject();
    const ObjectPtr page = valueForKey(data, s("pages")).toList().front().toObject();
    const ObjectPtr instance = layersOf(page).front();
    ASSERT_TRUE(instance->isKindOfClass(s("MSSymbolInstance")));
    const Ink drawn = inkOf(render(instance));
    EXPECT_GT(drawn.inked, 1000);

    // A copy of the master lying on the instance's page serves as well (a scratch page).
    const ObjectPtr master = valueForKey(valueForKey(data, s("foreignSymbols")).toList().front(), s("symbolMaster")).toObject();
    const ObjectPtr scratchPage = makeObject(s("MSPage"), {{s("frame"), msRect(0, 0, 0, 0)}});
    const ObjectPtr instanceCopy = instance->copy();
    setLayers(scratchPage, {instanceCopy, master->copy()});
    EXPECT_EQ(inkOf(render(instanceCopy)).inked, drawn.inked);

    // Nothing knows the master: nothing is drawn.
    const ObjectPtr lonely = instance->copy();
    EXPECT_EQ(inkOf(render(lonely)).inked, 0);
}

TEST(HostRendererLook, SubtractedPartsLeaveHoles)
{
    struct Case {
        const char *name;
        BezierPath::WindingRule outerRule;
        int operation; // of the inner part
        bool holeInked;
    };
    const Case cases[] = {
        {"subtract, non-zero outer", BezierPath::NonZero, 1, false},
        {"subtract, even-odd outer", BezierPath::EvenOdd, 1, false},
        {"union", BezierPath::NonZero, 0, true},
        {"intersect", BezierPath::NonZero, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = [](const BezierPath &path, int operation, double size) {
            return makeObject(s("MSShapePathLayer"), {{s("isVisible"), true},
                                                      {s("frame"), msRect(0, 0, size, size)},
                                                      {s("bezierPath"), path},
                                                      {s("booleanOperation"), operation}});
        };
        ObjectPtr group = makeObject(s("MSShapeGroup"), {{s("isVisible"), true},
                                                         {s("frame"), msRect(0, 0, 30, 30)},
                                                         {s("windingRule"), 0},
                                                         {s("style"), styleWithFills({solidFill(0, 0, 0)})}});
        setLayers(group, {part(rectanglePath(0, 0, 30, 30, c.outerRule), -1, 30), part(rectanglePath(10, 10, 10, 10), c.operation, 30)});
        const QImage image = render(group);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(15, 15).alpha() > 200, c.holeInked);
        // Outside the inner square only union and subtraction keep the outer one.
        EXPECT_EQ(image.pixelColor(3, 3).alpha() > 200, c.operation != 2);
    }
}

TEST(HostRendererLook, BitmapFillsTintTheImagesOwnPixels)
{
    // A white image under half-transparent black turns mid-grey.
    QImage white(20, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QColor grey = render(bitmapLayer(white, {solidFill(0, 0, 0, 0.5)})).pixelColor(10, 10);
    EXPECT_NEAR(grey.red(), 128, 3);
    EXPECT_EQ(grey.alpha(), 255);

    // Only the image's own pixels take the fill: its transparent half stays transparent.
    QImage half(20, 20, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 10; ++x)
            half.setPixelColor(x, y, Qt::white);
    }
    const QImage tinted = render(bitmapLayer(half, {solidFill(1, 0, 0)}));
    EXPECT_EQ(tinted.pixelColor(5, 10), QColor(255, 0, 0));
    EXPECT_EQ(tinted.pixelColor(15, 10).alpha(), 0);
}

TEST(HostRendererLook, InstanceTextOverridesKeepTheirStyleAndRunOn)
{
    // The first instance carrying overrides of a kind; the document stays loaded with it.
    struct Found {
        ObjectPtr document;
        ObjectPtr instance;
    };
    const auto firstInstance = [](const char *file, const char *kind) -> Found {
        const DocumentLoadResult loaded = loadDocument(zk::test::fixturePath(s("sketch/") + s(file)));
        EXPECT_TRUE(loaded.ok()) << qPrintable(loaded.error);
        if (!loaded.ok())
            return {};
        const ObjectPtr data = loaded.document->valueForKey(s("documentData")).toObject();
        for (const Value &page : valueForKey(data, s("pages")).toList()) {
            for (const ObjectPtr &layer : layersOf(page.toObject())) {
                if (layer->isKindOfClass(s("MSSymbolInstance")) && !layer->valueForKey(s(kind)).toDictionary().isEmpty())
                    return {loaded.document, layer};
            }
        }
        return {};
    };

    // A text style set on the instance replaces the master's red text style with its grey one.
    const auto [styledDocument, styled] = firstInstance("text-style-override.sketch", "textStyleOverrides");
    ASSERT_TRUE(styled);
    const QImage grey = render(styled);
    EXPECT_EQ(inkOf(grey, QColor(255, 0, 0)).matching, 0);
    EXPECT_GT(inkOf(grey).inked, 100);

    // A replacement text longer than the master's runs past the instance's frame, and the area
    // drawn grows with it.
    const auto [longerDocument, longer] = firstInstance("ref59-symbol-overrides.sketch", "overrides");
    ASSERT_TRUE(longer);
    const Rect frame = valueForKey(longer->valueForKey(s("frame")), s("rect")).toRect();
    const Rect covered = Renderer().coveredRect(longer);
    EXPECT_GT(covered.width, frame.width + 20);
    const QImage image = render(longer);
    EXPECT_GT(inkOf(image).bounds.right(), frame.width + 20);
}

TEST(HostRendererLook, BitmapsInAnotherColourSpaceAreShownInSRGB)
{
    // The same stored values mean a more saturated red in Display P3 than in sRGB.
    QImage stored(20, 20, QImage::Format_RGB32);
    stored.fill(QColor(200, 60, 60));
    QImage p3 = stored;
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage srgb = stored;
    srgb.setColorSpace(QColorSpace(QColorSpace::SRgb));

    const QColor asSRGB = render(bitmapLayer(srgb, {})).pixelColor(10, 10);
    const QColor asP3 = render(bitmapLayer(p3, {})).pixelColor(10, 10);
    EXPECT_EQ(asSRGB, QColor(200, 60, 60));
    EXPECT_GT(asP3.red(), asSRGB.red() + 5);
    EXPECT_LT(asP3.green(), asSRGB.green());
}
