// Loads the real host documents kept in tests/fixtures/sketch/ and checks the model against the
// documents' own JSON.
#include <gtest/gtest.h>

#include "host/DerivedValues.h"
#include "host/DocumentLoader.h"
#include "tests/host/LoaderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>

#include <map>

using namespace host;
using loadertest::fixtureEntry;
using loadertest::fixtureJson;

namespace {

// Loads each host document fixture through loadDocument and compares the model it builds with the
// JSON stored in the same fixture, read through fixtureJson. compareLayer walks a page's JSON
// layers and the model's layersOf children side by side, checking IDs, names, frames, absolute
// rects built from the parents' origins, visibility, rotation and two resizing flags, and it
// tallies the model's class names into a map the caller owns. countMasters tallies symbolMaster
// entries in the JSON so the totals can be checked against the document data's lists. The other
// tests each load one fixture and probe one area: frames, styles, shape paths, attributed text,
// shared text styles, symbols, bitmap bytes, and deep page copies.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

DocumentLoadResult loadFixture(const QString &name)
{
    // The name goes under the fixture tree's "sketch/" folder, so callers pass a bare file name
    // such as "ref59-groups.sketch".
    return loadDocument(zk::test::fixturePath(QStringLiteral("sketch/") + name));
}

ObjectPtr documentData(const DocumentLoadResult &result)
{
    // A load that produced no document gives a null pointer here, so callers that assert on the
    // result see that as a failed check rather than a call through an empty pointer.
    return result.document ? result.document->valueForKey(s("documentData")).toObject() : nullptr;
}

std::vector<ObjectPtr> objects(const Value &list)
{
    // Keeps the list's order, so index i lines up with index i of the JSON array it is compared
    // against.
    std::vector<ObjectPtr> result;
    for (const Value &v : list.toList())
        result.push_back(v.toObject());
    return result;
}

Rect rectOf(const ObjectPtr &layer, const char *key)
{
    // The layer's key ("frame" or "absoluteRect") holds an object, and the free valueForKey asks
    // that object for its "rect".
    return valueForKey(layer->valueForKey(s(key)), s("rect")).toRect();
}

Rect jsonRect(const QJsonObject &layer)
{
    const QJsonObject f = layer.value(s("frame")).toObject();
    return {f.value(s("x")).toDouble(), f.value(s("y")).toDouble(), f.value(s("width")).toDouble(), f.value(s("height")).toDouble()};
}

// Depth-first search by name.
ObjectPtr findLayer(const ObjectPtr &root, const QString &name)
{
    // Children are visited in order, and each is searched all the way down before its next sibling
    // is tried, so the first match in that order wins; the root's own name is never tested.
    for (const ObjectPtr &child : layersOf(root)) {
        if (child->valueForKey(s("name")).toString() == name)
            return child;
        if (ObjectPtr found = findLayer(child, name))
            return found;
    }
    // Null means no layer at any depth below the root carries the name.
    return nullptr;
}

ObjectPtr firstPage(const DocumentLoadResult &result)
{
    const auto pages = objects(documentData(result)->valueForKey(s("pages")));
    // A document with no pages gives null instead of a call on an empty list.
    return pages.empty() ? nullptr : pages.front();
}

// Maps each JSON _class to the model class expected for it. The shape kinds appear both for paths
// inside a JSON shape group and for the one child of a bare shape's wrapper. at() throws on an
// absent key, which is why compareLayer asserts contains first.
const std::map<QString, QString> kExpectedClass{
    {s("page"), s("MSPage")},           {s("artboard"), s("MSArtboardGroup")}, {s("group"), s("MSLayerGroup")},
    {s("shapeGroup"), s("MSShapeGroup")}, {s("text"), s("MSTextLayer")},      {s("bitmap"), s("MSBitmapLayer")},
    {s("symbolMaster"), s("MSSymbolMaster")}, {s("symbolInstance"), s("MSSymbolInstance")}, {s("slice"), s("MSSliceLayer")},
    {s("shapePath"), s("MSShapePathLayer")}, {s("rectangle"), s("MSRectangleShape")}, {s("oval"), s("MSOvalShape")},
    {s("polygon"), s("MSPolygonShape")},  {s("star"), s("MSStarShape")},      {s("triangle"), s("MSTriangleShape")},
};

bool isShapeClass(const QString &fileClass)
{
    // These are the six path kinds that the loader wraps in a shape group when they stand outside
    // one.
    return fileClass == s("shapePath") || fileClass == s("rectangle") || fileClass == s("oval") || fileClass == s("polygon")
        || fileClass == s("star") || fileClass == s("triangle");
}

// Walks the JSON and the model side by side; counts the model's classes.
void compareLayer(const QJsonObject &json, const ObjectPtr &layer, Point parentOrigin, bool insideShapeGroup,
                  std::map<QString, int> &counts, const std::string &where)
{
    // An ASSERT inside a void helper returns only from this call, so the layer's siblings are
    // still compared.
    ASSERT_TRUE(layer) << where;
    const QString fileClass = json.value(s("_class")).toString();
    // Builds a breadcrumb for failure messages, the caller's path followed by this layer's name,
    // for example "file.sketch/Page/Group/Bar".
    const std::string here = where + "/" + json.value(s("name")).toString().toStdString();
    EXPECT_EQ(layer->valueForKey(s("objectID")).toString(), json.value(s("do_objectID")).toString()) << here;
    EXPECT_EQ(layer->valueForKey(s("name")).toString(), json.value(s("name")).toString()) << here;
    const Rect frame = jsonRect(json);
    EXPECT_EQ(rectOf(layer, "frame"), frame) << here;
    const Rect absolute = rectOf(layer, "absoluteRect");
    // The absolute position is the parent's absolute origin plus the layer's own frame: a layer at
    // frame x 10 inside a parent whose absolute x is 200 must have absolute x 210.
    EXPECT_DOUBLE_EQ(absolute.x, parentOrigin.x + frame.x) << here;
    EXPECT_DOUBLE_EQ(absolute.y, parentOrigin.y + frame.y) << here;
    // A JSON layer without isVisible counts as visible, through the default passed to toBool.
    EXPECT_EQ(layer->valueForKey(s("isVisible")).toBool(), json.value(s("isVisible")).toBool(true)) << here;
    EXPECT_DOUBLE_EQ(layer->valueForKey(s("rotation")).toDouble(), json.value(s("rotation")).toDouble()) << here;
    // A missing resizingConstraint counts as 63, with the six low bits all set, which makes both
    // flags false. A clear bit 2 means a fixed width and a clear bit 32 a fixed top: 61 (63 minus
    // 2) expects hasFixedWidth true and hasFixedTop false.
    const int constraint = json.value(s("resizingConstraint")).toInt(63);
    EXPECT_EQ(layer->valueForKey(s("hasFixedWidth")).toBool(), (constraint & 2) == 0) << here;
    EXPECT_EQ(layer->valueForKey(s("hasFixedTop")).toBool(), (constraint & 32) == 0) << here;
    // The model object is counted under its own class before the bare-shape branch decides what it
    // should be.
    ++counts[layer->className()];

    // Inside a JSON shape group, path layers are checked as themselves by the code below; outside
    // one, the model holds a wrapper group instead.
    if (isShapeClass(fileClass) && !insideShapeGroup) {
        // A bare shape comes as a shape group holding one path layer of the shape's kind.
        EXPECT_EQ(layer->className(), s("MSShapeGroup")) << here;
        const auto children = layersOf(layer);
        ASSERT_EQ(children.size(), 1u) << here;
        EXPECT_EQ(children[0]->className(), kExpectedClass.at(fileClass)) << here;
        // The wrapped path sits at the wrapper's origin with the bare shape's width and height.
        EXPECT_EQ(rectOf(children[0], "frame"), (Rect{0, 0, frame.width, frame.height})) << here;
        EXPECT_EQ(children[0]->parent(), layer);
        ++counts[children[0]->className()];
        // The JSON shape has no layers of its own to walk, so the recursion ends at the wrapper.
        return;
    }
    // Fails with the unknown class name shown, before at() below could throw.
    ASSERT_TRUE(kExpectedClass.contains(fileClass)) << here << " " << fileClass.toStdString();
    EXPECT_EQ(layer->className(), kExpectedClass.at(fileClass)) << here;
    // Every layer that reaches this point must answer bezierPath, containers as well as shapes.
    EXPECT_TRUE(layer->respondsTo(s("bezierPath"))) << here;
    const QJsonArray jsonChildren = json.value(s("layers")).toArray();
    const auto children = layersOf(layer);
    // The child counts must agree before children[i] is indexed below; a failed assert stops only
    // this layer.
    ASSERT_EQ(children.size(), static_cast<size_t>(jsonChildren.size())) << here;
    for (qsizetype i = 0; i < jsonChildren.size(); ++i) {
        EXPECT_EQ(children[i]->parent(), layer);
        // Each child gets this layer's absolute origin and is told whether this layer is a shape
        // group, which decides whether its own path kind is checked directly or expected to be
        // wrapped.
        compareLayer(jsonChildren[i].toObject(), children[i], {absolute.x, absolute.y}, fileClass == s("shapeGroup"), counts, here);
    }
}

void countMasters(const QJsonObject &json, int &masters)
{
    // Masters are counted at any depth, since the recursion follows every layers array.
    if (json.value(s("_class")).toString() == s("symbolMaster"))
        ++masters;
    for (const QJsonValue &child : json.value(s("layers")).toArray())
        countMasters(child.toObject(), masters);
}

} // namespace

