// Symbol masters and instances: linking an instance to its master, its own image name, and the
// rewriting of its overrides (texts, swapped nested symbols, nested instances, images) into the
// run's own IDs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>

#include "LayerTestSupport.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "platform/Log.h"

using namespace zk;
using namespace zk::test;

namespace {

QByteArray pictureBytes(QRgb colour, const char *format = "PNG")
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An image override as the host gives it: a value answering "image".
host::ObjectPtr imageOverride(const QByteArray &bytes)
{
    return host::makeObject(s("ZKTestImageOverride"), {{s("image"), host::makeImageData(bytes)}});
}

// Sets a fixed objectID so the override dictionaries can use keys such as "T-ID". It returns the
// same layer so the call can sit inside a list.
host::ObjectPtr withID(host::ObjectPtr layer, const char *objectID)
{
    layer->setValue(s("objectID"), s(objectID));
    return layer;
}

// A document with a master "M" holding a text, a bitmap, a shape and a nested instance of "N", the
// master "N" holding a text, and a master "Alt".
struct SymbolDocument {
    host::ObjectPtr page;
    // Builds three masters and then adds the given instances after them on one page, so every test
    // instance can point at "SYM-M".
    explicit SymbolDocument(std::vector<host::ObjectPtr> instances)
    {
        std::vector<host::ObjectPtr> layers{
            makeMaster(s("M"), s("SYM-M"), {withID(makeText(s("T"), s("text"), {0, 0, 10, 10}), "T-ID"),
                                             withID(makeBitmap(s("B"), {0, 0, 10, 10}, host::makeImageData(pictureBytes(qRgb(1, 2, 3)))), "B-ID"),
                                             withID(makeShapeGroup(s("S"), {0, 0, 10, 10}), "S-ID"),
                                             withID(makeInstance(s("N"), s("SYM-N")), "N-ID")}),
            makeMaster(s("MN"), s("SYM-N"), {withID(makeText(s("NT"), s("nested"), {0, 0, 10, 10}), "NT-ID")}),
            makeMaster(s("Alt"), s("SYM-ALT"), {}),
        };
        layers.insert(layers.end(), instances.begin(), instances.end());
        page = makePage(s("Page"), layers);
    }
};

// Returns the ID the run gave the layer with this name. Rewritten override keys are compared
// against it, never against the host objectIDs.
QString idOf(ZKDocumentData &data, const char *name)
{
    return recordNamed(data, s(name))->ID();
}

} // namespace

