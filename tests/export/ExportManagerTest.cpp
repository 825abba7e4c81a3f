// Writing the package's pictures into the images buffer.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "LayerTestSupport.h"
#include "export/ZKExportManager/ZKExportManager.h"
#include "platform/Log.h"

using namespace zk;
using zk::test::s;

namespace {
// Fills an ARGB32 image with a single colour and encodes it as PNG in memory, giving image data
// the manager can decode.
QByteArray pngBytes(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Points the shared manager at a buffer of the test's own.
class BufferGuard {
public:
    // Reads the manager's current path before pointing it at the new directory; the destructor
    // puts it back.
    BufferGuard() : m_previous(ZKExportManager::sharedInstance().imagesPath())
    {
        ZKExportManager::sharedInstance().setImagesPath(m_dir.path());
    }
    // The body runs before the members are destroyed, so the manager is pointed away from the
    // directory before `m_dir` deletes it.
    ~BufferGuard() { ZKExportManager::sharedInstance().setImagesPath(m_previous); }
    // The file the manager writes for a name: the name with ".png" added, inside the buffer.
    QString file(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name + QStringLiteral(".png"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Reads the switch of the first shadow in the style of the layer's clone, which is the copy whose
// switches these tests check before and after a render.
bool shadowOn(const std::shared_ptr<ZKLayer> &layer)
{
    const host::ObjectPtr style = layer->cloneLayer()->valueForKey(s("style")).toObject();
    return style->valueForKey(s("shadows")).toList().front().toObject()->valueForKey(s("isEnabled")).toBool();
}
} // namespace

// A preview shrinks only when both sides are over the limit, by the smaller of the two ratios;
// 1000 x 800 gives min(400/1000, 400/800) = 0.4, 401 x 100000 gives 0.004, while 1000 x 300 and
// 400 x 400 (not over) give no scale.
TEST(ExportManager, PreviewsShrinkOnlyWhenBothSidesExceedTheSize)
{
    struct Case {
        double w, h;
        std::optional<double> scale;
    };
    const Case cases[] = {{1000, 300, std::nullopt}, {1000, 800, 0.4}, {800, 1000, 0.4},
                          {500, 500, 0.8},           {400, 400, std::nullopt}, {401, 100000, 0.004}};
    for (const Case &c : cases)
        EXPECT_EQ(ZKExportManager::previewScale(c.w, c.h, 400, 400), c.scale) << c.w << " x " << c.h;
}

// The preview's picture itself is drawn at the reduced scale, not only worked out.
TEST(ExportManager, PreviewsAreDrawnAtTheirReducedScale)
{
    BufferGuard buffer;
    ZKGlobalDocumentData global;
    test::Export run(global);
    struct Case {
        const char *name;
        host::Rect frame;
        QSize picture;
    };
    // The shapes sit at different heights so they do not overlap; Wide 1000 x 800 at 0.4 gives 400
    // x 320, Tall gives 320 x 400, Square 500 at 0.8 gives 400, and Long keeps its size.
    const Case cases[] = {{"Wide", {0, 0, 1000, 800}, {400, 320}},
                          {"Tall", {0, 1000, 800, 1000}, {320, 400}},
                          {"Square", {0, 2000, 500, 500}, {400, 400}},
                          {"Long", {0, 3000, 1000, 300}, {1000, 300}}}; // over on one side only: as it is
    std::vector<host::ObjectPtr> shapes;
    for (const Case &c : cases)
        shapes.push_back(test::makeShapeGroup(s(c.name), c.frame));
    run.run(test::makePage(s("Page"), shapes));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = test::recordNamed(run.data(), s(c.name));
        // Every shape here must have become a preview record, or the call below does not apply to
        // it.
        ASSERT_TRUE(record && record->isPreview());
        ASSERT_TRUE(ZKExportManager::sharedInstance().exportPreviewLayerWithMaxSizeFrame(*record, s(c.name), QSizeF(400, 400)));
        const QImage picture(buffer.file(s(c.name)));
        EXPECT_EQ(picture.size(), c.picture);
        // The centre pixel shows the shape's paint reached the scaled picture, not just an empty
        // image of the right size.
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::red));
    }
}

TEST(ExportManager, ImageDataBecomesAPngOrNothingAtAll)
{
    BufferGuard buffer;
    platform::ScopedLogCapture capture;
    ZKExportManager &manager = ZKExportManager::sharedInstance();
    // A name of the form the export gives overridden bitmaps is accepted, and the PNG written
    // keeps the source's size and colour.
    ASSERT_TRUE(manager.exportBitMapWithData(pngBytes(3, 2, Qt::red), s("MSBitmapOverrided-ABC")));
    QImage written(buffer.file(s("MSBitmapOverrided-ABC")));
    EXPECT_EQ(written.size(), QSize(3, 2));
    EXPECT_EQ(written.pixelColor(1, 1), QColor(Qt::red));

    // Undecodable bytes leave what was there, and say so.
    EXPECT_FALSE(manager.exportBitMapWithData(QByteArray("not an image"), s("MSBitmapOverrided-ABC")));
    EXPECT_EQ(QImage(buffer.file(s("MSBitmapOverrided-ABC"))).size(), QSize(3, 2));
    // Empty data also fails and creates no file.
    EXPECT_FALSE(manager.exportBitMapWithData(QByteArray(), s("empty")));
    EXPECT_FALSE(QFile::exists(buffer.file(s("empty"))));
    // Each of the two failures logged one error line about the image.
    EXPECT_EQ(capture.count(s("[ERROR] :: image")), 2);

    // A buffer that cannot be written to.
    ZKExportManager::sharedInstance().setImagesPath(buffer.path() + s("/missing"));
    EXPECT_FALSE(manager.exportBitMapWithData(pngBytes(1, 1, Qt::blue), s("x")));
    EXPECT_EQ(QDir(buffer.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Names with a path separator, a parent step, nothing at all, a space or a line break are refused;
// the last call shows that a well-formed preview name still succeeds.
TEST(ExportManager, NamesThatAreNotTheExportsOwnNeverLeaveTheBuffer)
{
    BufferGuard buffer;
    platform::ScopedLogCapture capture;
    for (const char *name : {"../escape", "a/b", "", "..", "name with space", "x\ny"}) {
        EXPECT_FALSE(ZKExportManager::sharedInstance().exportBitMapWithData(pngBytes(1, 1, Qt::red), s(name))) << name;
    }
    // Nothing was created in the buffer, and nothing escaped to its parent folder.
    EXPECT_TRUE(QDir(buffer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(buffer.path() + s("/../escape.png")));
    EXPECT_TRUE(ZKExportManager::sharedInstance().exportBitMapWithData(pngBytes(1, 1, Qt::red),
                                                                       s("MSShapeGroup-0A1B_preview")));
}

// Card and group both carry an outer shadow of radius 8; the card's picture must show neither
// shadow, and both shadows must be switched on again afterwards.
TEST(ExportManager, LayersRenderWithoutOuterShadowsWhichComeBackAfterwards)
{
    BufferGuard buffer;
    ZKGlobalDocumentData global;
    test::Export run(global);
    const auto shadowed = [](double red) {
        test::StyleParts parts;
        parts.fills = {test::styleFill(true, 0, host::makeColor(red, 0, 0))};
        parts.shadows = {test::styleShadow(true, 8, host::makeColor(0, 0, 0, 0.5))};
        return test::hostStyle(parts);
    };
    host::ObjectPtr shape = test::makeShapeGroup(s("Card"), {10, 10, 40, 20});
    shape->setValue(s("style"), shadowed(1));
    host::ObjectPtr group = test::makeGroup("MSLayerGroup", s("Group"), {0, 0, 100, 100}, {shape});
    group->setValue(s("style"), shadowed(0));
    run.run(test::makePage(s("Page"), {group}));
    const auto card = test::recordNamed(run.data(), s("Card"));
    const auto parent = test::recordNamed(run.data(), s("Group"));
    ASSERT_TRUE(card && parent);
    // Both shadows must be on before the render, or the checks that they come back on would prove
    // nothing.
    ASSERT_TRUE(shadowOn(card) && shadowOn(parent));

    ASSERT_TRUE(ZKExportManager::sharedInstance().exportLayer(*card, s("card"), 2.0));
    // 40 x 20 at scale 2 is exactly 80 x 40, so no room was made for a shadow.
    EXPECT_EQ(QImage(buffer.file(s("card"))).size(), QSize(80, 40)); // the shape alone, at scale 2
    EXPECT_TRUE(shadowOn(card));
    EXPECT_TRUE(shadowOn(parent));

    // The shadows come back on when the picture cannot be written too.
    ZKExportManager::sharedInstance().setImagesPath(buffer.path() + s("/missing"));
    // The failure path also switches the shadows back on.
    EXPECT_FALSE(ZKExportManager::sharedInstance().exportLayer(*card, s("card2"), 2.0));
    EXPECT_TRUE(shadowOn(card));
    EXPECT_TRUE(shadowOn(parent));
}

TEST(ExportManager, ShadowImagesDrawOnlyTheOuterShadowsAndSwitchEverythingBackOn)
{
    BufferGuard buffer;
    platform::ScopedLogCapture capture;
    ZKGlobalDocumentData global;
    test::Export run(global);
    test::StyleParts parts;
    parts.fills = {test::styleFill(true, 0, host::makeColor(1, 0, 0))};
    parts.borders = {test::styleBorder(true, 2, host::makeColor(0, 0, 1))};
    parts.shadows = {test::styleShadow(true, 8, host::makeColor(0, 0, 0, 0.5))};
    parts.innerShadows = {test::styleShadow(true, 3, host::makeColor(0, 1, 0), "MSStyleInnerShadow")};
    host::ObjectPtr shape = test::makeShapeGroup(s("Card"), {10, 10, 40, 20});
    shape->setValue(s("style"), test::hostStyle(parts));
    host::ObjectPtr plain = test::makeShapeGroup(s("Plain"), {60, 10, 20, 20});
    run.run(test::makePage(s("Page"), {shape, plain}));
    const auto card = test::recordNamed(run.data(), s("Card"));
    const auto plainRecord = test::recordNamed(run.data(), s("Plain"));
    ASSERT_TRUE(card && plainRecord);
    // Reads the first switch of each part in a fixed order: fills, borders, outer shadows, inner
    // shadows.
    const auto switches = [&card] {
        const host::ObjectPtr style = card->cloneLayer()->valueForKey(s("style")).toObject();
        std::vector<bool> on;
        for (const char *key : {"fills", "borders", "shadows", "innerShadows"})
            on.push_back(style->valueForKey(s(key)).toList().front().toObject()->valueForKey(s("isEnabled")).toBool());
        return on;
    };
    const std::vector<bool> allOn{true, true, true, true};
    ASSERT_EQ(switches(), allOn);

    ZKExportManager &manager = ZKExportManager::sharedInstance();
    // One call writes two files: the layer's picture and its shadow's picture.
    ASSERT_TRUE(manager.exportLayerAndShadows(*card, s("card"), s("card_shadow"), 1.0));
    const QImage layerImage(buffer.file(s("card")));
    const QImage shadowImage(buffer.file(s("card_shadow")));
    ASSERT_FALSE(layerImage.isNull());
    ASSERT_FALSE(shadowImage.isNull());
    EXPECT_EQ(layerImage.pixelColor(layerImage.width() / 2, layerImage.height() / 2), QColor(Qt::red));
    // The shadow image reaches as far as the shadow does, and none of the shape's own paint is in it.
    EXPECT_GT(shadowImage.width(), layerImage.width());
    EXPECT_GT(shadowImage.height(), layerImage.height());
    // The outer shadow is black, so any visible pixel with a colour channel above zero would be
    // the red fill, the blue border or the green inner shadow drawn into the shadow picture.
    for (int y = 0; y < shadowImage.height(); ++y) {
        for (int x = 0; x < shadowImage.width(); ++x) {
            const QColor c = shadowImage.pixelColor(x, y);
            ASSERT_FALSE(c.alpha() > 0 && (c.red() > 0 || c.green() > 0 || c.blue() > 0)) << x << "," << y;
        }
    }
    EXPECT_EQ(switches(), allOn);

    // A failed render switches everything back on too; a layer without shadows has nothing to draw.
    manager.setImagesPath(buffer.path() + s("/missing"));
    // A shadow render that fails because the buffer is missing still switches every part back on.
    EXPECT_FALSE(manager.exportShadow(*card, s("card_shadow2"), 1.0));
    EXPECT_EQ(switches(), allOn);
    manager.setImagesPath(buffer.path());
    // Errors logged so far, so the next call can be shown to add none.
    const int errorsBefore = capture.count(s("[ERROR]"));
    // A layer with no shadows gives false without writing a file and without logging an error.
    EXPECT_FALSE(manager.exportShadow(*plainRecord, s("plain_shadow"), 1.0));
    EXPECT_FALSE(QFile::exists(buffer.file(s("plain_shadow"))));
    EXPECT_EQ(capture.count(s("[ERROR]")), errorsBefore);
}
