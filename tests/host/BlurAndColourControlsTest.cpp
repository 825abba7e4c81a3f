// The renderer's gaussian blur (a layer's blur, the softness of its shadows) and a bitmap's colour
// controls, checked against what those operations are, not against how the renderer computes them.
#include <gtest/gtest.h>

#include "host/Object.h"
#include "host/RenderEffects.h"
#include "host/Renderer.h"
#include "host/loader/Paths.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>

#include <cmath>
#include <tuple>

using namespace host;
using host::test::msRect;
using host::test::pngBytes;
using host::test::s;

namespace {

// The share of a blurred half-plane's coverage found at a distance from its edge (positive
// outside): the tail of the normal distribution.
double gaussianTail(double distance, double sigma)
{
    return 0.5 * std::erfc(distance / (sigma * std::sqrt(2.0)));
}

ObjectPtr square(double x, double y, double side, List shadows = {}, double layerBlur = 0, List innerShadows = {})
{
    const ObjectPtr fill = makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(1, 0, 0)}});
    const ObjectPtr style = makeObject(s("MSStyle"), {{s("fills"), List{fill}}, {s("shadows"), std::move(shadows)},
                                                    {s("innerShadows"), std::move(innerShadows)}});
    if (layerBlur > 0)
        style->setValue(s("blur"), makeObject(s("MSStyleBlur"), {{s("isEnabled"), true}, {s("type"), 0}, {s("radius"), layerBlur}}));
    return makeObject(s("MSShapeGroup"), {{s("name"), s("Square")},
                                          {s("isVisible"), true},
                                          {s("frame"), msRect(x, y, side, side)},
                                          {s("bezierPath"), loader::rectanglePath(side, side)},
                                          {s("style"), style}});
}

// The alpha at an absolute point of a layer's picture drawn at scale 1.
struct Drawn {
    QImage image;
    Rect area;
    int alphaAt(double x, double y) const
    {
        return image.pixelColor(static_cast<int>(std::floor(x - area.x)), static_cast<int>(std::floor(y - area.y))).alpha();
    }
};

Drawn draw(const ObjectPtr &layer)
{
    const Renderer renderer;
    const Rect area = renderer.coveredRect(layer);
    return {renderer.render(layer, area, 1), area};
}

QColor drawBitmap(const QColor &pixel, const ObjectPtr &controls)
{
    QImage source(8, 8, QImage::Format_ARGB32);
    source.fill(pixel);
    const ObjectPtr bitmap = makeObject(s("MSBitmapLayer"), {{s("isVisible"), true},
                                                           {s("frame"), msRect(0, 0, 8, 8)},
                                                           {s("style"), makeObject(s("MSStyle"), {{s("colorControls"), controls}})},
                                                           {s("image"), makeImageData(pngBytes(source))}});
    const Renderer renderer;
    return renderer.render(bitmap, renderer.coveredRect(bitmap), 1).pixelColor(4, 4);
}

ObjectPtr colorControls(bool enabled, double hue, double saturation, double brightness, double contrast)
{
    return makeObject(s("MSStyleColorControls"), {{s("isEnabled"), enabled},
                                                  {s("hue"), hue},
                                                  {s("saturation"), saturation},
                                                  {s("brightness"), brightness},
                                                  {s("contrast"), contrast}});
}

} // namespace

TEST(GaussianBlur, AnEdgeFadesAsTheNormalDistributionSays)
{
    for (double sigma : {2.0, 6.0, 15.0}) {
        SCOPED_TRACE(testing::Message() << "deviation " << sigma);
        // The left half opaque white; the row looked at lies far from the top and bottom.
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 100; ++x)
                image.setPixel(x, y, 0xffffffff);
        }
        effects::gaussianBlur(image, sigma);
        for (double distance : {-2 * sigma, -sigma, -0.5, 0.5, sigma, 2 * sigma}) {
            const int x = static_cast<int>(std::floor(100 + distance));
            const double expected = 255 * gaussianTail(x + 0.5 - 100, sigma);
            EXPECT_NEAR(qAlpha(image.pixel(x, 100)), expected, 8) << "at " << distance << " from the edge";
        }
    }
}

