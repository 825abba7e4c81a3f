// The layer tree: which record each host layer becomes, the order of filing and of elements, what
// a record reads at creation and writes as its element, and how the tree copes with a scratch copy
// that does not match and with Cancel.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "AbortFlagGuard.h"
#include "LayerTestSupport.h"
#include "export/ZKLayer/ZKArtboardLayer/ZKArtboardLayer.h"
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"
#include "export/ZKLayer/ZKGroupLayer/ZKGroupLayer.h"
#include "export/ZKLayer/ZKKeyedArchive.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKLayer/ZKShapeGroupLayer/ZKShapeGroupLayer.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"

using namespace zk;
using namespace zk::test;

namespace {

// Collects the "name" of each element object in order; an element without a string name adds an
// empty string, so the list length still matches the element count.
QStringList namesOf(const QJsonArray &elements)
{
    QStringList names;
    for (const QJsonValue &e : elements)
        names << e.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// Does the same for records: a record whose name() is empty adds an empty string instead of being
// dropped, so positions stay aligned with the vector.
QStringList namesOf(const std::vector<std::shared_ptr<ZKLayer>> &records)
{
    QStringList names;
    for (const auto &r : records)
        names << r->name().value_or(QString());
    return names;
}


} // namespace

TEST(LayerCreator, ChoosesTheKindInOrderAndSkipsOtherLayers)
{
    // Host classes must be registered before makeLayer can build any of them. The extra class is
    // declared with MSShapeGroup as its parent, so the creator's handling of a subclass can be
    // checked.
    host::registerHostClasses();
    host::ClassRegistry::defineClass(s("ZKTestFancyShapeGroup"), s("MSShapeGroup"));

    struct Case {
        const char *hostClass;
        const char *expectedType; // nullptr: no record
        std::function<bool(const ZKLayer &)> isKind;
    };
    // Each case pairs a host class with the type string its record must report and a predicate on
    // the record's dynamic type. A null expected type marks a class for which the creator must
    // return no record at all.
    const Case cases[] = {
        {"MSPage", "MSPage", [](const ZKLayer &l) { return dynamic_cast<const ZKPageLayer *>(&l) != nullptr; }},
        {"MSSymbolMaster", "MSSymbolMaster", [](const ZKLayer &l) { return dynamic_cast<const ZKSymbolMaster *>(&l) != nullptr; }},
        {"MSSymbolInstance", "MSSymbolInstance",
         [](const ZKLayer &l) { return dynamic_cast<const ZKSymbolInstance *>(&l) != nullptr; }},
        {"MSArtboardGroup", "MSArtboardGroup", [](const ZKLayer &l) { return dynamic_cast<const ZKArtboardLayer *>(&l) != nullptr; }},
        {"MSShapeGroup", "MSShapeGroup", [](const ZKLayer &l) { return dynamic_cast<const ZKShapeGroupLayer *>(&l) != nullptr; }},
        {"ZKTestFancyShapeGroup", "ZKTestFancyShapeGroup",
         [](const ZKLayer &l) { return dynamic_cast<const ZKShapeGroupLayer *>(&l) != nullptr; }},
        {"MSLayerGroup", "MSLayerGroup",
         [](const ZKLayer &l) {
             // The record must be a group record but not a shape group record, so a layer group
             // cannot pass by being built as a shape group.
             return dynamic_cast<const ZKGroupLayer *>(&l) != nullptr && dynamic_cast<const ZKShapeGroupLayer *>(&l) == nullptr;
         }},
        {"MSTextLayer", "MSTextLayer", [](const ZKLayer &l) { return dynamic_cast<const ZKTextLayer *>(&l) != nullptr; }},
        {"MSBitmapLayer", "MSBitmapLayer", [](const ZKLayer &l) { return dynamic_cast<const ZKBitmapLayer *>(&l) != nullptr; }},
        {"MSSliceLayer", nullptr, {}},
        {"MSShapePathLayer", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hostClass);
        // Each case gets a fresh run and log capture, so the log count below sees only this case's
        // message.
        ScopedRun run;
        platform::ScopedLogCapture log;
        const host::ObjectPtr layer = makeLayer(c.hostClass, s("L"), {0, 0, 10, 10});
        // The record is built from the host layer, with the layer's copy as its clone and both
        // remaining arguments null.
        const auto record = ZKLayerCreator::sharedInstance()._createLayer(layer, layer->copy(), nullptr, nullptr);
        if (!c.expectedType) {
            EXPECT_FALSE(record);
            // A skipped class gives no record and exactly one "Unknown object" line naming the
            // layer and its class, for example "Unknown object ;( L MSSliceLayer".
            EXPECT_EQ(log.count(QStringLiteral("Unknown object ;( L %1").arg(s(c.hostClass))), 1);
            continue;
        }
        ASSERT_TRUE(record);
        EXPECT_TRUE(c.isKind(*record));
        // The type string is the host class name itself, so the derived class reports
        // "ZKTestFancyShapeGroup" even though its record is a shape group record.
        EXPECT_EQ(record->type(), s(c.expectedType));
        // The ID is the type, a hyphen, then uppercase hex in an 8-4-4-4-12 layout. The streamed
        // text prints the actual ID when the match fails.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                                           .arg(s(c.expectedType)))
                        .match(record->ID())
                        .hasMatch())
            << record->ID().toStdString();
    }
    // Leaves are told by their exact class: a derived shape group's children are walked.
    EXPECT_TRUE(ZKLayer::isLastItemTree(makeLayer("MSShapeGroup", s("x"), {})));
    EXPECT_FALSE(ZKLayer::isLastItemTree(makeLayer("ZKTestFancyShapeGroup", s("x"), {})));
    // A plain layer group is not a leaf either.
    EXPECT_FALSE(ZKLayer::isLastItemTree(makeLayer("MSLayerGroup", s("x"), {})));
}

