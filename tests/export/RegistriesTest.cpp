// The run's registries: filing by kind and the handling order, shared image names within a run and
// across runs, bitmap de-duplication, the rendered state, and the shared text styles with the
// layers that use them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include "LayerTestSupport.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "platform/Log.h"

using namespace zk;
using namespace zk::test;

namespace {

QStringList typesOf(const std::vector<std::shared_ptr<ZKLayer>> &records)
{
    QStringList types;
    for (const auto &r : records)
        types << r->type();
    return types;
}

} // namespace

// Builds one page with one record of each kind and checks that layers() groups them by kind in a
// fixed order: bitmaps, pages, texts, groups, artboards, shape groups, masters, instances. The
// page sits second although it is the root of the tree.
TEST(Registries, FileEachKindAndHandleInKindOrder)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // Captures log lines from here on, so the registration message of each record can be counted.
    platform::ScopedLogCapture log;
    // Only build is called, so records are filed but not otherwise handled. The artboard's text
    // and the master's nested bitmap are filed as well.
    run.build(makePage(s("Page"), {
        makeShapeGroup(s("Shape"), {0, 0, 1, 1}),
        makeGroup("MSArtboardGroup", s("Board"), {0, 0, 9, 9}, {makeText(s("Text"), s("t"), {0, 0, 1, 1})}),
        makeMaster(s("Master"), s("SYM-1"), {makeBitmap(s("Bitmap"), {0, 0, 1, 1}, host::makeImageData(QByteArray("a")))}),
        makeInstance(s("Instance"), s("SYM-1")),
        makeGroup("MSLayerGroup", s("Group"), {0, 0, 9, 9}, {}),
    }));
    EXPECT_EQ(typesOf(run.data().layers()),
              (QStringList{s("MSBitmapLayer"), s("MSPage"), s("MSTextLayer"), s("MSLayerGroup"), s("MSArtboardGroup"),
                           s("MSShapeGroup"), s("MSSymbolMaster"), s("MSSymbolInstance")}));
    EXPECT_EQ(run.data().pages().size(), 1u);
    // Masters are looked up by their symbol ID string, not by their record ID.
    EXPECT_EQ(run.data().getSymbolMasterWithSketchID(s("SYM-1"))->name(), s("Master"));
    for (const auto &layer : run.data().layers()) {
        // Each listed record must count as registered and be logged exactly once as "ID :: name";
        // a record registered twice would count 2.
        EXPECT_TRUE(run.data().isRegiserLayer(*layer));
        EXPECT_EQ(log.count(QStringLiteral("[REGISTER LAYER] %1 :: %2").arg(layer->ID(), *layer->name())), 1);
    }
    // A record of another run is not filed here.
    Export other(global);
    // The second run shares the global data but files into its own document data, so its page is
    // unknown to the first run.
    other.build(makePage(s("Other"), {}));
    EXPECT_FALSE(run.data().isRegiserLayer(*other.data().pages().front()));
}