TEST(GaussianBlur, LayerBlurAndShadowSoftnessSoftenTheEdges)
{
    // A layer blur of radius 4 blurs with a deviation of 4 points; a shadow's blur radius of 8
    // with a deviation of 4 too. Without them each edge would be hard: 255 inside, 0 outside.
    const double sigma = 4;
    const Drawn blurred = draw(square(0, 0, 60, {}, 4));
    const double edgeX = 60;
    EXPECT_GE(blurred.alphaAt(30, 30), 250);
    EXPECT_NEAR(blurred.alphaAt(edgeX - 1, 30), 255 * gaussianTail(-0.5, sigma), 10);
    EXPECT_NEAR(blurred.alphaAt(edgeX + 4, 30), 255 * gaussianTail(4.5, sigma), 10);
    EXPECT_NEAR(blurred.alphaAt(edgeX + 7, 30), 255 * gaussianTail(7.5, sigma), 10);

    const ObjectPtr shadow = makeObject(s("MSStyleShadow"), {{s("isEnabled"), true},
                                                           {s("color"), makeColor(0, 0, 0, 1)},
                                                           {s("offsetX"), 100.0},
                                                           {s("offsetY"), 0.0},
                                                           {s("blurRadius"), 8.0},
                                                           {s("spread"), 0.0}});
    // The shadow lies from x 100 to 160, clear of the square that casts it; every edge is as soft
    // as the others, also the one facing the square, though it lies further from the square than
    // the shadow blurs.
    const Drawn cast = draw(square(0, 0, 60, {shadow}));
    EXPECT_GE(cast.alphaAt(130, 30), 250);
    for (const auto &[x, y, distance] : {std::tuple{159, 30, -0.5}, {164, 30, 4.5}, {130, 59, -0.5}, {130, 64, 4.5},
                                         {100, 30, -0.5}, {95, 30, 4.5}, {130, 0, -0.5}, {130, -5, 4.5}})
        EXPECT_NEAR(cast.alphaAt(x, y), 255 * gaussianTail(distance, sigma), 10) << x << ", " << y;
}

TEST(GaussianBlur, InnerShadowSoftnessSoftensTheEdgesInside)
{
    // An inner shadow is the shape's outside, moved by the offset and blurred, seen inside the
    // shape: a blur radius of 8 blurs with a deviation of 4, as for outer shadows. Moved 20 to the
    // right, it lies along the left edge, reaching 20 points in before it fades; the right edge,
    // 20 points from the moved outside, has next to none; the top and bottom edges fade from the
    // edge itself. Without the blur each would be hard: 255 up to the edge, 0 past it.
    const double sigma = 4;
    const ObjectPtr shadow = makeObject(s("MSStyleInnerShadow"), {{s("isEnabled"), true},
                                                                {s("color"), makeColor(0, 0, 0, 1)},
                                                                {s("offsetX"), 20.0},
                                                                {s("offsetY"), 0.0},
                                                                {s("blurRadius"), 8.0},
                                                                {s("spread"), 0.0}});
    const ObjectPtr shape = square(0, 0, 200, {}, 0, {shadow});
    shape->valueForKey(s("style")).toObject()->setValue(s("fills"), List{});
    const Drawn drawn = draw(shape);
    ASSERT_EQ(drawn.area, (Rect{0, 0, 200, 200}));
    // The shadow's coverage at a pixel: the blurred outside at the pixel's distance from it
    // (negative within it).
    for (const auto &[x, y, distance] : {std::tuple{12, 100, -7.5}, {16, 100, -3.5}, {19, 100, -0.5}, {20, 100, 0.5},
                                         {24, 100, 4.5}, {28, 100, 8.5}, {100, 0, 0.5}, {100, 3, 3.5}, {100, 7, 7.5},
                                         {100, 199, 0.5}, {100, 195, 4.5}, {199, 100, 20.5}, {100, 100, 80}})
        EXPECT_NEAR(drawn.alphaAt(x, y), 255 * gaussianTail(distance, sigma), 10) << x << ", " << y;
}