TEST(LayerCreator, FilesDepthFirstInHostOrderAndListsElementsInReverse)
{
    // Export wraps the shared document data, and its data() holds the filed records that the
    // checks below read.
    ZKGlobalDocumentData global;
    Export run(global);
    const host::ObjectPtr slice = makeLayer("MSSliceLayer", s("Slice"), {0, 0, 5, 5});
    // A shape group is placed inside the slice to show that children of a skipped layer are not
    // built either.
    host::setLayers(slice, {makeShapeGroup(s("InsideSlice"), {0, 0, 1, 1})});
    const host::ObjectPtr page = makePage(s("Page"), {
        makeGroup("MSLayerGroup", s("A"), {0, 0, 50, 50}, {makeShapeGroup(s("A1"), {0, 0, 10, 10}), makeText(s("A2"), s("t"), {0, 0, 20, 10})}),
        makeShapeGroup(s("B"), {10, 10, 10, 10}),
        slice,
        makeGroup("MSLayerGroup", s("C"), {0, 0, 50, 50}, {}),
    });
    // run() builds the whole tree from the page and returns the page's record.
    const auto pageRecord = run.run(page);
    ASSERT_TRUE(pageRecord);

    // Filing order within each kind follows the walk: A's subtree before B before C.
    EXPECT_EQ(namesOf(run.data().layers()), (QStringList{s("Page"), s("A2"), s("A"), s("C"), s("A1"), s("B")}));
    // The layers() list above is grouped by kind: the page, then the text A2, then the groups A
    // and C, then the shape groups A1 and B. groupLayers() holds just the two layer groups, which
    // are copied into a vector of base pointers so the record overload of namesOf applies.
    const auto groupRecords = run.data().groupLayers();
    const std::vector<std::shared_ptr<ZKLayer>> groups(groupRecords.begin(), groupRecords.end());
    EXPECT_EQ(namesOf(groups), (QStringList{s("A"), s("C")}));

    // The page element lists its children opposite to host order, so C, B, A. Inside A the text A2
    // comes before the shape A1.
    const QJsonObject element = pageRecord->dictionary();
    EXPECT_EQ(namesOf(element.value(QStringLiteral("elements")).toArray()), (QStringList{s("C"), s("B"), s("A")}));
    // Index 2 of the reversed list is A.
    const QJsonObject a = element.value(QStringLiteral("elements")).toArray().at(2).toObject();
    EXPECT_EQ(namesOf(a.value(QStringLiteral("elements")).toArray()), (QStringList{s("A2"), s("A1")}));
    // An empty group still has its (empty) list; a leaf has none. The slice is not entered.
    const QJsonObject c = element.value(QStringLiteral("elements")).toArray().at(0).toObject();
    EXPECT_FALSE(c.contains(QStringLiteral("elements")));
    // Index 1 of A's reversed list is A1, a shape group leaf, which carries no "elements" key.
    EXPECT_FALSE(a.value(QStringLiteral("elements")).toArray().at(1).toObject().contains(QStringLiteral("elements")));
    // Neither the slice nor its child is filed, so no record is named "InsideSlice".
    EXPECT_FALSE(recordNamed(run.data(), s("InsideSlice")));

    // Layers directly under the page get a preview; deeper ones do not.
    EXPECT_TRUE(recordNamed(run.data(), s("A"))->isPreview());
    EXPECT_FALSE(recordNamed(run.data(), s("A1"))->isPreview());
    EXPECT_FALSE(pageRecord->isPreview());
    // The streamed message runs only when the check fails, so front() is reached only when
    // errors() is not empty.
    EXPECT_TRUE(run.errors().empty()) << run.errors().front().nameSelector.toStdString();
}

