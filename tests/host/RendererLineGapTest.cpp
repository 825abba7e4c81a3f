// Where the renderer puts lines of a face with a line gap: the host sets each line as ascender,
// descender and gap, the gap below the text, so the first baseline lies one ascender below the
// top of the text.
#include <gtest/gtest.h>

#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>

using namespace host;
using host::test::inkBounds;
using host::test::msRect;
using host::test::s;

namespace {

ObjectPtr twoLines(const QString &face, double size)
{
    const QString text = s("H\nH");
    auto attributes = std::make_shared<Dictionary>(Dictionary{{key(s("NSFont")), makeFont(face, size)},
                                                              {key(s("NSColor")), makePlatformColor(0, 0, 0)}});
    return makeObject(s("MSTextLayer"), {{s("objectID"), s("T1")},
                                         {s("isVisible"), true},
                                         {s("frame"), msRect(0, 0, 200, 120)},
                                         {s("textBehaviour"), 1},
                                         {s("attributedStringValue"), AttributedString{text, {TextRun{0, text.size(), attributes}}}}});
}

} // namespace

TEST(HostRendererLineGap, TheFirstBaselineLiesAnAscenderBelowTheTop)
{
    // Liberation Sans, and Arial, for which it is made to measure: 2048 units to the em, ascender
    // 1854, descender 434, line gap 67. At 50 points the first baseline lies 45.26 points down
    // (on pixel 45), and the second one line of 50 * 2355 / 2048 = 57.50 points further (102.76,
    // on pixel 103). The gap above the text would put them on pixels 47 and 104.
    for (const char *face : {"LiberationSans", "ArialMT"}) {
        SCOPED_TRACE(face);
        const ObjectPtr layer = twoLines(s(face), 50);
        const Renderer renderer;
        const Rect area = renderer.coveredRect(layer);
        const QImage image = renderer.render(layer, area, 1);
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(area.y, 0);
        // A capital H stands on its baseline; the lines' glyphs lie above and below pixel 57.
        const QRect first = inkBounds(image.copy(0, 0, image.width(), 57));
        const QRect second = inkBounds(image.copy(0, 57, image.width(), image.height() - 57)).translated(0, 57);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        EXPECT_EQ(first.bottom() + 1, 45);
        EXPECT_EQ(second.bottom() + 1, 103);
    }
}