// Two masters claim the same symbol ID and a third has none. Only one can be filed under "SYM",
// but all three must still be handled and written.
TEST(Registries, MastersThatCannotBeFiledAreStillHandledAndWritten)
{
    ZKGlobalDocumentData global;
    Export run(global);
    host::ObjectPtr noID = makeMaster(s("NoID"), s("x"), {});
    // Without the symbolID key, this master cannot be filed under any symbol ID.
    noID->removeValue(s("symbolID"));
    run.run(makePage(s("Page"), {makeMaster(s("First"), s("SYM"), {}), makeMaster(s("Second"), s("SYM"), {}), noID}));

    // The later master takes the symbol ID; the others are handled after the filed records.
    EXPECT_EQ(run.data().getSymbolMasterWithSketchID(s("SYM"))->name(), s("Second"));
    QStringList handled;
    for (const auto &layer : run.data().layers())
        handled << *layer->name();
    // The page comes first, then the filed master. The unfiled masters follow in page order, First
    // before NoID.
    EXPECT_EQ(handled, (QStringList{s("Page"), s("Second"), s("First"), s("NoID")}));
    for (const char *name : {"First", "NoID"}) {
        // recordNamed still finds these records even though the registry does not count them as
        // registered.
        const auto record = recordNamed(run.data(), s(name));
        EXPECT_FALSE(run.data().isRegiserLayer(*record));
        // Unfiled masters still write a frame object, a style with fills and a non-null imageId.
        const QJsonObject element = record->dictionary();
        EXPECT_TRUE(element.value(QStringLiteral("frame")).isObject()) << name;
        EXPECT_TRUE(element.value(QStringLiteral("style")).toObject().contains(QStringLiteral("fills"))) << name;
        EXPECT_FALSE(element.value(QStringLiteral("imageId")).isNull()) << name;
    }
    // A master without a symbol ID writes null for symbolID rather than leaving it out.
    EXPECT_TRUE(recordNamed(run.data(), s("NoID"))->dictionary().value(QStringLiteral("symbolID")).isNull());
    // The missing key is recorded as an error on the source, together with the host class name.
    EXPECT_TRUE(run.source().hasError("symbolID", "MSSymbolMaster"));
}

TEST(Registries, EqualHashesShareOneNameWithinAndAcrossRuns)
{
    ZKGlobalDocumentData global;
    // The lambda builds a fresh host tree on each call, so the second run sees new objects with
    // the same content. S1 and S2 are both 30x20 at different positions, and T1 and T2 hold the
    // same string in different frames.
    const auto page = [] {
        return makePage(s("Page"), {makeShapeGroup(s("S1"), {0, 0, 30, 20}), makeShapeGroup(s("S2"), {50, 50, 30, 20}),
                                    makeText(s("T1"), s("same"), {0, 0, 10, 10}), makeText(s("T2"), s("same"), {5, 5, 10, 10})});
    };
    Export first(global);
    first.run(page());
    const auto s1 = recordNamed(first.data(), s("S1"));
    const auto s2 = recordNamed(first.data(), s("S2"));
    // A shape group's name is its hash, filed once under itself.
    EXPECT_EQ(s1->imageId(), s1->hashForComparison());
    EXPECT_EQ(s2->imageId(), s1->imageId());
    EXPECT_EQ(recordNamed(first.data(), s("T1"))->imageId(), recordNamed(first.data(), s("T2"))->imageId());
    // Rendered state is keyed by the shared name, so marking S1 also reports S2 as rendered.
    first.data().markAsExported(*s1);
    EXPECT_TRUE(first.data().exportedState(*s2));

    // A second run of the same document gets the first run's names, already rendered.
    Export second(global);
    second.run(page());
    const auto again = recordNamed(second.data(), s("S1"));
    // Each run gives its records new IDs, but the image name comes back unchanged from the global
    // data.
    EXPECT_NE(again->ID(), s1->ID());
    EXPECT_EQ(again->imageId(), s1->imageId());
    // The rendered mark made in the first run is held globally; the second run's own data has not
    // rendered the image itself.
    EXPECT_TRUE(global.exportedState(*again));
    EXPECT_FALSE(second.data().exportedState(*again));
    // The second run files nothing the first already named.
    for (const auto &[hash, name] : second.data().tImagesStorage())
        EXPECT_FALSE(first.data().nameOfImageOnLayer(*again, hash).has_value() && hash == s1->hashForComparison());
}