TEST(LayerRecord, ReadsTheSourceAndChangesOnlyTheClone)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // The source layer gets settings that the record must read from it, while the clone is the
    // copy that gets changed for rendering.
    const host::ObjectPtr hidden = makeShapeGroup(s("Hidden"), {5, 6, 30, 20});
    hidden->setValue(s("isVisible"), false);
    hidden->setValue(s("rotation"), 45.0);
    hidden->setValue(s("isFlippedHorizontal"), true);
    // The value 0x1'0000'0003 cut to its low 32 bits is 3, which is what the element reports
    // below.
    hidden->setValue(s("resizingType"), qint64(0x1'0000'0003)); // the host keeps 32 bits
    hidden->setValue(s("hasFixedTop"), true);
    hidden->setValue(s("hasFixedWidth"), true);
    hidden->setValue(s("isMasked"), true);
    const host::ObjectPtr first = makeShapeGroup(s("First"), {0, 0, 10, 10});
    const host::ObjectPtr mask = makeShapeGroup(s("Mask"), {0, 0, 10, 10});
    mask->setValue(s("hasClippingMask"), true);
    // Order matters here: Mask stands between First and Hidden, so only Hidden comes after a
    // clipping mask.
    const host::ObjectPtr page = makePage(s("Page"), {first, mask, hidden});
    const host::ObjectPtr clone = page->copy();
    // Records are built by pairing the page with its copy, then handleAndLink processes them. The
    // checks below show that only the clone is modified.
    run.buildWithClone(page, clone);
    run.handleAndLink();
    const std::vector<host::ObjectPtr> clones = host::layersOf(clone);
    // The three clones are in host order, and index 2 belongs to Hidden.
    ASSERT_EQ(clones.size(), 3u);
    const host::ObjectPtr hiddenClone = clones[2];
    // No mask clips a layer in its images: the chain breaks at every layer a mask before it could
    // reach, and a layer with no mask before it is left as it is.
    EXPECT_FALSE(clones[0]->valueForKey(s("shouldBreakMaskChain")).toBool());
    EXPECT_FALSE(clones[1]->valueForKey(s("shouldBreakMaskChain")).toBool());

    const auto record = recordNamed(run.data(), s("Hidden"));
    ASSERT_TRUE(record);
    // sketchID is the source layer's objectID.
    EXPECT_EQ(record->sketchID(), hidden->valueForKey(s("objectID")).toString());
    // The clone is made visible, unrotated and unflipped. The source keeps its hidden state and
    // its 45-degree rotation, as the next two checks show.
    EXPECT_TRUE(hiddenClone->valueForKey(s("isVisible")).toBool());
    EXPECT_TRUE(hiddenClone->valueForKey(s("shouldBreakMaskChain")).toBool());
    EXPECT_EQ(hiddenClone->valueForKey(s("rotation")).toDouble(), 0.0);
    EXPECT_FALSE(hiddenClone->valueForKey(s("isFlippedHorizontal")).toBool());
    EXPECT_FALSE(hidden->valueForKey(s("isVisible")).toBool());
    EXPECT_EQ(hidden->valueForKey(s("rotation")).toDouble(), 45.0);

    const QJsonObject e = record->dictionary();
    // The element reports the source values: hidden, resizingType 3, and rotation 45 under
    // "transform".
    EXPECT_FALSE(e.value(QStringLiteral("isVisible")).toBool());
    EXPECT_EQ(e.value(QStringLiteral("resizingType")).toInteger(), 3);
    EXPECT_EQ(e.value(QStringLiteral("transform")).toObject().value(QStringLiteral("rotation")).toDouble(), 45.0);
    const QJsonObject fixed = e.value(QStringLiteral("fixedSizes")).toObject();
    EXPECT_TRUE(fixed.value(QStringLiteral("hasFixedTop")).toBool());
    EXPECT_TRUE(fixed.value(QStringLiteral("hasFixedWidth")).toBool());
    // A fixed-size flag that was never set on the source comes out false.
    EXPECT_FALSE(fixed.value(QStringLiteral("hasFixedLeft")).toBool());
    EXPECT_TRUE(e.value(QStringLiteral("isMasked")).toBool());
    // These are the keys this shape group's element must carry.
    for (const char *key : {"type", "id", "name", "imageId", "frame", "style", "transform", "isSimple", "fixedSizes",
                            "isPartOfClippingMask", "hasClippingMask", "bezierPath", "zkBezierPath", "windingRule"})
        EXPECT_TRUE(e.contains(s(key))) << key;
    // A simple layer has no "frameOrigin"; a shape that is not a line no "isLine".
    EXPECT_TRUE(e.value(QStringLiteral("isSimple")).toBool());
    EXPECT_FALSE(e.contains(QStringLiteral("frameOrigin")));
    EXPECT_FALSE(e.contains(QStringLiteral("isLine")));
    // This is the winding rule the element reports for a shape with default settings.
    EXPECT_EQ(e.value(QStringLiteral("windingRule")).toInteger(), 1);
    // The outline archive in lines of 64 characters.
    const QStringList lines = e.value(QStringLiteral("bezierPath")).toString().split(QStringLiteral("\r\n"));
    // More than one line, with a first line of exactly 64 characters, shows that the base64 text
    // is wrapped. Joining the lines and decoding gives back dbezierPath() byte for byte.
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.front().size(), 64);
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), record->dbezierPath());
    EXPECT_TRUE(run.errors().empty());
}

