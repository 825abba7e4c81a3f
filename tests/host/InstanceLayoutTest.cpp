// An instance sized other than its master lays the master's layers out by their resizing
// constraints, as the host does, instead of stretching the master's picture.
#include <gtest/gtest.h>

#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>

using namespace host;
using host::test::msRect;
using host::test::s;

namespace {

// What a layer keeps fixed when its parent changes size.
struct Fixed {
    bool left = false, width = false, right = false, top = true, height = true, bottom = false;
};

void setConstraints(const ObjectPtr &layer, const Fixed &fixed)
{
    layer->setValue(s("hasFixedLeft"), fixed.left);
    layer->setValue(s("hasFixedWidth"), fixed.width);
    layer->setValue(s("hasFixedRight"), fixed.right);
    layer->setValue(s("hasFixedTop"), fixed.top);
    layer->setValue(s("hasFixedHeight"), fixed.height);
    layer->setValue(s("hasFixedBottom"), fixed.bottom);
}

ObjectPtr square(double x, double y, double size, const Fixed &fixed)
{
    BezierPath path;
    path.moveTo({0, 0});
    path.lineTo({size, 0});
    path.lineTo({size, size});
    path.lineTo({0, size});
    path.close();
    const ObjectPtr fill = makeObject(s("MSStyleFill"), {{s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), makeColor(0, 0, 0, 1)}});
    const ObjectPtr layer = makeObject(s("MSShapeGroup"), {{s("isVisible"), true},
                                                          {s("frame"), msRect(x, y, size, size)},
                                                          {s("bezierPath"), path},
                                                          {s("style"), makeObject(s("MSStyle"), {{s("fills"), List{fill}}})}});
    setConstraints(layer, fixed);
    return layer;
}

ObjectPtr textLayer(const QString &text, const QRectF &frame, const Fixed &fixed)
{
    auto attributes = std::make_shared<Dictionary>(Dictionary{{key(s("NSFont")), makeFont(s("Helvetica"), 20)},
                                                              {key(s("NSColor")), makePlatformColor(0, 0, 0)}});
    AttributedString styled{text, {TextRun{0, text.size(), attributes}}};
    const ObjectPtr layer = makeObject(s("MSTextLayer"), {{s("isVisible"), true},
                                                         {s("frame"), msRect(frame.x(), frame.y(), frame.width(), frame.height())},
                                                         {s("textBehaviour"), 1},
                                                         {s("attributedStringValue"), std::move(styled)}});
    setConstraints(layer, fixed);
    return layer;
}

// A 100 x 40 master holding the layers, and an instance of it with the given size.
struct Symbol {
    ObjectPtr master;
    SymbolResolver resolver;

    explicit Symbol(std::vector<ObjectPtr> layers)
        : master(makeObject(s("MSSymbolMaster"), {{s("isVisible"), true}, {s("symbolID"), s("M")}, {s("frame"), msRect(0, 0, 100, 40)}}))
    {
        setLayers(master, std::move(layers));
        resolver = [m = master](const QString &id) { return id == s("M") ? m : nullptr; };
    }

    QImage render(double width) const
    {
        const ObjectPtr instance = makeObject(s("MSSymbolInstance"), {{s("isVisible"), true},
                                                                     {s("symbolID"), s("M")},
                                                                     {s("frame"), msRect(0, 0, width, 40)}});
        return Renderer(resolver).render(instance, Rect{0, 0, width, 40}, 1);
    }
};

bool inked(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y).alpha() > 200;
}

QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 100)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace

TEST(HostInstanceLayout, ChildrenOfAWiderInstanceFollowTheirConstraints)
{
    // A 20-point square at x 10..30 of the 100-point master; the instance is 300 points wide.
    struct Case {
        const char *name;
        Fixed fixed;
        bool inGroup; // inside a group pinned to both sides of the master
        double left, right; // where the square lands in the instance
    };
    const Case cases[] = {
        {"pinned left, fixed width", {.left = true, .width = true}, false, 10, 30},
        {"pinned right, fixed width", {.width = true, .right = true}, false, 210, 230},
        {"pinned to both sides", {.left = true, .right = true}, false, 10, 230},
        {"nothing fixed scales with the instance", {}, false, 30, 90},
        // The free margins (10 and 70) share the 200 points the instance gains.
        {"fixed width floats", {.width = true}, false, 35, 55},
        {"pinned right in a group that widens", {.width = true, .right = true}, true, 210, 230},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectPtr child = square(10, 10, 20, c.fixed);
        if (c.inGroup) {
            const ObjectPtr group = makeObject(s("MSLayerGroup"), {{s("isVisible"), true}, {s("frame"), msRect(0, 0, 100, 40)}});
            setConstraints(group, {.left = true, .right = true, .top = true, .bottom = true});
            setLayers(group, {child});
            child = group;
        }
        const QImage image = Symbol({child}).render(300);
        ASSERT_EQ(image.size(), QSize(300, 40));
        const int left = static_cast<int>(c.left), right = static_cast<int>(c.right);
        EXPECT_TRUE(inked(image, left + 2, 20));
        EXPECT_TRUE(inked(image, right - 3, 20));
        EXPECT_FALSE(inked(image, left - 3, 20));
        EXPECT_FALSE(inked(image, right + 2, 20));
        // The height is fixed: the square keeps its rows.
        EXPECT_TRUE(inked(image, left + 2, 11));
        EXPECT_FALSE(inked(image, left + 2, 32));
    }
}

TEST(HostInstanceLayout, PinnedTextKeepsItsShapeInAWiderInstance)
{
    // Stretching the master would draw the text three times as wide; the host sets it afresh.
    const Symbol symbol({textLayer(s("Home"), QRectF(10, 5, 80, 30), {.left = true, .width = true})});
    const QRect atMasterSize = inkBounds(symbol.render(100));
    ASSERT_FALSE(atMasterSize.isEmpty());
    const QImage wide = symbol.render(300);
    EXPECT_EQ(inkBounds(wide), atMasterSize);
    // And a text whose width follows the instance's wraps no differently, for it only gains room.
    const Symbol spanning({textLayer(s("Home"), QRectF(10, 5, 80, 30), {.left = true, .right = true})});
    EXPECT_EQ(inkBounds(spanning.render(300)), atMasterSize);
}
