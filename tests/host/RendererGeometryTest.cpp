// How the renderer's outlines, transforms, bitmaps and symbol overrides follow the host's picture:
// paths that enclose nothing, boolean operations on nested shape groups, rotated layers under a
// mask, reduced bitmaps and colour and style overrides of instances. Each fixture is small and the
// pixels it must and must not ink are worked out by hand.
#include <gtest/gtest.h>

#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>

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