TEST(BitmapColourControls, ChangeThePicturesColours)
{
    const QColor source(200, 40, 40);
    // Switched off, nothing changes, whatever the values say.
    EXPECT_EQ(drawBitmap(source, colorControls(false, 3.14159, 0, 0.5, 2)), source);
    // The neutral values keep the colour.
    const QColor neutral = drawBitmap(source, colorControls(true, 0, 1, 0, 1));
    EXPECT_NEAR(neutral.red(), 200, 2);
    EXPECT_NEAR(neutral.green(), 40, 2);
    EXPECT_NEAR(neutral.blue(), 40, 2);

    // No saturation leaves a grey.
    const QColor grey = drawBitmap(source, colorControls(true, 0, 0, 0, 1));
    EXPECT_NEAR(grey.red(), grey.green(), 1);
    EXPECT_NEAR(grey.green(), grey.blue(), 1);
    EXPECT_LT(grey.red(), 150);
    // Full brightness is white; no contrast is the middle grey.
    EXPECT_EQ(drawBitmap(source, colorControls(true, 0, 1, 1, 1)), QColor(255, 255, 255));
    const QColor middle = drawBitmap(source, colorControls(true, 0, 1, 0, 0));
    for (int channel : {middle.red(), middle.green(), middle.blue()})
        EXPECT_NEAR(channel, 128, 1);
    // Half a turn of the hue makes the red a cyan.
    const QColor turned = drawBitmap(source, colorControls(true, M_PI, 1, 0, 1));
    EXPECT_NEAR(turned.hsvHue(), 180, 15);
    EXPECT_LT(turned.red(), turned.green());
    EXPECT_LT(turned.red(), turned.blue());
}

// The direction of a hue turn shows on turns other than a half one: a positive angle (radians)
// turns the colour wheel from red toward yellow and green, a negative one toward blue and magenta.
TEST(BitmapColourControls, AHueTurnGoesTheHostsWay)
{
    const QColor red(255, 0, 0);
    struct Case {
        const char *what;
        double angle;
        double hueFrom; // the turned red's hue lies between these (degrees)
        double hueTo;
    };
    const Case cases[] = {
        {"a quarter turn: toward yellow and green", M_PI / 2, 60, 120},
        {"a quarter turn back: toward blue and magenta", -M_PI / 2, 220, 300},
        {"three quarters: a quarter back", 3 * M_PI / 2, 220, 300},
        {"a small turn", 0.3, 1, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QColor turned = drawBitmap(red, colorControls(true, c.angle, 1, 0, 1));
        EXPECT_GE(turned.hsvHue(), c.hueFrom);
        EXPECT_LE(turned.hsvHue(), c.hueTo);
    }
    const QColor around = drawBitmap(red, colorControls(true, 2 * M_PI, 1, 0, 1));
    EXPECT_NEAR(around.red(), 255, 2);
    EXPECT_NEAR(around.green(), 0, 2);
    EXPECT_NEAR(around.blue(), 0, 2);
}

// What the host itself made of a hue turn. The host document "bitmaps-and-shadows.sketch" (a
// sketch-assistants test file, not copied here) turns a portrait by 1.475520585884536 (about 85
// degrees), and the picture the host stored in it ("previews/preview.png", at 1x) shows the skin
// gone from orange to green. Each pair: the mean of 5 x 5 pixels of skin in the image, and of the
// same place in the host's picture.
TEST(BitmapColourControls, AHueTurnGivesWhatTheHostsOwnPictureShows)
{
    struct Case {
        const char *where;
        QColor source;
        QColor host;
    };
    const Case cases[] = {
        {"forehead", QColor(229, 197, 172), QColor(172, 214, 166)},
        {"temple", QColor(168, 141, 119), QColor(111, 145, 107)},
        {"left cheek", QColor(160, 126, 99), QColor(98, 144, 92)},
        {"right cheek", QColor(152, 118, 91), QColor(97, 143, 91)},
        {"chin", QColor(192, 155, 126), QColor(121, 172, 117)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const QColor ours = drawBitmap(c.source, colorControls(true, 1.475520585884536, 1, 0, 1));
        EXPECT_NEAR(std::remainder(ours.hsvHueF() * 360 - c.host.hsvHueF() * 360, 360.0), 0, 8)
            << "ours " << ours.name().toStdString() << ", the host's " << c.host.name().toStdString();
        EXPECT_NEAR(ours.red(), c.host.red(), 16);
        EXPECT_NEAR(ours.green(), c.host.green(), 16);
        EXPECT_NEAR(ours.blue(), c.host.blue(), 16);
    }
}
