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

ObjectPtr square(double x, double y, double side, List shadows = {}, double layerBlur = 0)
{
    const ObjectPtr fill = makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(1, 0, 0)}});
    const ObjectPtr style = makeObject(s("MSStyle"), {{s("fills"), List{fill}}, {s("shadows"), std::move(shadows)}});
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