TEST(SymbolInstance, RewritesOverridesIntoTheRunsIDs)
{
    // Six entries go in and four should come out. "NO-SUCH-LAYER" matches no layer in M.
    // "T-ID-AS-INSTANCE" carries a nested dictionary under a key that names no nested instance.
    const host::Dictionary direct{
        {s("T-ID"), s("new text")},
        {s("B-ID"), imageOverride(pictureBytes(qRgb(255, 0, 0)))},
        {s("S-ID"), imageOverride(pictureBytes(qRgb(0, 255, 0), "BMP"))},
        {s("N-ID"), host::Dictionary{{s("symbolID"), s("SYM-ALT")}, {s("NT-ID"), s("nested text")}}},
        {s("NO-SUCH-LAYER"), s("dropped")},
        {s("T-ID-AS-INSTANCE"), host::Dictionary{{s("x"), s("y")}}},
    };
    // The host's older form keeps the same overrides under the number 0.
    const host::Value forms[] = {direct, host::Dictionary{{qint64(0), direct}}};
    // Each form gets a fresh global state, run and log capture, so the single "LINKED" line and
    // the empty error list are counted per form.
    for (const host::Value &form : forms) {
        ZKGlobalDocumentData global;
        Export run(global);
        platform::ScopedLogCapture log;
        run.run(SymbolDocument({makeInstance(s("I"), s("SYM-M"), form)}).page);
        // The cast yields null if the record named "I" is not a ZKSymbolInstance; ASSERT_TRUE then
        // stops this test.
        const auto instance = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("I")));
        ASSERT_TRUE(instance);

        const QJsonObject overrides = instance->dictionary().value(QStringLiteral("overrides")).toObject();
        EXPECT_EQ(overrides.size(), 4);
        EXPECT_EQ(overrides.value(idOf(run.data(), "T")).toString(), s("new text"));
        // The nested dictionary is rewritten at its own level. Its "symbolID" SYM-ALT becomes
        // Alt's record ID, and NT-ID becomes NT's record ID.
        const QJsonObject nested = overrides.value(idOf(run.data(), "N")).toObject();
        EXPECT_EQ(jsonString(nested), jsonString(QJsonObject{{s("symbolID"), idOf(run.data(), "Alt")},
                                                              {idOf(run.data(), "NT"), s("nested text")}}));
        // A fixed prefix followed by a UUID written in upper-case hex in 8-4-4-4-12 groups.
        const QRegularExpression imageName(s("^MSBitmapOverrided-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString bitmapName = overrides.value(idOf(run.data(), "B")).toString();
        const QString shapeName = overrides.value(idOf(run.data(), "S")).toString();
        EXPECT_TRUE(imageName.match(bitmapName).hasMatch()) << bitmapName.toStdString();
        EXPECT_TRUE(imageName.match(shapeName).hasMatch()) << shapeName.toStdString();
        // The two image overrides must get distinct names, even within one instance.
        EXPECT_NE(bitmapName, shapeName);

        // The override images are kept as PNG, whatever their encoding was.
        const auto images = instance->overrideImagesStorage();
        // Only B and S carry images, so exactly two are stored, in the order checked on the next
        // two lines.
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0].first, bitmapName);
        EXPECT_EQ(images[1].first, shapeName);
        for (const auto &[name, data] : images) {
            EXPECT_TRUE(data.startsWith("\x89PNG\r\n\x1a\n")) << name.toStdString();
            EXPECT_FALSE(QImage::fromData(data).isNull());
        }
        // The shape's override was given as BMP. Its green pixel must survive the re-encoding to
        // PNG.
        EXPECT_EQ(QImage::fromData(images[1].second).pixel(0, 0), qRgb(0, 255, 0));

        // Master and image name.
        EXPECT_EQ(instance->dictionary().value(QStringLiteral("masterID")).toString(), idOf(run.data(), "M"));
        // "symbolID" keeps the host's symbol ID, while "masterID" holds the run's ID of master M.
        EXPECT_EQ(instance->dictionary().value(QStringLiteral("symbolID")).toString(), s("SYM-M"));
        EXPECT_EQ(log.count(QStringLiteral("[LINKED]  %1 :: SYM-M >> %2").arg(instance->ID(), idOf(run.data(), "M"))), 1);
        // gtest evaluates the streamed message only when the check fails, so front() is reached
        // only when the error list is non-empty.
        EXPECT_TRUE(run.errors().empty()) << run.errors().front().nameSelector.toStdString() << " "
                                          << run.errors().front().nameClass.toStdString();
    }
}