TEST(Registries, AnInstanceNeverSharesItsName)
{
    ZKGlobalDocumentData global;
    Export run(global);
    run.run(makePage(s("Page"), {makeMaster(s("M"), s("SYM"), {}), makeInstance(s("I1"), s("SYM")), makeInstance(s("I2"), s("SYM")),
                                 makeInstance(s("Lost"), s("NONE"))}));
    const auto i1 = recordNamed(run.data(), s("I1"));
    const auto i2 = recordNamed(run.data(), s("I2"));
    const auto lost = recordNamed(run.data(), s("Lost"));
    // ASSERT stops the test before the dereferences below if any instance, including Lost with no
    // master, lacks a name.
    ASSERT_TRUE(i1->imageId() && i2->imageId() && lost->imageId());
    EXPECT_NE(*i1->imageId(), *i2->imageId());
    // Two calls on the same instance give different hashes, so no two instances can ever compare
    // equal.
    EXPECT_NE(i1->hashForComparison(), i1->hashForComparison());
    // With a master the name is the hash filed under itself; without one it stays the handling name.
    const auto names = run.data().tImagesStorage();
    // With a master, the name appears both as a key and as its value in the image table.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const auto &e) { return e.first == *i1->imageId() && e.second == *i1->imageId(); }));
    // Lost's name is not a key at all, so it was never filed as a shared image.
    EXPECT_FALSE(std::any_of(names.begin(), names.end(), [&](const auto &e) { return e.first == *lost->imageId(); }));
}

TEST(Registries, EqualBitmapsTakeTheFirstBitmapsIDInThisAndLaterRuns)
{
    ZKGlobalDocumentData global;
    // B1 and B2 share these bytes but differ in size and nesting, which shows that matching goes
    // by image content only.
    const QByteArray red("red image bytes");
    Export first(global);
    first.run(makePage(s("Page"), {
        makeBitmap(s("B1"), {0, 0, 10, 10}, host::makeImageData(red)),
        makeGroup("MSLayerGroup", s("G"), {0, 0, 9, 9}, {makeBitmap(s("B2"), {0, 0, 20, 20}, host::makeImageData(red))}),
        makeBitmap(s("Blue"), {0, 0, 10, 10}, host::makeImageData(QByteArray("blue image bytes"))),
        makeBitmap(s("None"), {0, 0, 10, 10}, nullptr),
    }));
    const auto b1 = recordNamed(first.data(), s("B1"));
    // The first bitmap of an image uses its own record ID as the image name.
    EXPECT_EQ(b1->imageId(), b1->ID());
    // B2 sits inside group G and is 20x20 rather than 10x10, yet it takes B1's ID.
    EXPECT_EQ(recordNamed(first.data(), s("B2"))->imageId(), b1->ID());
    EXPECT_EQ(recordNamed(first.data(), s("Blue"))->imageId(), recordNamed(first.data(), s("Blue"))->ID());
    // A bitmap with no image data gets no name and writes a null imageId.
    EXPECT_FALSE(recordNamed(first.data(), s("None"))->imageId());
    EXPECT_TRUE(recordNamed(first.data(), s("None"))->dictionary().value(QStringLiteral("imageId")).isNull());
    // Asking the bitmap comparison about a group gives no answer.
    EXPECT_FALSE(first.data().compareBitMap(*recordNamed(first.data(), s("G"))));

    Export second(global);
    second.run(makePage(s("Page"), {makeBitmap(s("B3"), {0, 0, 10, 10}, host::makeImageData(red))}));
    // A later run with the same bytes gets the ID of the first run's bitmap, kept in the global
    // data.
    EXPECT_EQ(recordNamed(second.data(), s("B3"))->imageId(), b1->ID());
}