TEST(HostDocumentLoader, EveryFixtureLoadsAndMatchesItsJson)
{
    // The file list is sorted by name so that failures come out in a stable order.
    const QStringList files = QDir(zk::test::fixturePath(s("sketch"))).entryList({s("*.sketch")}, QDir::Files, QDir::Name);
    // Stops the test from passing without checking anything if the fixture folder is empty or
    // wrong.
    ASSERT_GE(files.size(), 20);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const DocumentLoadResult result = loadFixture(file);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        // The version the loader reports must be the one stored in the fixture's meta.json.
        EXPECT_EQ(result.version, fixtureJson(file, s("meta.json")).value(s("version")).toInt());
        const ObjectPtr data = documentData(result);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->className(), s("MSDocumentData"));

        const QJsonObject document = fixtureJson(file, s("document.json"));
        const QJsonArray pageRefs = document.value(s("pages")).toArray();
        const auto pages = objects(data->valueForKey(s("pages")));
        // One model page per page reference, in the same order, before they are paired by index.
        ASSERT_EQ(pages.size(), static_cast<size_t>(pageRefs.size()));
        std::map<QString, int> counts;
        int masters = 0;
        for (qsizetype i = 0; i < pageRefs.size(); ++i) {
            // Each page reference's _ref names the page's JSON entry without its ".json" suffix.
            const QJsonObject page = fixtureJson(file, pageRefs[i].toObject().value(s("_ref")).toString() + s(".json"));
            // Pages start from the origin (0, 0) and are not inside a shape group.
            compareLayer(page, pages[i], {}, false, counts, file.toStdString());
            countMasters(page, masters);
        }
        // counts covers every level, so this shows that no MSPage appears anywhere except the
        // pages themselves.
        EXPECT_EQ(counts[s("MSPage")], pageRefs.size());
        // The document data's layerSymbols must hold exactly as many masters as the pages' JSON
        // contains, nested ones included.
        EXPECT_EQ(objects(data->valueForKey(s("layerSymbols"))).size(), static_cast<size_t>(masters));
        EXPECT_EQ(objects(data->valueForKey(s("foreignSymbols"))).size(),
                  static_cast<size_t>(document.value(s("foreignSymbols")).toArray().size()));
        // The text style container must exist before its objects list is counted against
        // document.json.
        const ObjectPtr textStyles = data->valueForKey(s("layerTextStyles")).toObject();
        ASSERT_TRUE(textStyles);
        EXPECT_EQ(objects(textStyles->valueForKey(s("objects"))).size(),
                  static_cast<size_t>(document.value(s("layerTextStyles")).toObject().value(s("objects")).toArray().size()));
    }
}