TEST(SymbolInstance, SwappedSymbolsAndUnreadableValues)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // A top-level override map for "I": only the N entry should survive the rewrite.
    const host::Dictionary overrides{
        {s("N-ID"), host::Dictionary{{s("symbolID"), s("")}, {s("NT-ID"), s("kept")}}},
        {s("B-ID"), qint64(7)},                                   // answers no "image": a parse error
        {s("S-ID"), imageOverride(QByteArray("not a picture"))}, // no picture: dropped, and a parse error
    };
    // Here "symbolID" sits at the instance's top level, so the empty value applies to the whole
    // instance's override level.
    const host::Dictionary nestedImages{
        {s("symbolID"), s("")},
        {s("B-ID"), imageOverride(pictureBytes(qRgb(9, 9, 9)))},
    };
    // Same shape as nestedImages, but the symbol ID names no master in the document.
    const host::Dictionary unknownSymbol{
        {s("symbolID"), s("NOT-A-SYMBOL")},
        {s("B-ID"), imageOverride(pictureBytes(qRgb(9, 9, 9)))},
    };
    run.run(SymbolDocument({makeInstance(s("I"), s("SYM-M"), overrides), makeInstance(s("Empty"), s("SYM-M"), nestedImages),
                            makeInstance(s("Unknown"), s("SYM-M"), unknownSymbol)})
                .page);

    const auto instance = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("I")));
    // B and S are gone from the result; the nested N level is the only key left.
    const QJsonObject rewritten = instance->dictionary().value(QStringLiteral("overrides")).toObject();
    // A nested symbol swapped to no symbol: "symbolID" null; its texts stay.
    EXPECT_EQ(jsonString(rewritten),
              jsonString(QJsonObject{{idOf(run.data(), "N"), QJsonObject{{s("symbolID"), QJsonValue()}, {idOf(run.data(), "NT"), s("kept")}}}}));
    // The integer 7 has no "image" to read, so an error is kept with selector "image" and class
    // "NSNumber".
    EXPECT_TRUE(run.source().hasError("image", "NSNumber"));
    EXPECT_TRUE(run.source().hasError("image", "ZKTestImageOverride"));
    // Neither the integer nor the unreadable bytes leave a stored image.
    EXPECT_TRUE(instance->overrideImagesStorage().empty());

    // At a level swapped to no symbol, images are dropped; an unknown symbol still shows them.
    const auto empty = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("Empty")));
    // The empty "symbolID" becomes JSON null, and the B image entry is dropped entirely.
    EXPECT_EQ(jsonString(empty->dictionary().value(QStringLiteral("overrides")).toObject()),
              jsonString(QJsonObject{{s("symbolID"), QJsonValue()}}));
    EXPECT_TRUE(empty->overrideImagesStorage().empty());
    const auto unknown = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("Unknown")));
    // An unknown symbol ID also becomes null, unlike an empty one, but the image is still stored.
    EXPECT_EQ(unknown->overrideImagesStorage().size(), 1u);
    EXPECT_TRUE(unknown->dictionary().value(QStringLiteral("overrides")).toObject().value(s("symbolID")).isNull());
}

TEST(SymbolInstance, InstancesWithoutMasterOrOverridesOrDataSource)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // One dictionary, and so one image override, is handed to two instances.
    const host::Dictionary sameImage{{s("B-ID"), imageOverride(pictureBytes(qRgb(1, 1, 1)))}};
    run.run(SymbolDocument({makeInstance(s("Plain"), s("SYM-M")), makeInstance(s("Orphan"), s("NO-MASTER"), host::Dictionary{{s("x"), s("y")}}),
                            makeInstance(s("Img1"), s("SYM-M"), sameImage), makeInstance(s("Img2"), s("SYM-M"), sameImage)})
                .page);

    const QJsonObject plain = recordNamed(run.data(), s("Plain"))->dictionary();
    // With no overrides given, "overrides" is absent or null, not an empty object.
    EXPECT_TRUE(plain.value(QStringLiteral("overrides")).isNull());
    const auto orphan = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("Orphan")));
    // "NO-MASTER" matches no master, so the instance links to none and writes no "masterID". It
    // still gets an image ID. Its one override key matches no layer, leaving an empty object.
    EXPECT_FALSE(orphan->symbolMaster());
    EXPECT_TRUE(orphan->dictionary().value(QStringLiteral("masterID")).isNull());
    EXPECT_TRUE(orphan->imageId().has_value());
    EXPECT_EQ(jsonString(orphan->dictionary().value(QStringLiteral("overrides")).toObject()), jsonString(QJsonObject{}));

    // The same image override in two instances: two names, two images.
    const auto img1 = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("Img1")));
    const auto img2 = std::dynamic_pointer_cast<ZKSymbolInstance>(recordNamed(run.data(), s("Img2")));
    ASSERT_EQ(img1->overrideImagesStorage().size(), 1u);
    ASSERT_EQ(img2->overrideImagesStorage().size(), 1u);
    // Sharing the same override still yields a fresh image name for each instance, and a distinct
    // image ID for each.
    EXPECT_NE(img1->overrideImagesStorage()[0].first, img2->overrideImagesStorage()[0].first);
    EXPECT_NE(img1->imageId(), img2->imageId());

    // Without a data source the overrides stay as the host gave them.
    platform::ScopedLogCapture log;
    const host::ObjectPtr lone = makeInstance(s("Lone"), s("SYM-M"), host::Dictionary{{s("T-ID"), s("x")}});
    // Built outside any run: the two trailing nullptrs leave it with no parent and no data source.
    // handling() and link() are then called directly.
    const auto record = ZKLayer::create<ZKSymbolInstance>(lone, lone->copy(), nullptr, nullptr);
    record->handling();
    record->link(nullptr);
    // With no data source, the rewrite is skipped after one warning, so "T-ID" stays as the host
    // gave it.
    EXPECT_EQ(log.count(s("Warning, fail updateKeysInOverrideWith, dataSourse is nil")), 1);
    EXPECT_EQ(jsonString(record->dictionary().value(QStringLiteral("overrides")).toObject()), jsonString(QJsonObject{{s("T-ID"), s("x")}}));
}