TEST(Registries, AFinishedRunLetsGoOfItsRecordsAndStillAnswersLaterRuns)
{
    ZKGlobalDocumentData global;
    const QByteArray red("red image bytes");
    const host::ObjectPtr picture = host::makeObject(s("MSImageData")); // known by identity only
    // Each run passes new bitmap names, so the records differ between runs while the red bytes and
    // the picture object stay the same.
    const auto page = [&](const char *bitmap, const char *other) {
        return makePage(s("Page"), {makeShapeGroup(s("S1"), {0, 0, 30, 20}),
                                    makeBitmap(s(bitmap), {0, 0, 10, 10}, host::makeImageData(red)),
                                    makeBitmap(s(other), {0, 0, 10, 10}, picture)});
    };
    Export first(global);
    first.run(page("B1", "P1"));
    QString shapeName, b1, p1;
    std::weak_ptr<ZKLayer> firstShape;
    {
        const auto s1 = recordNamed(first.data(), s("S1"));
        ASSERT_TRUE(s1 && s1->imageId());
        shapeName = *s1->imageId();
        b1 = recordNamed(first.data(), s("B1"))->ID();
        p1 = recordNamed(first.data(), s("P1"))->ID();
        first.data().markAsExported(*s1);
        firstShape = s1;
    }
    // retire empties the run's lists and drops its owning references, as the three checks below
    // confirm.
    first.data().retire();
    EXPECT_TRUE(first.data().layers().empty());
    EXPECT_TRUE(first.data().pages().empty());
    EXPECT_TRUE(firstShape.expired());

    // A later run still gets the first run's names, rendered state and first bitmaps.
    Export second(global);
    second.run(page("B2", "P2"));
    const auto again = recordNamed(second.data(), s("S1"));
    EXPECT_EQ(again->imageId(), shapeName);
    EXPECT_TRUE(global.exportedState(*again));
    // B2 matches by bytes and P2 matches the same picture object; both get IDs from the retired
    // run.
    EXPECT_EQ(recordNamed(second.data(), s("B2"))->imageId(), b1);
    EXPECT_EQ(recordNamed(second.data(), s("P2"))->imageId(), p1);
}

TEST(Registries, BitmapLookUpsDoNotGrowWithEveryEarlierBitmap)
{
    // Bitmaps whose host counts how often their image is asked for.
    static int imageReads = 0;
    const QString countingClass = s("ZKTestCountingBitmap");
    // The class derives from MSBitmapLayer, so its records are filed as bitmaps while their image
    // reads can be counted.
    host::ClassRegistry::defineClass(countingClass, s("MSBitmapLayer"));
    host::ClassRegistry::defineMethod(countingClass, s("image"), [](host::Object &self, const host::List &) -> host::Value {
        ++imageReads;
        return self.valueForKey(s("storedImage"));
    });
    // i % 1000 gives 1000 distinct images, each used three times; for example B0, B1000 and B2000
    // all hold the bytes "0".
    const int n = 3000;
    std::vector<host::ObjectPtr> bitmaps;
    for (int i = 0; i < n; ++i) {
        host::ObjectPtr bitmap = makeLayer("ZKTestCountingBitmap", QStringLiteral("B%1").arg(i), {0, 0, 1, 1});
        bitmap->setValue(s("storedImage"), host::makeImageData(QByteArray::number(i % 1000)));
        // An empty layers list is set on each bitmap.
        bitmap->setValue(s("layers"), host::List{});
        bitmaps.push_back(bitmap);
    }
    ZKGlobalDocumentData global;
    Export run(global);
    run.build(makePage(s("Page"), bitmaps));
    // The counter is reset after build, so only the reads made while linking are counted.
    imageReads = 0;
    const auto all = run.data().bitMapLayers();
    ASSERT_EQ(all.size(), static_cast<size_t>(n));
    // Linking is where each bitmap asks for its image name.
    for (const auto &bitmap : all)
        bitmap->link(&run.source());
    // Each bitmap's image is read for the index and once for its own question, however many
    // bitmaps come before it (a scan would read about n * n / 2 images).
    EXPECT_LE(imageReads, 2 * n);
    // The same answers as a scan in table order: the first bitmap of each image.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i]->imageId(), all[i % 1000]->ID()) << i;
    // None of the 3000 look-ups may record an error.
    EXPECT_TRUE(run.errors().empty());
}