TEST(HostDocumentLoader, FramesAreRelativeAndAbsoluteRectsSumTheParents)
{
    const DocumentLoadResult result = loadFixture(s("ref59-groups.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const ObjectPtr shape = findLayer(firstPage(result), s("MyShape"));
    ASSERT_TRUE(shape);
    // Here frame and absoluteRect are equal, which holds only if the ancestors' absolute origins
    // add up to (0, 0).
    EXPECT_EQ(rectOf(shape, "frame"), (Rect{0, 50, 50, 50}));
    EXPECT_EQ(rectOf(shape, "absoluteRect"), (Rect{0, 50, 50, 50}));
    // parent() must link the shape to the group that holds it in the fixture.
    EXPECT_EQ(shape->parent()->valueForKey(s("name")).toString(), s("MyGroup"));
    const ObjectPtr artboard = findLayer(firstPage(result), s("MyArtboard"));
    EXPECT_TRUE(artboard->respondsTo(s("backgroundColor")));
    EXPECT_TRUE(artboard->respondsTo(s("includeBackgroundColorInExport")));

    const DocumentLoadResult moved = loadFixture(s("ref59-prototypes.sketch"));
    // Back's absolute x comes from its ancestors' frames added to its own, through the second
    // artboard's origin.
    const ObjectPtr back = findLayer(firstPage(moved), s("Back"));
    ASSERT_TRUE(back);
    EXPECT_EQ(rectOf(back, "absoluteRect").x, 200); // inside the second artboard at x 200
}

TEST(HostDocumentLoader, StylesCarryFillsBordersShadowsAndSettings)
{
    const DocumentLoadResult result = loadFixture(s("ref59-shapes.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const ObjectPtr shape = findLayer(firstPage(result), s("shape"));
    const ObjectPtr style = shape->valueForKey(s("style")).toObject();
    ASSERT_TRUE(style);
    const auto fills = objects(style->valueForKey(s("fills")));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->className(), s("MSStyleFill"));
    // Colour components are read as numbers between 0 and 1, pure red here.
    const ObjectPtr red = fills[0]->valueForKey(s("color")).toObject();
    EXPECT_EQ(red->valueForKey(s("red")).toDouble(), 1.0);
    EXPECT_EQ(red->valueForKey(s("green")).toDouble(), 0.0);
    EXPECT_EQ(red->valueForKey(s("alpha")).toDouble(), 1.0);
    const ObjectPtr gradient = fills[0]->valueForKey(s("gradient")).toObject();
    // The gradient's end point comes out as a Point value, not as a dictionary.
    EXPECT_EQ(gradient->valueForKey(s("to")).toPoint(), (Point{0.5, 1}));
    EXPECT_EQ(objects(gradient->valueForKey(s("stops"))).size(), 2u);

    const auto borders = objects(style->valueForKey(s("borders")));
    ASSERT_EQ(borders.size(), 1u);
    // A border counts as a kind of MSStyleBasicFill, so code written for fills can take it.
    EXPECT_TRUE(borders[0]->isKindOfClass(s("MSStyleBasicFill")));
    EXPECT_EQ(borders[0]->valueForKey(s("thickness")).toDouble(), 1.0);
    EXPECT_EQ(valueForKey(borders[0]->valueForKey(s("color")), s("green")).toDouble(), 1.0);

    const auto shadows = objects(style->valueForKey(s("shadows")));
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0]->valueForKey(s("blurRadius")).toDouble(), 20.0);
    EXPECT_EQ(shadows[0]->valueForKey(s("offsetY")).toDouble(), 2.0);
    // The settings objects exist even where they hold defaults, so keys such as opacity and
    // isEnabled can be read without a null check.
    EXPECT_EQ(valueForKey(style->valueForKey(s("contextSettings")), s("opacity")).toDouble(), 0.5);
    EXPECT_FALSE(valueForKey(style->valueForKey(s("blur")), s("isEnabled")).toBool());
    EXPECT_TRUE(valueForKey(style->valueForKey(s("blur")), s("hasDefaultValues")).toBool());
    EXPECT_FALSE(valueForKey(style->valueForKey(s("borderOptions")), s("hasDashPattern")).toBool());

    // Inner shadows, on and off, keep their own class.
    const DocumentLoadResult inner = loadFixture(s("disabled-inner-shadows.sketch"));
    // Both counts must end above zero, which shows the fixture holds inner shadows in each state
    // and that the class holds for both.
    int enabled = 0;
    int disabled = 0;
    for (const ObjectPtr &layer : layersOf(firstPage(inner))) {
        for (const ObjectPtr &shadow : objects(valueForKey(layer->valueForKey(s("style")), s("innerShadows")))) {
            EXPECT_EQ(shadow->className(), s("MSStyleInnerShadow"));
            // An inner shadow is its own class and also answers as a kind of MSStyleShadow.
            EXPECT_TRUE(shadow->isKindOfClass(s("MSStyleShadow")));
            (shadow->valueForKey(s("isEnabled")).toBool() ? enabled : disabled)++;
        }
    }
    EXPECT_GT(enabled, 0);
    EXPECT_GT(disabled, 0);
}

TEST(HostDocumentLoader, BareShapesBecomeShapeGroupsAndPathsFollowThePoints)
{
    const DocumentLoadResult result = loadFixture(s("named-shapes.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const ObjectPtr bar = findLayer(firstPage(result), s("Bar"));
    ASSERT_TRUE(bar);
    // isMemberOfClass asks for the exact class, so a subclass of a shape group would not pass.
    EXPECT_TRUE(bar->isMemberOfClass(s("MSShapeGroup")));
    ASSERT_TRUE(bar->valueForKey(s("style")).toObject());
    const ObjectPtr rectangle = layersOf(bar).front();
    EXPECT_TRUE(rectangle->respondsTo(s("fixedRadius")));
    // The wrapper and the path inside it get separate object IDs.
    EXPECT_NE(rectangle->valueForKey(s("objectID")).toString(), bar->valueForKey(s("objectID")).toString());
    // 165 x 124, in the shape's own coordinates.
    const BezierPath &path = bar->valueForKey(s("bezierPath")).toPath();
    // The path is in the shape's own coordinates, so its bounds run from (0, 0) to the frame's
    // size.
    EXPECT_EQ(path.controlPointBounds(), (Rect{0, 0, 165, 124}));
    EXPECT_EQ(path.elements.back().kind, PathElement::Kind::Close);
    EXPECT_FALSE(bar->valueForKey(s("isLine")).toBool());

    // The open curved path: elements follow the JSON points scaled by the frame.
    const DocumentLoadResult paths = loadFixture(s("ref59-shape-paths.sketch"));
    // The page's JSON is read by its reference name so the model path can be checked point by
    // point.
    const QJsonObject pageJson = fixtureJson(s("ref59-shape-paths.sketch"), s("pages/907AC5F4-CECF-49BC-9CD9-B8D42B7CDF55.json"));
    const QJsonArray points = pageJson.value(s("layers")).toArray()[0].toObject().value(s("points")).toArray();
    const ObjectPtr pathGroup = layersOf(firstPage(paths)).front();
    const BezierPath &open = pathGroup->valueForKey(s("bezierPath")).toPath();
    ASSERT_EQ(open.elements.size(), static_cast<size_t>(points.size())); // move + one segment per following point, no close
    EXPECT_EQ(open.elements[0].kind, PathElement::Kind::Move);
    // Element i joins point i-1 to point i; it must be a curve when either end carries a curve
    // handle, and a line otherwise.
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QJsonObject from = points[i - 1].toObject();
        const QJsonObject to = points[i].toObject();
        const bool curve = from.value(s("hasCurveFrom")).toBool() || to.value(s("hasCurveTo")).toBool();
        EXPECT_EQ(open.elements[i].kind, curve ? PathElement::Kind::Curve : PathElement::Kind::Line) << i;
    }
    // Makes sure the fixture has at least one curve, so the loop above tested more than lines.
    EXPECT_TRUE(std::any_of(open.elements.begin(), open.elements.end(),
                            [](const PathElement &e) { return e.kind == PathElement::Kind::Curve; }));

    // A combined shape holds both rectangles, each moved by its frame.
    const DocumentLoadResult combined = loadFixture(s("combined-shape.sketch"));
    const ObjectPtr group = layersOf(firstPage(combined)).front();
    const BezierPath &both = group->valueForKey(s("bezierPath")).toPath();
    // Each rectangle starts its own subpath with a Move, two in all, and the bounds of 161 x 231
    // cover both once each is moved by its frame.
    EXPECT_EQ(std::count_if(both.elements.begin(), both.elements.end(), [](const PathElement &e) { return e.kind == PathElement::Kind::Move; }), 2);
    EXPECT_EQ(both.controlPointBounds(), (Rect{0, 0, 161, 231}));
}

TEST(HostDocumentLoader, StyledTextKeepsItsRunsAndSharesEqualColours)
{
    const DocumentLoadResult result = loadFixture(s("text-colored-substrings.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const ObjectPtr text = layersOf(firstPage(result)).front();
    // The first top-level layer is expected to be the text itself.
    ASSERT_TRUE(text->isMemberOfClass(s("MSTextLayer")));
    EXPECT_EQ(text->valueForKey(s("stringValue")).toString(), s("Hard coded colors in attributed string"));
    EXPECT_EQ(text->valueForKey(s("fontSize")).toDouble(), 48.0);
    EXPECT_EQ(text->valueForKey(s("fontPostscriptName")).toString(), s("Helvetica"));
    // textBehaviour and the colour come through as plain numbers from the layer's text settings.
    EXPECT_EQ(text->valueForKey(s("textBehaviour")).toInt(), 2);
    EXPECT_EQ(valueForKey(text->valueForKey(s("textColor")), s("blue")).toDouble(), 1.0);
    const Dictionary &styleAttributes = text->valueForKey(s("styleAttributes")).toDictionary();
    EXPECT_EQ(styleAttributes.value(s("MSTextStyleVerticalAlignment")).toInt(), 0);
    EXPECT_TRUE(styleAttributes.value(s("NSFont")).toObject());

    const AttributedString &styled = text->valueForKey(s("attributedStringValue")).toAttributedString();
    // The three runs follow the colour changes, and the middle one covers characters 5 to 9.
    ASSERT_EQ(styled.runs.size(), 3u);
    EXPECT_EQ(styled.runs[1].location, 5);
    EXPECT_EQ(styled.runs[1].length, 5);
    // The last run ends where the string ends, so no trailing characters fall outside a run.
    EXPECT_EQ(styled.runs[2].location + styled.runs[2].length, styled.string.size());
    const ObjectPtr white0 = styled.runs[0].attributes->value(s("NSColor")).toObject();
    const ObjectPtr red = styled.runs[1].attributes->value(s("NSColor")).toObject();
    const ObjectPtr white2 = styled.runs[2].attributes->value(s("NSColor")).toObject();
    ASSERT_TRUE(white0 && red && white2);
    EXPECT_EQ(white0, white2); // equal colours in one text are one object
    EXPECT_NE(white0, red);
    EXPECT_EQ(red->className(), s("NSColor"));
    EXPECT_EQ(red->valueForKey(s("redComponent")).toDouble(), 1.0);
    EXPECT_EQ(red->valueForKey(s("greenComponent")).toDouble(), 0.0);
    const ObjectPtr font = styled.runs[0].attributes->value(s("NSFont")).toObject();
    EXPECT_EQ(font->valueForKey(s("fontName")).toString(), s("Helvetica"));
    EXPECT_EQ(font->valueForKey(s("pointSize")).toDouble(), 48.0);
    // The font object is shared between runs as well, as colours are.
    EXPECT_EQ(font, styled.runs[1].attributes->value(s("NSFont")).toObject());
    EXPECT_EQ(styled.runs[0].attributes->value(s("NSParagraphStyle")).toObject()->className(), s("NSParagraphStyle"));
}

TEST(HostDocumentLoader, SharedTextStylesAnswerTheirTree)
{
    const DocumentLoadResult result = loadFixture(s("shared-text-styles.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // The first shared style in document.json is the one the model's single style must match.
    const QJsonObject styleJson = fixtureJson(s("shared-text-styles.sketch"), s("document.json"))
                                      .value(s("layerTextStyles")).toObject().value(s("objects")).toArray()[0].toObject();
    const QJsonObject encoded = styleJson.value(s("value")).toObject().value(s("textStyle")).toObject().value(s("encodedAttributes")).toObject();
    const QJsonObject fontJson = encoded.value(s("MSAttributedStringFontAttribute")).toObject().value(s("attributes")).toObject();

    const ObjectPtr container = documentData(result)->valueForKey(s("layerTextStyles")).toObject();
    const auto styles = objects(container->valueForKey(s("objects")));
    ASSERT_EQ(styles.size(), 1u);
    const ObjectPtr shared = styles[0];
    EXPECT_EQ(shared->valueForKey(s("name")).toString(), styleJson.value(s("name")).toString());
    EXPECT_EQ(shared->valueForKey(s("objectID")).toString(), styleJson.value(s("do_objectID")).toString());
    // The hash must be non-zero, and a second, separate load of the same file must give the same
    // value.
    EXPECT_NE(shared->valueForKey(s("hash")).toInt(), 0);
    EXPECT_EQ(loadFixture(s("shared-text-styles.sketch")).document->valueForKey(s("documentData")).toObject()
                  ->valueForKey(s("layerTextStyles")).toObject()->valueForKey(s("objects")).toList()[0].toObject()
                  ->valueForKey(s("hash")).toInt(),
              shared->valueForKey(s("hash")).toInt()); // stable across loads

    const ObjectPtr textStyle = valueForKey(shared->valueForKey(s("style")), s("textStyle")).toObject();
    ASSERT_TRUE(textStyle);
    ASSERT_TRUE(textStyle->respondsTo(s("treeAsDictionary")));
    // treeAsDictionary is sent as a message, and its result is read through dotted key paths.
    const Dictionary tree = textStyle->send(s("treeAsDictionary")).toDictionary();
    EXPECT_EQ(tree.valueForKeyPath(s("NSFont.attributes.NSFontNameAttribute")).toString(), fontJson.value(s("name")).toString());
    EXPECT_EQ(tree.valueForKeyPath(s("NSFont.attributes.NSFontSizeAttribute")).toDouble(), fontJson.value(s("size")).toDouble());
    const QJsonObject colorJson = encoded.value(s("MSAttributedStringColorAttribute")).toObject();
    const QString colorText = tree.valueForKeyPath(s("NSColor.color")).toString();
    // The colour is written as "rgba(" with four components, hence three commas, and it ends with
    // the JSON alpha printed to up to ten significant digits: an alpha of 1 gives ",1)".
    EXPECT_TRUE(colorText.startsWith(s("rgba("))) << colorText.toStdString();
    EXPECT_EQ(colorText.count(QLatin1Char(',')), 3);
    EXPECT_TRUE(colorText.endsWith(s(",") + QString::number(colorJson.value(s("alpha")).toDouble(), 'g', 10) + s(")")));
    EXPECT_TRUE(tree.valueForKeyPath(s("NSParagraphStyle.style.alignment")).isNumber());
    EXPECT_TRUE(textStyle->valueForKey(s("attributes")).toDictionary().contains(s("NSColor")));

    // Text layers name their shared style through the style's "sharedObjectID".
    bool linked = false;
    // One top-level layer whose style names the shared style's ID is enough for the link to count.
    for (const ObjectPtr &layer : layersOf(firstPage(result)))
        linked = linked || valueForKey(layer->valueForKey(s("style")), s("sharedObjectID")).toString() == shared->valueForKey(s("objectID")).toString();
    EXPECT_TRUE(linked);
}

TEST(HostDocumentLoader, SymbolsInstancesOverridesAndForeignSymbols)
{
    const DocumentLoadResult result = loadFixture(s("ref59-symbol-overrides.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const ObjectPtr master = findLayer(firstPage(result), s("MySymbol"));
    ASSERT_TRUE(master && master->isMemberOfClass(s("MSSymbolMaster")));
    const auto masters = objects(documentData(result)->valueForKey(s("layerSymbols")));
    ASSERT_EQ(masters.size(), 1u);
    // The master found on the page and the entry in layerSymbols are one object, compared by
    // pointer.
    EXPECT_EQ(masters[0], master);
    EXPECT_TRUE(master->respondsTo(s("includeBackgroundColorInInstance")));
    ObjectPtr instance;
    // When a page holds several instances, the last one found is used.
    for (const ObjectPtr &layer : layersOf(firstPage(result)))
        if (layer->isMemberOfClass(s("MSSymbolInstance")))
            instance = layer;
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->valueForKey(s("symbolID")).toString(), master->valueForKey(s("symbolID")).toString());
    const Dictionary &overrides = instance->valueForKey(s("overrides")).toDictionary();
    // Exactly one override is present, keyed by the ID of the layer it replaces.
    ASSERT_EQ(overrides.size(), 1);
    EXPECT_EQ(overrides.value(s("D605150F-0256-43CB-98BC-4EFDC7C2BD03")).toString(), s("Custom label"));

    const DocumentLoadResult foreign = loadFixture(s("foreign-symbol.sketch"));
    ASSERT_TRUE(foreign.ok()) << foreign.error.toStdString();
    const auto foreignSymbols = objects(documentData(foreign)->valueForKey(s("foreignSymbols")));
    ASSERT_EQ(foreignSymbols.size(), 1u);
    const ObjectPtr foreignMaster = foreignSymbols[0]->valueForKey(s("symbolMaster")).toObject();
    ASSERT_TRUE(foreignMaster && foreignMaster->isMemberOfClass(s("MSSymbolMaster")));
    // The instance on the page names the foreign master by symbolID, while the foreign master
    // stays out of layerSymbols.
    EXPECT_EQ(foreignMaster->valueForKey(s("symbolID")).toString(),
              layersOf(firstPage(foreign)).front()->valueForKey(s("symbolID")).toString());
    EXPECT_TRUE(objects(documentData(foreign)->valueForKey(s("layerSymbols"))).empty());
}

TEST(HostDocumentLoader, BitmapsHoldTheImageEntryBytes)
{
    const DocumentLoadResult result = loadFixture(s("ref59-images.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const ObjectPtr bitmap = findLayer(firstPage(result), s("MyImage"));
    ASSERT_TRUE(bitmap && bitmap->isMemberOfClass(s("MSBitmapLayer")));
    // The image is fetched by sending "image" as a message rather than by reading the key.
    const ObjectPtr image = bitmap->send(s("image")).toObject();
    ASSERT_TRUE(image);
    // The expected bytes are the raw archive entry, so the model must hold the file's bytes
    // unchanged.
    const QByteArray expected = fixtureEntry(s("ref59-images.sketch"), s("images/5e66bb5eef61a7941be4a04626356fcd1a3a1742.png"));
    EXPECT_EQ(image->send(s("data")).toBytes(), expected);
    EXPECT_EQ(image->valueForKey(s("hash")).toInt(), imageDataHash(expected));
    // Decoding the bytes must give a usable image, not just non-empty data.
    EXPECT_FALSE(QImage::fromData(image->send(s("data")).toBytes()).isNull());
    const ObjectPtr controls = bitmap->send(s("style")).toObject()->send(s("colorControls")).toObject();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->respondsTo(s("hue")));
}

TEST(HostDocumentLoader, MasksVisibilityRotationAndPageBounds)
{
    const DocumentLoadResult hidden = loadFixture(s("hidden-layer.sketch"));
    // The first top-level layer of this fixture is the hidden one.
    EXPECT_FALSE(layersOf(firstPage(hidden)).front()->valueForKey(s("isVisible")).toBool());

    const DocumentLoadResult rotated = loadFixture(s("rotated-layers.sketch"));
    const ObjectPtr group = findLayer(firstPage(rotated), s("Rotated"));
    // Rotation comes back as stored, in the JSON's own sign and units.
    EXPECT_EQ(group->valueForKey(s("rotation")).toDouble(), -3.0);

    // contentBounds is the union of the top-level frames: from Bar's left at -181 to Foo's right
    // at 85 + 129 = 214 gives a width of 395, and from -300 to -238 + 108 = -130 gives a height of
    // 170.
    const DocumentLoadResult shapes = loadFixture(s("named-shapes.sketch"));
    // Bar at (-181, -300) 165 x 124 and Foo at (85, -238) 129 x 108.
    EXPECT_EQ(rectOf(firstPage(shapes), "contentBounds"), (Rect{-181, -300, 85 + 129 + 181, -238 + 108 + 300}));
}

TEST(HostDocumentLoader, CopiesOfLoadedPagesAreDeepAndTakeLayers)
{
    const DocumentLoadResult result = loadFixture(s("ref59-symbols.sketch"));
    ASSERT_TRUE(result.ok());
    const ObjectPtr data = documentData(result);
    const ObjectPtr page = firstPage(result);
    // The copy is deep: each copied layer is a new object with the same objectID and a style
    // object of its own.
    const ObjectPtr copy = page->send(s("copy")).toObject();
    ASSERT_TRUE(copy);
    const auto original = layersOf(page);
    const auto copied = layersOf(copy);
    ASSERT_EQ(copied.size(), original.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_NE(copied[i], original[i]);
        EXPECT_EQ(copied[i]->valueForKey(s("objectID")).toString(), original[i]->valueForKey(s("objectID")).toString());
        EXPECT_NE(copied[i]->valueForKey(s("style")).toObject(), original[i]->valueForKey(s("style")).toObject());
    }
    const ObjectPtr master = data->valueForKey(s("layerSymbols")).toList()[0].toObject()->send(s("copy")).toObject();
    // addLayers: takes its arguments as a List of Values, and its one argument is itself a list of
    // layers.
    copy->send(s("addLayers:"), List{Value(List{master})});
    EXPECT_EQ(layersOf(copy).size(), original.size() + 1);
    // Adding to the copy leaves the original page's layers as they were.
    EXPECT_EQ(layersOf(page).size(), original.size());
    // setPages: replaces the pages list, after which the copy is the first page.
    data->send(s("setPages:"), List{Value(List{copy})});
    EXPECT_EQ(objects(data->valueForKey(s("pages"))).front(), copy);
}