TEST(SymbolMaster, WritesItsSymbolAndBackgroundAndCanBeForeign)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // run() returns the page record, which is later used as the parent of the foreign master.
    const auto pageRecord = run.run(SymbolDocument({}).page);
    const auto master = std::dynamic_pointer_cast<ZKSymbolMaster>(recordNamed(run.data(), s("M")));
    ASSERT_TRUE(master);
    const QJsonObject element = master->dictionary();
    EXPECT_EQ(element.value(QStringLiteral("symbolID")).toString(), s("SYM-M"));
    // The master's background style is written enabled, included in instances but not in export,
    // and with a blue component of 1.0. Its "id" matches the master's styleID().
    const QJsonObject background = element.value(QStringLiteral("style")).toObject().value(QStringLiteral("backgroundColor")).toObject();
    EXPECT_TRUE(background.value(QStringLiteral("isEnabled")).toBool());
    EXPECT_FALSE(background.value(QStringLiteral("isIncludeInExport")).toBool());
    EXPECT_TRUE(background.value(QStringLiteral("isIncludeInInstance")).toBool());
    EXPECT_EQ(background.value(QStringLiteral("color")).toObject().value(QStringLiteral("blue")).toDouble(), 1.0);
    EXPECT_EQ(background.value(QStringLiteral("id")).toString(), master->styleID());
    // The four children of M (text, bitmap, shape, nested instance) all appear as elements.
    EXPECT_EQ(element.value(QStringLiteral("elements")).toArray().size(), 4);
    EXPECT_FALSE(master->externalSymbol());

    // A foreign symbol's master hangs under the last page, in the records and in the clone.
    const host::ObjectPtr foreign = makeMaster(s("Library"), s("SYM-LIB"), {makeText(s("LT"), s("lib"), {0, 0, 5, 5})});
    const host::ObjectPtr foreignClone = foreign->copy();
    // Creates the master and its whole child tree under the page record, with the run's source as
    // data source.
    const auto made = ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(foreign, foreignClone, pageRecord, nullptr, &run.source());
    const auto foreignMaster = std::dynamic_pointer_cast<ZKSymbolMaster>(made);
    ASSERT_TRUE(foreignMaster);
    foreignMaster->setExternalSymbol(true);
    // Marking the master external makes it report itself as a preview.
    EXPECT_TRUE(foreignMaster->isPreview());
    EXPECT_EQ(run.data().getSymbolMasterWithSketchID(s("SYM-LIB")), foreignMaster);
    // The foreign master is placed first among the page's elements, and its text child is
    // registered in the run's data by sketch ID.
    EXPECT_EQ(pageRecord->elements()->front(), made);
    EXPECT_TRUE(run.data().getTextLayerWithSketchID(*recordNamed(run.data(), s("LT"))->sketchID()));
}