TEST(Registries, SharedTextStylesListTheirTextsByRootLayer)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // Builds an MSSharedStyle whose style carries a text style, with the given name, object ID and
    // hash.
    const auto sharedStyle = [](const char *name, const char *objectID, qint64 hash) {
        host::ObjectPtr textStyle = host::makeObject(s("MSTextStyle"), {{s("attributes"), host::Dictionary{}}});
        host::ObjectPtr style = solidStyle();
        style->setValue(s("textStyle"), textStyle);
        return host::makeObject(s("MSSharedStyle"), {{s("name"), s(name)}, {s("objectID"), s(objectID)}, {s("hash"), hash}, {s("style"), style}});
    };
    // Top sits at page level. Deep1 and Deep2 sit two levels down under Board and Inner. Other
    // names a style that is never given.
    run.run(makePage(s("Page"), {
        makeText(s("Top"), s("a"), {0, 0, 1, 1}, s("STYLE-A")),
        makeGroup("MSArtboardGroup", s("Board"), {0, 0, 9, 9},
                  {makeGroup("MSLayerGroup", s("Inner"), {0, 0, 9, 9},
                             {makeText(s("Deep1"), s("b"), {0, 0, 1, 1}, s("STYLE-A")), makeText(s("Deep2"), s("c"), {0, 0, 1, 1}, s("STYLE-A"))}),
                   makeText(s("Other"), s("d"), {0, 0, 1, 1}, s("NO-SUCH-STYLE"))}),
    }));
    // STYLE-A appears twice, under Heading and Dup, and STYLE-B is given but never used.
    const host::List styles{sharedStyle("Heading", "STYLE-A", 11), sharedStyle("Unused", "STYLE-B", 22), sharedStyle("Dup", "STYLE-A", 33)};
    // The styles are parsed after the run, so every text that refers to them already exists.
    run.data().parseSharedTextStylesFromStorage(styles);

    const auto entries = run.data().sharedTextStyles();
    // One entry is made per given style, including the duplicate and the unused one.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, s("Heading"));
    ASSERT_TRUE(entries[0].style && entries[0].textStyle);
    const QString top = recordNamed(run.data(), s("Top"))->ID();
    const QString board = recordNamed(run.data(), s("Board"))->ID();
    // Texts are listed under their root layer's ID. Top is its own root, while Deep1 and Deep2 go
    // under Board, not Inner. Both sides are compared as JSON strings.
    EXPECT_EQ(jsonString(entries[0].instancesValue().toObject()),
              jsonString(QJsonObject{{top, QJsonArray{top}},
                                     {board, QJsonArray{recordNamed(run.data(), s("Deep1"))->ID(), recordNamed(run.data(), s("Deep2"))->ID()}}}));
    // The first style with an object ID takes its texts; a style nobody uses has none.
    EXPECT_TRUE(entries[1].instancesValue().isNull());
    EXPECT_TRUE(entries[2].instancesValue().isNull());
    // The root is the top layer below the page, skipping the group in between.
    EXPECT_EQ(run.data().getRootLayerIDFor(*recordNamed(run.data(), s("Deep1"))), board);
    // A page is its own root.
    EXPECT_EQ(run.data().getRootLayerIDFor(*run.data().pages().front()), run.data().pages().front()->ID());

    // A style without a name records an error and keeps null.
    host::ObjectPtr nameless = sharedStyle("x", "STYLE-C", 44);
    nameless->removeValue(s("name"));
    run.data().parseSharedTextStylesFromStorage({nameless});
    EXPECT_TRUE(run.source().hasError("name", "MSSharedStyle"));
    // The newest entry keeps an empty name after the error.
    EXPECT_FALSE(run.data().sharedTextStyles().back().name);
}