TEST(LayerRecord, KindsWriteTheirOwnElements)
{
    ZKGlobalDocumentData global;
    Export run(global);
    host::ObjectPtr line = makeShapeGroup(s("Line"), {0, 0, 100, 0});
    // This is a zero-height line flagged horizontal. The element reports the flags as an "isLine"
    // object with the vertical flag false.
    line->setValue(s("isLine"), true);
    line->setValue(s("isHorizontalLine"), true);
    host::ObjectPtr artboard = makeGroup("MSArtboardGroup", s("Board"), {0, 0, 300, 200}, {line});
    // Board has an enabled green background that is left out of export. Other has an empty colour
    // value, is disabled, and is included in export.
    artboard->setValue(s("backgroundColor"), host::makeColor(0, 1, 0));
    artboard->setValue(s("hasBackgroundColor"), true);
    artboard->setValue(s("includeBackgroundColorInExport"), false);
    host::ObjectPtr otherBoard = makeGroup("MSArtboardGroup", s("Other"), {400, 0, 50, 70}, {makeShapeGroup(s("Box"), {1, 1, 5, 5})});
    otherBoard->setValue(s("backgroundColor"), host::Value());
    otherBoard->setValue(s("hasBackgroundColor"), false);
    otherBoard->setValue(s("includeBackgroundColorInExport"), true);
    host::ObjectPtr bitmap = makeBitmap(s("Photo"), {7, 8, 40, 30}, host::makeImageData(QByteArray("img")));
    host::ObjectPtr text = makeText(s("Label"), s("Hello"), {0, 0, 80, 20});
    // One run builds a page holding two artboards, a bitmap and a text.
    const auto pageRecord = run.run(makePage(s("Page"), {artboard, otherBoard, bitmap, text}));

    // A page's frame is its content bounds.
    EXPECT_EQ(jsonString(pageRecord->dictionary().value(QStringLiteral("frame")).toObject()),
              jsonString(QJsonObject{{s("x"), -10}, {s("y"), -20}, {s("width"), 500}, {s("height"), 400}}));
    // The origin request returns the x and y of the page frame: -10 and -20.
    EXPECT_EQ(pageRecord->requestOriginOfLayer(), (host::Point{-10, -20}));

    const QJsonObject lineElement = recordNamed(run.data(), s("Line"))->dictionary();
    EXPECT_EQ(jsonString(lineElement.value(QStringLiteral("isLine")).toObject()),
              jsonString(QJsonObject{{s("isHorizontalLine"), true}, {s("isVerticalLine"), false}}));

    // Artboards: one hash for all, the background colour inside "style".
    const auto board = recordNamed(run.data(), s("Board"));
    const auto other = recordNamed(run.data(), s("Other"));
    // Both artboards share one fixed comparison hash, so their imageId is the same as well.
    EXPECT_EQ(board->hashForComparison(), s("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(board->imageId(), other->imageId());
    // The background colour sits in the element's "style" under "backgroundColor". Its isEnabled
    // and isIncludeInExport come from hasBackgroundColor and includeBackgroundColorInExport, which
    // are true and false for Board.
    const QJsonObject background = board->dictionary().value(QStringLiteral("style")).toObject().value(QStringLiteral("backgroundColor")).toObject();
    EXPECT_TRUE(background.value(QStringLiteral("isEnabled")).toBool());
    EXPECT_FALSE(background.value(QStringLiteral("isIncludeInExport")).toBool());
    EXPECT_EQ(background.value(QStringLiteral("color")).toObject().value(QStringLiteral("green")).toDouble(), 1.0);
    // The colour's id is the artboard's styleID, and the style still keeps its "fills" next to it.
    EXPECT_EQ(background.value(QStringLiteral("id")).toString(), static_cast<ZKArtboardLayer &>(*board).styleID());
    EXPECT_TRUE(board->dictionary().value(QStringLiteral("style")).toObject().contains(QStringLiteral("fills")));
    // An empty host colour is written as a JSON null "color", not as an object.
    EXPECT_TRUE(other->dictionary()
                    .value(QStringLiteral("style")).toObject()
                    .value(QStringLiteral("backgroundColor")).toObject()
                    .value(QStringLiteral("color")).isNull());

    // A bitmap without colour controls writes the defaults; its origin frame is its own frame.
    const QJsonObject photo = recordNamed(run.data(), s("Photo"))->dictionary();
    // The defaults are hue 0, saturation 1, brigthness 0 and contrast 1, with isDefaultValues true
    // and isEnabled false.
    EXPECT_EQ(jsonString(photo.value(QStringLiteral("colorControl")).toObject()),
              jsonString(QJsonObject{{s("hue"), 0}, {s("saturation"), 1}, {s("brigthness"), 0}, {s("contrast"), 1},
                                     {s("isDefaultValues"), true}, {s("isEnabled"), false}}));
    // originFrame equals the host frame of 7, 8, 40 and 30.
    EXPECT_EQ(jsonString(photo.value(QStringLiteral("originFrame")).toObject()),
              jsonString(QJsonObject{{s("x"), 7}, {s("y"), 8}, {s("width"), 40}, {s("height"), 30}}));

    // A text's element has no "zkBezierPath", and its style holds the text style's keys too.
    const auto label = std::dynamic_pointer_cast<ZKTextLayer>(recordNamed(run.data(), s("Label")));
    const QJsonObject labelElement = label->dictionary();
    // A text element keeps "bezierPath" but leaves out "zkBezierPath".
    EXPECT_FALSE(labelElement.contains(QStringLiteral("zkBezierPath")));
    EXPECT_TRUE(labelElement.contains(QStringLiteral("bezierPath")));
    const QJsonObject labelStyle = labelElement.value(QStringLiteral("style")).toObject();
    EXPECT_TRUE(labelStyle.contains(QStringLiteral("fills")));
    // The text style adds the string and a font name beside the ordinary style keys such as
    // "fills".
    EXPECT_EQ(labelStyle.value(QStringLiteral("value")).toString(), s("Hello"));
    EXPECT_EQ(labelStyle.value(QStringLiteral("fontName")).toString(), s("Helvetica"));
    EXPECT_TRUE(run.errors().empty());
}

TEST(LayerRecord, BitmapColourControlsAreReadWithoutErrors)
{
    ScopedRun run;
    // Only isEnabled, hue and contrast are set. Saturation and brigthness come out as 1 and 0,
    // contrast 2.0 is written as 2, and isDefaultValues is false.
    const host::ObjectPtr controls = host::makeObject(s("MSStyleColorControls"), {{s("isEnabled"), true}, {s("hue"), 0.5}, {s("contrast"), 2.0}});
    const auto record = ZKInfoColorControl::initWithColorControl(controls);
    EXPECT_EQ(jsonString(record->dictionary()),
              jsonString(QJsonObject{{s("hue"), 0.5}, {s("saturation"), 1}, {s("brigthness"), 0}, {s("contrast"), 2},
                                     {s("isDefaultValues"), false}, {s("isEnabled"), true}}));
    EXPECT_EQ(record->hashForComparison(), QString(QLatin1String("")));
    // ScopedRun collects errors, and reading the controls must add none.
    EXPECT_TRUE(run.errors().empty());
}

TEST(LayerRecord, EqualLooksShareAHashWhereverTheyStand)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // Here and There have the same 30 by 20 size but stand in different places, with There inside
    // a moved group. Wider differs by one unit of width, and Blue differs only by the extra 0.0
    // argument.
    run.run(makePage(s("Page"), {
        makeShapeGroup(s("Here"), {0, 0, 30, 20}),
        makeGroup("MSLayerGroup", s("G"), {200, 100, 100, 100}, {makeShapeGroup(s("There"), {50, 60, 30, 20})}),
        makeShapeGroup(s("Wider"), {0, 0, 31, 20}),
        makeShapeGroup(s("Blue"), {0, 0, 30, 20}, 0.0),
    }));
    const auto here = recordNamed(run.data(), s("Here"));
    const auto there = recordNamed(run.data(), s("There"));
    // Position does not change the hash or the image name.
    EXPECT_EQ(here->hashForComparison(), there->hashForComparison());
    EXPECT_EQ(here->imageId(), there->imageId());
    EXPECT_NE(here->hashForComparison(), recordNamed(run.data(), s("Wider"))->hashForComparison());
    EXPECT_NE(here->hashForComparison(), recordNamed(run.data(), s("Blue"))->hashForComparison());
    // A fresh run gives the same layer a new ID but the same hash.
    Export again(global);
    const host::ObjectPtr page = makePage(s("P"), {makeShapeGroup(s("Here"), {0, 0, 30, 20})});
    again.run(page);
    // Each new record gets a fresh ID, while the hash depends only on the look and so repeats.
    EXPECT_NE(recordNamed(again.data(), s("Here"))->ID(), here->ID());
    EXPECT_EQ(recordNamed(again.data(), s("Here"))->hashForComparison(), here->hashForComparison());
}

TEST(LayerCreator, ACloneThatDoesNotMatchSkipsTheChildWithAnErrorRecord)
{
    struct Case {
        const char *name;
        std::function<void(const host::ObjectPtr &clone)> breakClone;
        QStringList expected; // names of the page's children that were built, in host order
    };
    // Each case damages the clone's list of children before the build. In the middle case the
    // clone holds A and C, so B finds no matching clone layer and C is not built either. With one
    // extra child, all three originals are still built.
    const Case cases[] = {
        {"clone lacks the last child", [](const host::ObjectPtr &c) { auto l = host::layersOf(c); l.pop_back(); host::setLayers(c, l); },
         {s("A"), s("B")}},
        {"clone lacks the middle child", [](const host::ObjectPtr &c) { auto l = host::layersOf(c); l.erase(l.begin() + 1); host::setLayers(c, l); },
         {s("A")}},
        {"clone has no children", [](const host::ObjectPtr &c) { c->removeValue(s("layers")); }, {}},
        {"clone has one more child", [](const host::ObjectPtr &c) { auto l = host::layersOf(c); l.push_back(makeShapeGroup(s("D"), {})); host::setLayers(c, l); },
         {s("A"), s("B"), s("C")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZKGlobalDocumentData global;
        Export run(global);
        // The page holds A, a shape; B, a text; and C, a shape. Each has its own frame.
        const host::ObjectPtr page = makePage(s("Page"), {makeShapeGroup(s("A"), {0, 0, 1, 1}), makeText(s("B"), s("b"), {0, 0, 2, 2}),
                                                          makeShapeGroup(s("C"), {0, 0, 3, 3})});
        const host::ObjectPtr clone = page->copy();
        c.breakClone(clone);
        // The returned record is the page's.
        const auto record = run.buildWithClone(page, clone);
        run.handleAndLink();
        QStringList built;
        for (const char *name : {"A", "B", "C"}) {
            if (const auto child = recordNamed(run.data(), s(name))) {
                built << s(name);
                // Each record is paired with the clone's layer of the same object ID.
                EXPECT_EQ(child->cloneLayer()->valueForKey(s("objectID")), child->layer()->valueForKey(s("objectID")));
            }
        }
        EXPECT_EQ(built, c.expected);
        // Any missing child counts as a skip. The page's children are only MSShapeGroup or
        // MSTextLayer, so one of the two cloneLayer errors must exist exactly when a child was
        // skipped.
        const bool skipped = built.size() < 3;
        EXPECT_EQ(run.source().hasError("cloneLayer", "MSShapeGroup") || run.source().hasError("cloneLayer", "MSTextLayer"), skipped);
        // The page's elements hold only the built children, so the count is 2, 1, 0 and 3 across
        // the cases.
        EXPECT_EQ(record->elements()->size(), static_cast<size_t>(built.size()));
    }
}

TEST(LayerCreator, CancelLeavesNewRecordsEmptyAndUnfiled)
{
    zk::test::AbortFlagGuard guard;
    ZKGlobalDocumentData global;
    Export run(global);
    const host::ObjectPtr group = makeGroup("MSLayerGroup", s("G"), {0, 0, 10, 10}, {makeShapeGroup(s("Inner"), {0, 0, 1, 1})});
    const host::ObjectPtr page = makePage(s("Page"), {group});
    const host::ObjectPtr clone = page->copy();

    // The page record is made first with the abort flag off, so the page is built and filed
    // normally.
    const auto pageRecord = ZKLayerCreator::sharedInstance().createLayer(page, clone, nullptr, nullptr, &run.source());
    // The abort flag is read through ZKLayer and is turned on before the group is built.
    ZKLayer::setIsAbort(true);
    const auto groupRecord = ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(
        group, host::layersOf(clone).front(), pageRecord, nullptr, &run.source());
    // Under abort a record still comes back, but with no ID, host layer, name or element list.
    ASSERT_TRUE(groupRecord);
    EXPECT_TRUE(groupRecord->ID().isEmpty());
    EXPECT_FALSE(groupRecord->layer());
    EXPECT_FALSE(groupRecord->name());
    EXPECT_FALSE(groupRecord->elements());
    // It joins its parent but is neither filed nor walked.
    EXPECT_EQ(pageRecord->elements()->size(), 1u);
    EXPECT_EQ(namesOf(run.data().layers()), QStringList{s("Page")});
    // Its entry in the page element carries a null "id".
    EXPECT_TRUE(pageRecord->dictionary().value(QStringLiteral("elements")).toArray().at(0).toObject().value(QStringLiteral("id")).isNull());

    // Clearing the flag lets the same call build and file G, then its child Inner, after Page.
    ZKLayer::setIsAbort(false);
    EXPECT_FALSE(ZKLayer::isAbort());
    ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(group, host::layersOf(clone).front(), pageRecord, nullptr, &run.source());
    EXPECT_EQ(namesOf(run.data().layers()), (QStringList{s("Page"), s("G"), s("Inner")}));
}

TEST(LayerRecord, ShadowWalkReachesEveryHandledAncestor)
{
    ZKGlobalDocumentData global;
    Export run(global);
    StyleParts parts;
    // The group gets an enabled shadow, and its shape child gets a different enabled shadow of its
    // own.
    parts.shadows = {styleShadow(true, 4, host::makeColor(0, 0, 0))};
    host::ObjectPtr group = makeGroup("MSLayerGroup", s("G"), {0, 0, 50, 50}, {makeShapeGroup(s("S"), {0, 0, 5, 5})});
    group->setValue(s("style"), hostStyle(parts));
    host::ObjectPtr shape = host::layersOf(group).front();
    StyleParts shapeParts;
    shapeParts.shadows = {styleShadow(true, 2, host::makeColor(1, 0, 0))};
    shape->setValue(s("style"), hostStyle(shapeParts));
    const host::ObjectPtr page = makePage(s("Page"), {group});
    const host::ObjectPtr clone = page->copy();
    run.buildWithClone(page, clone);
    run.handleAndLink();

    const auto shadowOf = [](const host::ObjectPtr &layer) {
        // Reads isEnabled of the first shadow in a clone layer's style.
        return layer->valueForKey(s("style")).toObject()->valueForKey(s("shadows")).toList().front().toObject()->valueForKey(s("isEnabled")).toBool();
    };
    const host::ObjectPtr groupClone = host::layersOf(clone).front();
    const host::ObjectPtr shapeClone = host::layersOf(groupClone).front();
    const auto record = recordNamed(run.data(), s("S"));
    // resetAllParentShadow turns off the shadow on the shape's clone and on its group's clone.
    // restoreAllParentShadow turns both back on.
    record->resetAllParentShadow();
    EXPECT_FALSE(shadowOf(shapeClone));
    EXPECT_FALSE(shadowOf(groupClone));
    record->restoreAllParentShadow();
    EXPECT_TRUE(shadowOf(shapeClone));
    EXPECT_TRUE(shadowOf(groupClone));
}

TEST(LayerRecord, ARenderedShapeTakesTheRenderedAreaAsFrameAndName)
{
    const QString cls = s("MSExportRequest class");
    const QString selector = s("exportRequestsFromExportableLayer:");
    // The current host method, if any, is saved so it can be put back at the end of the test.
    const host::Method *previous = host::ClassRegistry::findMethod(cls, selector);
    const host::Method saved = previous ? *previous : host::Method();
    // The host renders the shape with 5 units of blur on every side.
    host::ClassRegistry::defineMethod(cls, selector, [](host::Object &, const host::List &args) -> host::Value {
        const host::ObjectPtr layer = args.empty() ? nullptr : args.front().toObject();
        if (!layer)
            return host::List{};
        const host::Rect a = layer->valueForKey(s("absoluteRect")).toObject()->valueForKey(s("rect")).toRect();
        // For the shape below, the host rect 10, 20, 30, 40 becomes 5, 15, 40, 50.
        return host::List{host::makeObject(s("MSExportRequest"), {{s("scale"), 2.0}, {s("rect"), host::Rect{a.x - 5, a.y - 5, a.width + 10, a.height + 10}}})};
    });

    ZKGlobalDocumentData global;
    Export run(global);
    StyleParts parts;
    parts.fills = {styleFill(true, 0, host::makeColor(1, 0, 0))};
    // An enabled fill and an enabled blur make the shape a non-simple object, so its frame comes
    // from the rendered area.
    parts.blur = styleBlur(true, 5);
    host::ObjectPtr blurred = makeShapeGroup(s("Blurred"), {10, 20, 30, 40});
    blurred->setValue(s("style"), hostStyle(parts));
    run.run(makePage(s("Page"), {blurred}));
    const auto record = recordNamed(run.data(), s("Blurred"));
    EXPECT_FALSE(record->isSimpleObject());
    const QJsonObject e = record->dictionary();
    // "frame" is the rendered area of 5, 15, 40 and 50, while "frameOrigin" keeps the host rect of
    // 10, 20, 30 and 40.
    EXPECT_EQ(jsonString(e.value(QStringLiteral("frame")).toObject()),
              jsonString(QJsonObject{{s("x"), 5}, {s("y"), 15}, {s("width"), 40}, {s("height"), 50}}));
    EXPECT_EQ(jsonString(e.value(QStringLiteral("frameOrigin")).toObject()),
              jsonString(QJsonObject{{s("x"), 10}, {s("y"), 20}, {s("width"), 30}, {s("height"), 40}}));
    // The name is the hash taken with the rendered area, filed for the next equal shape.
    EXPECT_EQ(record->imageId(), record->hashForComparison());
    // The newest image storage entry pairs the hash with itself.
    EXPECT_EQ(run.data().tImagesStorage().entries().back(), std::make_pair(record->hashForComparison(), record->hashForComparison()));

    // Puts back the saved method, or installs one returning an empty value when none existed, so
    // later tests do not see this replacement.
    host::ClassRegistry::defineMethod(cls, selector, saved ? saved : host::Method([](host::Object &, const host::List &) -> host::Value { return {}; }));
}

// ---------------------------------------------------------------------------------------------
// The keyed archive of an outline

TEST(KeyedArchive, IsABinaryPropertyListOfTheKeyedArchiverLayout)
{
    // The path holds one move, one line, one curve and a close, using the even-odd rule.
    host::BezierPath hostPath;
    hostPath.moveTo({0, 0});
    hostPath.lineTo({10.5, 0});
    hostPath.curveTo({10.5, 20}, {12, 5}, {12, 15});
    hostPath.close();
    hostPath.windingRule = host::BezierPath::EvenOdd;
    const ZKPath path(hostPath);
    const QByteArray archive = zkKeyedArchiveOfPath(path);
    // A binary property list starts with the "bplist00" header.
    ASSERT_TRUE(archive.startsWith("bplist00"));
    // Building the same path again must give identical bytes.
    EXPECT_EQ(archive, zkKeyedArchiveOfPath(ZKPath(hostPath))); // deterministic
    // With no path the archive is empty.
    EXPECT_TRUE(zkKeyedArchiveOfPath(std::nullopt).isEmpty());

    // The trailer: one root object at index 0, and an offset table inside the file.
    const QByteArray trailer = archive.right(32);
    // Reads the 8-byte big-endian integer that starts at the given trailer offset.
    const auto be64 = [&](int at) {
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | static_cast<quint8>(trailer[at + i]);
        return v;
    };
    // Offset 16 holds the top object's index, which must be 0. Offset 24 holds the offset table's
    // position, which must lie before the trailer.
    EXPECT_EQ(be64(16), 0u);
    EXPECT_LT(be64(24), static_cast<quint64>(archive.size() - 32));

    const QString python = QStandardPaths::findExecutable(s("python3"));
    // Without python3 the test stops here, because the archive cannot be read back.
    ASSERT_FALSE(python.isEmpty()) << "python3 is not installed (./zk installs it); the archive is not read back";
    // The archive is written to a file in a private folder so the script can open it by path.
    const platform::FolderResult folder = platform::privateFolder(s("com.zakrel.tests.keyedarchive"));
    ASSERT_TRUE(folder.ok());
    const QString file = folder.path + s("/path.plist");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(archive);
    out.close();

    // Reads the archive back with the standard library's reader and prints what it holds.
    const QString script = s(R"PY(
import plistlib, struct, sys
p = plistlib.load(open(sys.argv[1], 'rb'))
assert p['$archiver'] == 'NSKeyedArchiver' and p['$version'] == 100000
objs = p['$objects']
assert objs[0] == '$null'
root = objs[p['$top']['root'].data]
cls = objs[root['$class'].data]
assert cls['$classname'] == 'NSBezierPath' and cls['$classes'] == ['NSBezierPath', 'NSObject']
data = root['ZKElements']; i = 0; out = []
while i < len(data):
    kind = data[i]; i += 1
    n = {0: 1, 1: 1, 2: 3, 3: 0}[kind]
    pts = struct.unpack('>%dd' % (2 * n), data[i:i + 16 * n]); i += 16 * n
    out.append('%d:%s' % (kind, ','.join('%g' % v for v in pts)))
print(root['ZKWindingRule'], root['ZKElementCount'], ' '.join(out))
)PY");
    // The script checks the archiver name and version, $null at index 0, and the root's class
    // chain. It then decodes ZKElements as a kind value followed by 1, 1, 3 or 0 points, each
    // point being two big-endian doubles (16 bytes). It prints the winding rule, the element count
    // and each element.
    QProcess process;
    process.start(python, {s("-c"), script, file});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Traced: EvenOdd comes out as 1, and there are four elements. The curve prints 12,5 then
    // 12,15 then 10.5,20, so the first point passed to curveTo is written last.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
              s("1 4 0:0,0 1:10.5,0 2:12,5,12,15,10.5,20 3:"));
}

TEST(KeyedArchive, WritesLargeCountsAndEveryValueKind)
{
    // More than 255 objects need two-byte references; long strings and data need an extra count.
    std::vector<ZKPlistObject> items;
    // Three hundred integers plus the other values exceed 255 objects, which forces 2-byte
    // references. Their sum is 1000 × (0 + … + 299) = 1000 × 44850 = 44850000, the first printed
    // value.
    for (int i = 0; i < 300; ++i)
        items.push_back(ZKPlistObject::integer(i * 1000));
    ZKPlistObject root = ZKPlistObject::dictionary();
    root.insert(s("many"), ZKPlistObject::array(std::move(items)))
        .insert(s("negative"), ZKPlistObject::integer(-2))
        .insert(s("real"), ZKPlistObject::real(0.25))
        .insert(s("flag"), ZKPlistObject::boolean(true))
        .insert(s("text"), ZKPlistObject::string(s("a fairly long ASCII text")))
        .insert(s("unicode"), ZKPlistObject::string(QString::fromUtf8("Grüße")))
        .insert(s("bytes"), ZKPlistObject::data(QByteArray(20, 'x')))
        .insert(s("uid"), ZKPlistObject::uid(300));
    const QByteArray plist = zkWriteBinaryPlist(root);
    // The byte 25 from the end is the trailer's object reference size field, at offset 7 of the
    // 32-byte trailer.
    EXPECT_EQ(static_cast<quint8>(plist.at(plist.size() - 25)), 2u); // object reference size

    const QString python = QStandardPaths::findExecutable(s("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is not installed (./zk installs it); the list is not read back";
    QProcess process;
    // Python reads the list from standard input and prints each value. The uid's .data gives back
    // 300.
    process.start(python, {s("-c"), s("import plistlib,sys; p = plistlib.loads(sys.stdin.buffer.read()); "
                                      "print(sum(p['many']), p['negative'], p['real'], p['flag'], p['text'], p['unicode'], "
                                      "p['bytes'] == b'x' * 20, p['uid'].data)")});
    // Closing the write channel after the bytes lets the reader see the end of its input.
    process.write(plist);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The umlaut string has to come back unchanged, so non-ASCII text must be written in a form
    // the standard reader decodes.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
              QString::fromUtf8("44850000 -2 0.25 True a fairly long ASCII text Grüße True 300"));
}
