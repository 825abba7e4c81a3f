// Draws the layers of the real host documents in tests/fixtures/sketch/: every shape group,
// bitmap, text, symbol instance and page, through the export requests as the export asks for them.
#include <gtest/gtest.h>

#include "host/DocumentLoader.h"
#include "host/ExportRequest.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QImage>

#include <cmath>

using namespace host;
using host::test::inkCount;

namespace {

// Wraps a UTF-8 literal as a QString for key lookups and class-name comparisons.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Walks from the layer up through every parent. The layer counts as hidden when it or any ancestor
// stores isVisible as a number that reads false. A missing or non-numeric value counts as visible,
// so one hidden group hides everything beneath it.
bool isVisibleChain(const ObjectPtr &layer)
{
    for (ObjectPtr p = layer; p; p = p->parent()) {
        const Value visible = p->valueForKey(s("isVisible"));
        if (visible.isNumber() && !visible.toBool())
            return false;
    }
    return true;
}

// Depth-first and pre-order: each child is appended before its own children. The starting layer
// itself is never added.
void collect(const ObjectPtr &layer, std::vector<ObjectPtr> &out)
{
    for (const ObjectPtr &child : layersOf(layer)) {
        out.push_back(child);
        collect(child, out);
    }
}

// A layer without a style yields an empty list and so false. A fill counts only when it is enabled
// and is not a colour fill (fillType 0) whose alpha is exactly 0.
bool hasEnabledFill(const ObjectPtr &layer)
{
    const ObjectPtr style = layer->valueForKey(s("style")).toObject();
    for (const Value &fill : style ? style->valueForKey(s("fills")).toList() : List()) {
        const ObjectPtr f = fill.toObject();
        // A colour fill of alpha 0 (real documents use them for hit areas) leaves no ink.
        const bool invisible = f && f->valueForKey(s("fillType")).toInt() == 0
            && valueForKey(f->valueForKey(s("color")), s("alpha")).toDouble() == 0;
        if (f && f->valueForKey(s("isEnabled")).toBool() && !invisible)
            return true;
    }
    return false;
}

} // namespace

TEST(HostRendererFixtures, EveryDocumentsLayersAndPagesDraw)
{
    // Sorting by name keeps the order of fixtures, and so of traced failures, the same from run to
    // run.
    const QStringList files = QDir(zk::test::fixturePath(s("sketch"))).entryList({s("*.sketch")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    const ObjectPtr requestClass = classNamed(s("MSExportRequest"));
    ASSERT_TRUE(requestClass);
    // Only these fixtures also leave a page preview in the artefacts directory.
    const QStringList keep{s("ref59-shapes.sketch"), s("ref59-symbol-overrides.sketch"), s("text-colored-substrings.sketch"),
                           s("rotated-layers.sketch")};
    int drawnLayers = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const DocumentLoadResult loaded = loadDocument(zk::test::fixturePath(s("sketch/") + file));
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        const ObjectPtr data = loaded.document->valueForKey(s("documentData")).toObject();
        const Renderer renderer(symbolResolverFor(data));

        for (const Value &pageValue : data->valueForKey(s("pages")).toList()) {
            const ObjectPtr page = pageValue.toObject();
            std::vector<ObjectPtr> layers;
            collect(page, layers);
            for (const ObjectPtr &layer : layers) {
                const QString cls = layer->className();
                const bool drawnKind = cls == s("MSShapeGroup") || cls == s("MSBitmapLayer") || cls == s("MSTextLayer")
                    || cls == s("MSSymbolInstance");
                if (!drawnKind || !isVisibleChain(layer))
                    continue;
                const Value requests = requestClass->send(s("exportRequestsFromExportableLayer:"), {layer});
                ASSERT_FALSE(requests.toList().empty());
                // Only the last export request of the layer is drawn. Its rect sets the area and
                // the expected image size below.
                const ObjectPtr request = requests.toList().back().toObject();
                // Shape groups are drawn at three times their size to exercise scaling; every
                // other kind is drawn at 1.
                const double scale = cls == s("MSShapeGroup") ? 3.0 : 1.0;
                request->send(s("setScale:"), {scale});
                const Rect rect = request->valueForKey(s("rect")).toRect();
                QString error;
                const QImage image = renderer.render(layer, rect, scale, &error);
                // Real documents hold a few layers wider than the renderer's ceiling (a 384,324-point
                // rule); those are refused with a reason, never drawn wrong.
                if (image.isNull() && std::max(rect.width, rect.height) * scale > 16384 && error.contains(s("too large")))
                    continue;
                ASSERT_FALSE(image.isNull()) << layer->valueForKey(s("name")).toString().toStdString() << ": "
                                             << error.toStdString();
                // For example, a width of 10.2 at scale 3 gives ceil(30.6) = 31 pixels. The 1e-6
                // keeps a product a hair above a whole number from gaining a pixel, and a zero
                // width still yields 1.
                EXPECT_EQ(image.width(), std::max(1, int(std::ceil(rect.width * scale - 1e-6))));
                EXPECT_EQ(image.height(), std::max(1, int(std::ceil(rect.height * scale - 1e-6))));
                // Symbol instances are never required to ink. Shape groups must ink only with a
                // visible fill and a rect of at least 1 x 1.
                const bool expectsInk = cls == s("MSBitmapLayer") || cls == s("MSTextLayer")
                    || (cls == s("MSShapeGroup") && hasEnabledFill(layer) && rect.width >= 1 && rect.height >= 1);
                if (expectsInk) {
                    EXPECT_GT(inkCount(image, 0), 0) << cls.toStdString() << " "
                                                  << layer->valueForKey(s("name")).toString().toStdString();
                }
                ++drawnLayers;
            }

            // The page as a whole, fitted into 400 x 400 as a preview.
            const Rect area = renderer.coveredRect(page);
            const double longest = std::max(area.width, area.height);
            // A 1000 x 600 area gets scale 0.4 and so a 400 x 240 preview; areas no larger than
            // 400 stay at scale 1.
            const double scale = longest > 400 ? 400 / longest : 1.0;
            const QImage preview = renderer.render(page, area, scale);
            ASSERT_FALSE(preview.isNull());
            // A page without layers, or with an empty area, may give a blank preview, so ink is
            // demanded only otherwise.
            if (!layers.empty() && longest > 0) {
                EXPECT_GT(inkCount(preview, 0), 0) << "page " << page->valueForKey(s("name")).toString().toStdString();
            }
            if (keep.contains(file)) {
                QString name = file;
                // For example, rotated-layers.sketch is saved as renderer-rotated-layers-page.png.
                name.replace(s(".sketch"), s("-page.png"));
                preview.save(zk::test::artefactsDir() + s("/renderer-") + name, "PNG");
            }
        }
    }
    // Counted over all fixtures, so the test fails if nearly every layer was skipped as hidden, of
    // another kind or too large.
    EXPECT_GT(drawnLayers, 30);
}