TEST(Registries, EachTableCanBeReplacedWholeAndTheListsAndLookUpsFollowIt)
{
    // The shape size differs between the two calls (1 against 2), so the two runs get different
    // shape hashes, as checked further down.
    const auto page = [](const QString &tag, double size) {
        return makePage(tag + s(" page"), {
            makeBitmap(tag + s(" bitmap"), {0, 0, 10, 10}, host::makeImageData(tag.toUtf8())),
            makeText(tag + s(" text"), tag, {0, 0, 1, 1}),
            makeGroup("MSLayerGroup", tag + s(" group"), {0, 0, 9, 9}, {}),
            makeGroup("MSArtboardGroup", tag + s(" board"), {0, 0, 9, 9}, {}),
            makeShapeGroup(tag + s(" shape"), {0, 0, size, size}),
            makeMaster(tag + s(" master"), tag + s("-SYM"), {}),
            makeInstance(tag + s(" instance"), tag + s("-SYM")),
        });
    };
    ZKGlobalDocumentData global;
    Export run(global);
    run.run(page(s("Old"), 1));
    Export other(global);
    other.run(page(s("New"), 2));
    ZKDocumentData &data = run.data();
    ZKDocumentData &replacement = other.data();
    // Each record must have a sketch ID, because the look-ups below dereference it.
    const auto named = [](ZKDocumentData &in, const char *name) {
        const auto record = recordNamed(in, s(name));
        EXPECT_TRUE(record && record->sketchID()) << name;
        return record;
    };
    const auto oldBitmap = std::dynamic_pointer_cast<ZKBitmapLayer>(named(data, "Old bitmap"));
    const auto oldText = named(data, "Old text");
    const auto oldShape = named(data, "Old shape");
    const auto oldInstance = named(data, "Old instance");
    const auto newBitmap = std::dynamic_pointer_cast<ZKBitmapLayer>(named(replacement, "New bitmap"));
    const auto newText = named(replacement, "New text");
    const auto newShape = named(replacement, "New shape");
    const auto newInstance = named(replacement, "New instance");
    ASSERT_TRUE(oldBitmap && newBitmap && oldShape->imageId() && newShape->imageId());
    ASSERT_NE(*oldShape->imageId(), *newShape->imageId());
    // The look-ups have indexed the old records, and the old shape's image is rendered.
    ASSERT_EQ(data.getTextLayerWithSketchID(*oldText->sketchID()), oldText);
    ASSERT_EQ(data.getImageLayerWithSketchID(*oldBitmap->sketchID()), oldBitmap);
    ASSERT_EQ(data.getImageLayerWithSketchID(*oldShape->sketchID()), oldShape);
    ASSERT_EQ(data.getSymbolInstanceWithSketchID(*oldInstance->sketchID()), oldInstance);
    ASSERT_EQ(data.compareBitMapLayer(*oldBitmap), oldBitmap->ID());
    ASSERT_EQ(data.nameOfImageOnLayer(*oldShape), oldShape->imageId());
    // The old shape is marked rendered so the final check shows that the rendered table was
    // replaced too.
    data.markAsExported(*oldShape);

    // Each kind table is taken from the other run, while the data keeps its own global link.
    data.setTBitMaps(replacement.tBitMaps());
    data.setTPageLayers(replacement.tPageLayers());
    data.setTTextLayers(replacement.tTextLayers());
    data.setTGroupLayers(replacement.tGroupLayers());
    data.setTArtboardLayers(replacement.tArtboardLayers());
    data.setTShapeGroupLayers(replacement.tShapeGroupLayers());
    data.setTSymbolMasterLayers(replacement.tSymbolMasterLayers());
    data.setTSymbolInstanceLayers(replacement.tSymbolInstanceLayers());
    // One hand-made image entry maps the key "HASH" to the name "NAME".
    ZKOrderedTable<QString, QString> images;
    images.insert(s("HASH"), s("NAME"));
    data.setTImagesStorage(images);
    // Only the new shape's image name is marked rendered, with the value 1.
    ZKOrderedTable<QString, int> rendered;
    rendered.insert(*newShape->imageId(), 1);
    data.setIsExportedState(rendered);
    // A single shared style keyed by 7, which sharedTextStyles must list.
    ZKSharedTextStyleEntry heading;
    heading.name = s("Heading");
    ZKOrderedTable<qint64, ZKSharedTextStyleEntry> styles;
    styles.insert(7, heading);
    data.setTSharedTextStyles(styles);

    // Each read accessor and each list answers the new table; the replaced records are not handled.
    EXPECT_EQ(data.tBitMaps().entries(), replacement.tBitMaps().entries());
    EXPECT_EQ(data.tPageLayers().entries(), replacement.tPageLayers().entries());
    EXPECT_EQ(data.tTextLayers().entries(), replacement.tTextLayers().entries());
    EXPECT_EQ(data.tGroupLayers().entries(), replacement.tGroupLayers().entries());
    EXPECT_EQ(data.tArtboardLayers().entries(), replacement.tArtboardLayers().entries());
    EXPECT_EQ(data.tShapeGroupLayers().entries(), replacement.tShapeGroupLayers().entries());
    EXPECT_EQ(data.tSymbolMasterLayers().entries(), replacement.tSymbolMasterLayers().entries());
    EXPECT_EQ(data.tSymbolInstanceLayers().entries(), replacement.tSymbolInstanceLayers().entries());
    // The derived lists must equal those of the run that owns the tables, in the same order.
    EXPECT_EQ(data.layers(), replacement.layers());
    EXPECT_EQ(data.bitMapLayers(), replacement.bitMapLayers());
    EXPECT_EQ(data.pages(), replacement.pages());
    EXPECT_EQ(data.textLayer(), replacement.textLayer());
    EXPECT_EQ(data.groupLayers(), replacement.groupLayers());
    EXPECT_EQ(data.artBoards(), replacement.artBoards());
    EXPECT_EQ(data.shapeGroupLayers(), replacement.shapeGroupLayers());
    EXPECT_EQ(data.symbolMaster(), replacement.symbolMaster());
    EXPECT_EQ(data.symbolInstance(), replacement.symbolInstance());
    EXPECT_EQ(data.tImagesStorage().entries(), images.entries());
    EXPECT_EQ(data.isExportedState().entries(), rendered.entries());
    ASSERT_EQ(data.tSharedTextStyles().entries().size(), 1u);
    EXPECT_EQ(data.tSharedTextStyles().entries().front().first, 7);
    ASSERT_EQ(data.sharedTextStyles().size(), 1u);
    EXPECT_EQ(data.sharedTextStyles().front().name, s("Heading"));

    // Filing, the look-ups, the bitmap de-duplication, image names and rendered state answer from
    // the new tables alone.
    EXPECT_TRUE(data.isRegiserLayer(*newText));
    // Registration is answered from the new tables alone, so the old text no longer counts as
    // registered.
    EXPECT_FALSE(data.isRegiserLayer(*oldText));
    EXPECT_EQ(data.getTextLayerWithSketchID(*newText->sketchID()), newText);
    EXPECT_FALSE(data.getTextLayerWithSketchID(*oldText->sketchID()));
    EXPECT_EQ(data.getImageLayerWithSketchID(*newBitmap->sketchID()), newBitmap);
    EXPECT_EQ(data.getImageLayerWithSketchID(*newShape->sketchID()), newShape);
    EXPECT_FALSE(data.getImageLayerWithSketchID(*oldBitmap->sketchID()));
    EXPECT_FALSE(data.getImageLayerWithSketchID(*oldShape->sketchID()));
    EXPECT_EQ(data.getSymbolInstanceWithSketchID(*newInstance->sketchID()), newInstance);
    EXPECT_FALSE(data.getSymbolInstanceWithSketchID(*oldInstance->sketchID()));
    EXPECT_EQ(data.getSymbolMasterWithSketchID(s("New-SYM")), replacement.getSymbolMasterWithSketchID(s("New-SYM")));
    EXPECT_FALSE(data.getSymbolMasterWithSketchID(s("Old-SYM")));
    EXPECT_EQ(data.compareBitMapLayer(*newBitmap), newBitmap->ID());
    // The old bitmap's bytes appear in no new table, so the de-duplication gives no name.
    EXPECT_FALSE(data.compareBitMapLayer(*oldBitmap));
    // With an explicit hash the look-up finds the hand-made entry. Without one it uses the old
    // shape's own hash, which the new table lacks.
    EXPECT_EQ(data.nameOfImageOnLayer(*oldShape, s("HASH")), s("NAME"));
    EXPECT_FALSE(data.nameOfImageOnLayer(*oldShape));
    EXPECT_TRUE(data.exportedState(*newShape));
    // The old shape's mark was lost with the replaced rendered table.
    EXPECT_FALSE(data.exportedState(*oldShape));
}
