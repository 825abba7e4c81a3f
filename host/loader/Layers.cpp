/*
 * Turns the layer tree of a document's JSON into host objects. LayerReader::read maps each layer's
 * file class to a host class through classTable, fills the properties all layers share in
 * readCommon, then the properties of its kind, recurses into the children of group classes through
 * readChildren, and builds a bezierPath from points, from the children of a shape group, or from
 * the frame. A path shape met outside a shape group goes through readShape instead, which wraps it
 * in a shape group and reads the shape a second time through read as the group's only child.
 * Symbol instances gather overrides from "overrideValues" through forEachOverride and merge in the
 * older "overrides" tree. Each finished layer is squeezed and handed to the context's shareTables;
 * the two free functions at the end read shared styles into MSSharedStyle objects.
 */
#include "host/loader/Paths.h"
#include "host/loader/Reader.h"

#include "host/DerivedValues.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtEndian>
#include <QUuid>

#include <optional>
#include <span>

namespace host::loader {

namespace {

// Turns a Latin-1 literal into a QString, for property names taken from a list of C strings.
QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The one table from the file's classes to the host's.
const QHash<QString, QString> &classTable()
{
    // Built once on first use; a "_class" missing from the table becomes kUnknownClass in read.
    static const QHash<QString, QString> table{
        {QStringLiteral("page"), QStringLiteral("MSPage")},
        {QStringLiteral("artboard"), QStringLiteral("MSArtboardGroup")},
        {QStringLiteral("group"), QStringLiteral("MSLayerGroup")},
        {QStringLiteral("shapeGroup"), QStringLiteral("MSShapeGroup")},
        {QStringLiteral("text"), QStringLiteral("MSTextLayer")},
        {QStringLiteral("bitmap"), QStringLiteral("MSBitmapLayer")},
        {QStringLiteral("symbolMaster"), QStringLiteral("MSSymbolMaster")},
        {QStringLiteral("symbolInstance"), QStringLiteral("MSSymbolInstance")},
        {QStringLiteral("slice"), QStringLiteral("MSSliceLayer")},
        {QStringLiteral("shapePath"), QStringLiteral("MSShapePathLayer")},
        {QStringLiteral("rectangle"), QStringLiteral("MSRectangleShape")},
        {QStringLiteral("oval"), QStringLiteral("MSOvalShape")},
        {QStringLiteral("polygon"), QStringLiteral("MSPolygonShape")},
        {QStringLiteral("star"), QStringLiteral("MSStarShape")},
        {QStringLiteral("triangle"), QStringLiteral("MSTriangleShape")},
    };
    return table;
}

// A layer of this class keeps only its file class, name, ID and frame: no style, children or path.
const QString kUnknownClass = QStringLiteral("MSUnknownLayer");

// Layers of these classes get children through readChildren in read; an MSShapeGroup's children
// are read as inside a shape group.
bool isGroupClass(const QString &hostClass)
{
    return hostClass == QLatin1String("MSPage") || hostClass == QLatin1String("MSArtboardGroup")
        || hostClass == QLatin1String("MSLayerGroup") || hostClass == QLatin1String("MSShapeGroup")
        || hostClass == QLatin1String("MSSymbolMaster");
}

// Outside a shape group, layers of these classes are wrapped by readShape; inside one, they get a
// bezierPath built from their points.
bool isPathClass(const QString &hostClass)
{
    return hostClass == QLatin1String("MSShapePathLayer") || hostClass == QLatin1String("MSRectangleShape")
        || hostClass == QLatin1String("MSOvalShape") || hostClass == QLatin1String("MSPolygonShape")
        || hostClass == QLatin1String("MSStarShape") || hostClass == QLatin1String("MSTriangleShape");
}

// A stable object ID for the path layer the loader adds under a bare shape.
QString derivedObjectID(const QString &objectID)
{
    // A name-based (version 5) UUID in a fixed namespace, so the same object ID yields the same
    // derived ID on every load, uppercase and without braces, as the name is the ID with "/path"
    // appended.
    static const QUuid space(QStringLiteral("{5b0d2f4e-8f57-4c1a-9a55-0b8a3c6d2e71}"));
    return QUuid::createUuidV5(space, objectID + QStringLiteral("/path")).toString(QUuid::WithoutBraces).toUpper();
}

Rect frameOf(const ObjectPtr &layer)
{
    // The layer must not be null; callers skip null children before calling.
    return valueForKey(layer->valueForKey(QStringLiteral("frame")), QStringLiteral("rect")).toRect();
}

// Marks which layers a clipping mask applies to: a mask clips the siblings above it (later in the
// list) until a sibling breaks the chain.
void markMaskedLayers(const List &children)
{
    // Example: children [A (mask), B, C (breaks the chain), D]: A gets isMasked false and
    // isPartOfClippingMask true and turns the mask on; B is masked; C switches it off before being
    // marked, so C and D are not. Objects that are not layers are passed over without touching the
    // chain, and a mask that also breaks the chain starts a new one.
    bool maskActive = false;
    for (const Value &value : children) {
        const ObjectPtr child = value.toObject();
        if (!child || !child->isKindOfClass(QStringLiteral("MSLayer")))
            continue;
        if (child->valueForKey(QStringLiteral("shouldBreakMaskChain")).toBool())
            maskActive = false;
        const bool isMask = child->valueForKey(QStringLiteral("hasClippingMask")).toBool();
        // Replaces the provisional values readCommon set from the layer's own flags alone.
        child->setValue(QStringLiteral("isMasked"), maskActive);
        child->setValue(QStringLiteral("isPartOfClippingMask"), isMask || maskActive);
        if (isMask)
            maskActive = true;
    }
}

void setLineFlags(Object &group, const List &children)
{
    // All three flags are written on every call, false unless the group holds exactly one path
    // layer whose path is one move followed by one line.
    bool isLine = false;
    bool vertical = false;
    bool horizontal = false;
    if (children.size() == 1) {
        const ObjectPtr only = children.front().toObject();
        // Without an object the path is empty, so the two-element check below fails.
        const BezierPath &path = only ? only->valueForKey(QStringLiteral("bezierPath")).toPath() : BezierPath{};
        if (only && isPathClass(only->className()) && path.elements.size() == 2
            && path.elements[0].kind == PathElement::Kind::Move && path.elements[1].kind == PathElement::Kind::Line) {
            isLine = true;
            // Example: (0,0) to (0,10) is vertical only; a line whose two points are equal is both
            // vertical and horizontal.
            vertical = path.elements[0].points[0].x == path.elements[1].points[0].x;
            horizontal = path.elements[0].points[0].y == path.elements[1].points[0].y;
        }
    }
    group.setValue(QStringLiteral("isLine"), isLine);
    group.setValue(QStringLiteral("isVerticalLine"), isLine && vertical);
    group.setValue(QStringLiteral("isHorizontalLine"), isLine && horizontal);
}

// A shape group's outline: the outlines of its shapes, each moved by its frame's origin.
BezierPath combinedPath(const List &children, int windingRule)
{
    // Children that are neither path layers nor shape groups, text for instance, add nothing; each
    // added outline is offset by its child's frame origin into the group's space.
    BezierPath path;
    path.windingRule = windingRule;
    for (const Value &value : children) {
        const ObjectPtr child = value.toObject();
        if (!child || !(isPathClass(child->className()) || child->className() == QLatin1String("MSShapeGroup")))
            continue;
        const Rect frame = frameOf(child);
        appendPath(path, child->valueForKey(QStringLiteral("bezierPath")).toPath(), frame.x, frame.y);
    }
    return path;
}

Rect unionOfFrames(const List &children)
{
    // Example: frames (0,0,10,10) and (20,5,5,5) give left 0, top 0, right 25, bottom 10, so
    // (0,0,25,10); with no object children the default Rect is returned.
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const Value &value : children) {
        const ObjectPtr child = value.toObject();
        if (!child)
            continue;
        const Rect r = frameOf(child);
        if (!any) {
            left = r.x, top = r.y, right = r.x + r.width, bottom = r.y + r.height;
            any = true;
        } else {
            left = std::min(left, r.x), top = std::min(top, r.y);
            right = std::max(right, r.x + r.width), bottom = std::max(bottom, r.y + r.height);
        }
    }
    return any ? Rect{left, top, right - left, bottom - top} : Rect{};
}

// Bounds both the number of levels in an override name and the recursion of readOverrideTree.
constexpr int kMaxOverrideDepth = 64;

// Recursive: each level's dictionary is copied, the deeper value inserted into the copy and the
// copy written back, so siblings already present survive. Example: path [A, B], name "stringValue"
// gives {A: {B: {stringValue: value}}}; recursion depth equals the path length, at most
// kMaxOverrideDepth.
void insertOverride(Dictionary &level, std::span<const QString> path, const QString &name, Value value)
{
    if (path.empty()) {
        level.insert(name, std::move(value));
        return;
    }
    Dictionary child = level.value(path.front()).toDictionary();
    insertOverride(child, path.subspan(1), name, std::move(value));
    level.insert(path.front(), Value(std::move(child)));
}

// Calls visit(levels, property, value) for each entry of "overrideValues" whose name reads as a
// path of layer IDs and a property ("A/B_stringValue": levels A, B and the property
// "stringValue"). A name that cannot name a layer is skipped: no instance nests deeper than
// kMaxOverrideDepth.
template<typename Visit>
void forEachOverride(const QJsonArray &values, Visit visit)
{
    for (const QJsonValue &item : values) {
        const QJsonObject entry = item.toObject();
        const QString name = entry.value(u"overrideName").toString();
        // The last underscore splits path from property, so "A/B_color:fill-0" gives levels [A, B]
        // and property "color:fill-0"; a name with no underscore, or one only at the start, gives
        // underscore <= 0 and is skipped.
        const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
        if (underscore <= 0)
            continue;
        const QStringList path = name.left(underscore).split(QLatin1Char('/'));
        // Rejecting empty segments ("A//B_x", "/A_x") guarantees at least one non-empty level,
        // which callers rely on when they take levels.back().
        if (path.size() > kMaxOverrideDepth || path.contains(QString()))
            continue;
        visit(std::span<const QString>(path.cbegin(), path.cend()), name.mid(underscore + 1), entry.value(u"value"));
    }
}

// Text-style overrides of an instance, nested by the path of the text layer as "overrides" nests
// text: {A: {B: shared style ID}}. The export does not read them; the renderer draws them.
Dictionary readTextStyleOverrides(const QJsonArray &values)
{
    // The last level names the text layer itself and becomes a key under its parents:
    // "A/B_textStyle" gives {A: {B: ID}}, and "A_textStyle" gives {A: ID}. Values that are not
    // strings are dropped.
    Dictionary overrides;
    forEachOverride(values, [&](std::span<const QString> levels, const QString &property, const QJsonValue &value) {
        if (property == QLatin1String("textStyle") && value.isString())
            insertOverride(overrides, levels.first(levels.size() - 1), levels.back(), value.toString());
    });
    return overrides;
}

// Style overrides of an instance: a shared layer style ("A/B_layerStyle": its ID), and the colour
// (or gradient), opacity and blend mode of a layer's fills, borders and shadows ("A/B_color:fill-0":
// the colour of the first fill; "opacity:border-1", "blendMode:fill-0": numbers), nested as
// "overrides" nests a swapped symbol: {A: {B: {"layerStyle": ID, "color:fill-0": MSColor}}}. The
// export does not read them; the renderer draws them.
Dictionary readStyleOverrides(const QJsonArray &values)
{
    // Unlike text styles, every level is a path step and the property is the key inside the last
    // one: "A/B_opacity:fill-0" = 0.5 gives {A: {B: {"opacity:fill-0": 0.5}}}.
    Dictionary overrides;
    forEachOverride(values, [&](std::span<const QString> levels, const QString &property, const QJsonValue &value) {
        if (property == QLatin1String("layerStyle") && value.isString()) {
            insertOverride(overrides, levels, property, value.toString());
        } else if (property.startsWith(QLatin1String("color:")) && value.isObject()) {
            // A colour override whose "_class" is "gradient" is read as a gradient, any other
            // object as a colour.
            const bool gradient = value.toObject().value(u"_class").toString() == QLatin1String("gradient");
            insertOverride(overrides, levels, property, gradient ? readGradient(value) : readColor(value));
        } else if ((property.startsWith(QLatin1String("opacity:")) || property.startsWith(QLatin1String("blendMode:")))
                   && value.isDouble() && isSaneNumber(value.toDouble())) {
            insertOverride(overrides, levels, property, value.toDouble());
        }
    });
    return overrides;
}

} // namespace

ObjectPtr LayerReader::read(QJsonObject json, Point parentOrigin, int depth, bool insideShapeGroup,
                            const std::vector<QByteArrayView> *lazyChildren)
{
    // Counted on every call, including the second call readShape makes for a bare shape's path
    // layer at depth + 1.
    m_context.countLayer(depth);
    const QString fileClass = json.value(u"_class").toString();
    const QString hostClass = classTable().value(fileClass, kUnknownClass);
    // insideShapeGroup is true for a shape group's children and for readShape's own call, which is
    // what keeps that call from landing here again.
    if (isPathClass(hostClass) && !insideShapeGroup)
        return readShape(json, parentOrigin, depth);

    const Rect frame = readRect(json.value(u"frame"));
    // Origins accumulate down the tree: a parent at (100,50) and a frame at (10,20) give (110,70).
    const Point absolute{parentOrigin.x + frame.x, parentOrigin.y + frame.y};
    // Created before the unknown-class check so that unknown layers also get an object to hold
    // their few fields.
    ObjectPtr layer = Object::create(hostClass);
    if (hostClass == kUnknownClass) {
        // Kept so that the export can name what it skips; it is none of the layer kinds.
        layer->setValue(QStringLiteral("fileClass"), fileClass);
        layer->setValue(QStringLiteral("name"), json.value(u"name").toString());
        layer->setValue(QStringLiteral("objectID"), json.value(u"do_objectID").toString());
        layer->setValue(QStringLiteral("frame"), makeRectObject(frame));
        // Unknown layers are finished here, skipping readCommon, children and the path.
        layer->squeeze();
        m_context.shareTables(layer);
        return layer;
    }
    // Must come before readText, which reads the "style" readCommon sets.
    readCommon(*layer, json, frame, absolute);

    if (hostClass == QLatin1String("MSTextLayer")) {
        readText(*layer, json);
    } else if (hostClass == QLatin1String("MSBitmapLayer")) {
        try {
            // An image that cannot be read is reported and the layer is kept.
            layer->setValue(QStringLiteral("image"), m_context.image(json.value(u"image")));
        } catch (const UnreadableData &unreadable) {
            report(json, {unreadable.what}); // the bitmap is left without "image"
        }
    } else if (hostClass == QLatin1String("MSSymbolInstance")) {
        layer->setValue(QStringLiteral("symbolID"), json.value(u"symbolID").toString());
        QStringList problems;
        // The newer per-entry overrides are read first; mergeOverrides only fills keys they lack,
        // so on a conflict the "overrideValues" entry wins, while nested dictionaries are merged.
        Dictionary overrides = readOverrides(json.value(u"overrideValues").toArray(), problems);
        // Files before version 111 keep the overrides as a tree by layer ID.
        if (json.value(u"overrides").isObject())
            mergeOverrides(overrides, readOverrideTree(json.value(u"overrides").toObject(), 0, problems));
        report(json, problems);
        layer->setValue(QStringLiteral("overrides"), std::move(overrides));
        // The same array is walked three times, each reader keeping only the kinds of override it
        // handles; the two style dictionaries are set only when non-empty.
        if (Dictionary styles = readTextStyleOverrides(json.value(u"overrideValues").toArray()); !styles.isEmpty())
            layer->setValue(QStringLiteral("textStyleOverrides"), std::move(styles));
        if (Dictionary styles = readStyleOverrides(json.value(u"overrideValues").toArray()); !styles.isEmpty())
            layer->setValue(QStringLiteral("styleOverrides"), std::move(styles));
    } else if (hostClass == QLatin1String("MSArtboardGroup") || hostClass == QLatin1String("MSSymbolMaster")
               || hostClass == QLatin1String("MSSliceLayer")) {
        // includeBackgroundColorInExport defaults to true and is not set on slices; the instance
        // flag and symbolID belong to masters only.
        layer->setValue(QStringLiteral("backgroundColor"), readColor(json.value(u"backgroundColor")));
        layer->setValue(QStringLiteral("hasBackgroundColor"), flag(json, u"hasBackgroundColor"));
        if (hostClass != QLatin1String("MSSliceLayer"))
            layer->setValue(QStringLiteral("includeBackgroundColorInExport"), flag(json, u"includeBackgroundColorInExport", true));
        if (hostClass == QLatin1String("MSSymbolMaster")) {
            layer->setValue(QStringLiteral("includeBackgroundColorInInstance"), flag(json, u"includeBackgroundColorInInstance"));
            layer->setValue(QStringLiteral("symbolID"), json.value(u"symbolID").toString());
        }
    }

    // Children are read before the path and the page bounds, which are built from them.
    if (isGroupClass(hostClass))
        readChildren(layer, json, absolute, depth, hostClass == QLatin1String("MSShapeGroup"), lazyChildren);

    if (isPathClass(hostClass)) {
        // Files before version 100 keep the points, the closing flag and the rounding behaviour in
        // a "path" object of the shape.
        const QJsonObject pathJson = json.value(u"path").isObject() && !json.contains(u"points") ? json.value(u"path").toObject() : json;
        ShapeGeometry geometry;
        geometry.width = frame.width;
        geometry.height = frame.height;
        geometry.closed = flag(pathJson, u"isClosed", true);
        // Defaults: closed, radius behaviour 1.
        geometry.radiusBehaviour = static_cast<int>(integer(pathJson, u"pointRadiusBehaviour", 1));
        if (hostClass == QLatin1String("MSRectangleShape")) {
            // The geometry gets the radius clamped at zero, while the layer keeps the value as
            // stored, negative included.
            geometry.fallbackRadius = std::max(0.0, number(json, u"fixedRadius"));
            layer->setValue(QStringLiteral("fixedRadius"), number(json, u"fixedRadius"));
        }
        layer->setValue(QStringLiteral("isClosed"), geometry.closed);
        layer->setValue(QStringLiteral("bezierPath"), pathFromPoints(pathJson.value(u"points").toArray(), geometry));
    } else if (hostClass == QLatin1String("MSShapeGroup")) {
        // The shape group's own "windingRule" comes first, then its style's, then 1.
        const qint64 winding = integer(json, u"windingRule", integer(json.value(u"style").toObject(), u"windingRule", 1));
        const List &children = layer->valueForKey(QStringLiteral("layers")).toList();
        layer->setValue(QStringLiteral("windingRule"), winding);
        layer->setValue(QStringLiteral("bezierPath"), combinedPath(children, static_cast<int>(winding)));
        // Uses the "layers" list readChildren has just set.
        setLineFlags(*layer, children);
    } else {
        // Every other class, text, bitmaps, artboards and plain groups among them, gets a
        // rectangle of its frame's size.
        layer->setValue(QStringLiteral("bezierPath"), rectanglePath(frame.width, frame.height));
    }
    if (hostClass == QLatin1String("MSPage"))
        layer->setValue(QStringLiteral("contentBounds"), makeRectObject(unionOfFrames(layer->valueForKey(QStringLiteral("layers")).toList())));
    // Squeezed and shared only once every property has been set.
    layer->squeeze();
    m_context.shareTables(layer);
    return layer;
}

// A shape outside a shape group is presented as the host of the older format kept every shape: a
// shape group with the shape's name, ID, frame, style and transform, holding one path layer.
ObjectPtr LayerReader::readShape(const QJsonObject &json, Point parentOrigin, int depth)
{
    // The group takes the shape's name, ID, flags, style and transform through readCommon, so they
    // apply once at the group.
    const Rect frame = readRect(json.value(u"frame"));
    const Point absolute{parentOrigin.x + frame.x, parentOrigin.y + frame.y};
    ObjectPtr group = Object::create(QStringLiteral("MSShapeGroup"));
    readCommon(*group, json, frame, absolute);

    // With insideShapeGroup true the second read takes the path branch and builds the outline; the
    // values below then undo what it copied from the shape.
    ObjectPtr path = read(json, absolute, depth + 1, true);
    // The path sits at the group's origin with the same size; its absolute rectangle equals the
    // group's.
    const Rect inner{0, 0, frame.width, frame.height};
    path->setValue(QStringLiteral("objectID"), derivedObjectID(json.value(u"do_objectID").toString()));
    path->setValue(QStringLiteral("frame"), makeRectObject(inner));
    path->setValue(QStringLiteral("absoluteRect"), makeRectObject({absolute.x, absolute.y, frame.width, frame.height}));
    // Style, flips, masking, lock, visibility and rotation are reset so the group's values are not
    // applied a second time.
    path->setValue(QStringLiteral("style"), emptyStyle());
    for (const char *cleared : {"isFlippedHorizontal", "isFlippedVertical", "hasClippingMask", "shouldBreakMaskChain", "isLocked"})
        path->setValue(s(cleared), false);
    path->setValue(QStringLiteral("isVisible"), true);
    path->setValue(QStringLiteral("rotation"), 0.0);
    path->squeeze();
    // Parented before the list is set on the group, as in readChildren.
    path->setParent(group);
    const List children{Value(path)};
    group->setValue(QStringLiteral("layers"), children);
    // The single child is never a mask after the reset above, so it ends up unmasked.
    markMaskedLayers(children);

    // Read from the shape's style only, default 1.
    const qint64 winding = integer(json.value(u"style").toObject(), u"windingRule", 1);
    group->setValue(QStringLiteral("windingRule"), winding);
    group->setValue(QStringLiteral("bezierPath"), combinedPath(children, static_cast<int>(winding)));
    setLineFlags(*group, children);
    // As in read, the group is squeezed and shared once complete.
    group->squeeze();
    m_context.shareTables(group);
    return group;
}

void LayerReader::readCommon(Object &layer, const QJsonObject &json, Rect frame, Point absolute)
{
    layer.setValue(QStringLiteral("name"), json.value(u"name").toString());
    layer.setValue(QStringLiteral("objectID"), json.value(u"do_objectID").toString());
    // Defaults: visible true; every other flag false; booleanOperation -1; resizingConstraint 63.
    layer.setValue(QStringLiteral("isVisible"), flag(json, u"isVisible", true));
    layer.setValue(QStringLiteral("isLocked"), flag(json, u"isLocked"));
    layer.setValue(QStringLiteral("hasClippingMask"), flag(json, u"hasClippingMask"));
    layer.setValue(QStringLiteral("shouldBreakMaskChain"), flag(json, u"shouldBreakMaskChain"));
    // Until the parent marks its masked children.
    layer.setValue(QStringLiteral("isMasked"), false);
    layer.setValue(QStringLiteral("isPartOfClippingMask"), flag(json, u"hasClippingMask"));
    layer.setValue(QStringLiteral("isFlippedHorizontal"), flag(json, u"isFlippedHorizontal"));
    layer.setValue(QStringLiteral("isFlippedVertical"), flag(json, u"isFlippedVertical"));
    layer.setValue(QStringLiteral("rotation"), number(json, u"rotation"));
    layer.setValue(QStringLiteral("resizingType"), integer(json, u"resizingType"));
    layer.setValue(QStringLiteral("booleanOperation"), integer(json, u"booleanOperation", -1));
    // The constraint keeps a bit set for every edge or size that is free; 63 fixes nothing.
    const qint64 constraint = integer(json, u"resizingConstraint", 63);
    // Example: constraint 18 (bits 2 and 16) leaves width and height free, so hasFixedWidth and
    // hasFixedHeight are false and the four edges are fixed; 63 clears all six.
    layer.setValue(QStringLiteral("hasFixedRight"), (constraint & 1) == 0);
    layer.setValue(QStringLiteral("hasFixedWidth"), (constraint & 2) == 0);
    layer.setValue(QStringLiteral("hasFixedLeft"), (constraint & 4) == 0);
    layer.setValue(QStringLiteral("hasFixedBottom"), (constraint & 8) == 0);
    layer.setValue(QStringLiteral("hasFixedHeight"), (constraint & 16) == 0);
    layer.setValue(QStringLiteral("hasFixedTop"), (constraint & 32) == 0);
    layer.setValue(QStringLiteral("frame"), makeRectObject(frame));
    layer.setValue(QStringLiteral("absoluteRect"), makeRectObject({absolute.x, absolute.y, frame.width, frame.height}));
    // Only styled layers get a style; "sharedStyleID" is preferred over the style's
    // "sharedObjectID", and when neither is a string an empty Value means no shared style.
    if (layer.isKindOfClass(QStringLiteral("MSStyledLayer"))) {
        // Older files name the shared style in the style itself.
        QJsonValue shared = json.value(u"sharedStyleID");
        if (!shared.isString())
            shared = json.value(u"style").toObject().value(u"sharedObjectID");
        QStringList problems;
        layer.setValue(QStringLiteral("style"), readStyle(json.value(u"style"), m_context,
                                             shared.isString() ? Value(shared.toString()) : Value(), problems));
        report(json, problems);
    }
}

void LayerReader::report(const QJsonObject &json, const QStringList &problems)
{
    // One report per problem, each naming the layer by its name and ID.
    for (const QString &problem : problems)
        m_context.reportUnreadable(QStringLiteral("The layer"), json.value(u"name").toString(), json.value(u"do_objectID").toString(), problem, true);
}

void LayerReader::readChildren(const ObjectPtr &group, QJsonObject &json, Point absolute, int depth, bool shapeGroup,
                               const std::vector<QByteArrayView> *lazyChildren)
{
    List children;
    // A child that is not an object is reported and left out; its siblings are still read.
    const auto notAnObject = [&] { report(json, {QStringLiteral("one of its layers is not an object and is left out")}); };
    if (lazyChildren) {
        children.reserve(lazyChildren->size());
        for (const QByteArrayView text : *lazyChildren) {
            // Each level scans its children's text once more: deep below, a layer's children are
            // parsed with it, so that no file can make the scans cost more than a few parses.
            constexpr int kSplitLevels = 8;
            // Example: at depth 6 the child at depth 7 is still split (7 < 8); at depth 7 the
            // child at depth 8 is parsed whole, so it has no lazy children text to pass on.
            LayerJson child = m_context.parseLayer(text, depth + 1 < kSplitLevels);
            if (!child.isObject) {
                notAnObject();
                continue;
            }
            // A child's own children are passed on only when the parse left them as separate
            // texts.
            ObjectPtr object = read(std::move(child.json), absolute, depth + 1, shapeGroup, child.lazy ? &child.children : nullptr);
            object->setParent(group);
            children.emplace_back(std::move(object));
        }
    } else {
        // Taking "layers" out of the JSON (hence the non-const reference) drops the layer's own
        // hold on the array.
        QJsonArray layers = json.take(u"layers").toArray();
        children.reserve(static_cast<size_t>(layers.size()));
        for (qsizetype i = 0; i < layers.size(); ++i) {
            if (!layers.at(i).isObject()) {
                notAnObject();
                continue;
            }
            // The child leaves the array before it is read, so its JSON goes as soon as it is read.
            QJsonObject childJson = layers.at(i).toObject();
            layers[i] = QJsonValue();
            ObjectPtr child = read(std::move(childJson), absolute, depth + 1, shapeGroup);
            child->setParent(group);
            children.emplace_back(std::move(child));
        }
    }
    // Masks are marked only after every child exists, since a mask affects the siblings after it.
    markMaskedLayers(children);
    group->setValue(QStringLiteral("layers"), std::move(children));
}

void LayerReader::readText(Object &layer, const QJsonObject &json)
{
    // A text that cannot be read is reported, and the layer still gets its colour, font and
    // paragraph values below.
    TextAttributeReader reader;
    std::optional<AttributedString> text;
    try {
        text = reader.attributedString(json.value(u"attributedString").toObject());
    } catch (const UnreadableData &unreadable) {
        report(json, {QStringLiteral("its text (%1)").arg(unreadable.what)});
    }

    // The layer's own attributes are those of its style's text style; a layer without one takes
    // the first run's.
    const ObjectPtr style = layer.valueForKey(QStringLiteral("style")).toObject();
    const ObjectPtr textStyle = style ? style->valueForKey(QStringLiteral("textStyle")).toObject() : ObjectPtr();
    // A text style whose attributes cannot be read leaves the layer without "styleAttributes".
    const bool styleReadable = !textStyle || textStyle->hasProperty(QStringLiteral("attributes"));
    Dictionary attributes;
    if (textStyle && styleReadable)
        attributes = textStyle->valueForKey(QStringLiteral("attributes")).toDictionary();
    else if (text && !text->runs.empty())
        attributes = *text->runs.front().attributes;

    const ObjectPtr platformColor = attributes.value(QStringLiteral("NSColor")).toObject();
    const ObjectPtr font = attributes.value(QStringLiteral("NSFont")).toObject();
    const ObjectPtr paragraph = attributes.value(QStringLiteral("NSParagraphStyle")).toObject();
    // Called only when platformColor is non-null, which the conditional below ensures.
    const auto component = [&](const char *name) { return platformColor->valueForKey(s(name)).toDouble(); };
    // Text without a colour or font draws in the platform's defaults: black Helvetica 12.
    layer.setValue(QStringLiteral("textColor"), platformColor ? makeColor(component("redComponent"), component("greenComponent"),
                                                             component("blueComponent"), component("alphaComponent"))
                                                 : makeColor(0, 0, 0, 1));
    layer.setValue(QStringLiteral("fontSize"), font ? font->valueForKey(QStringLiteral("pointSize")).toDouble() : 12.0);
    layer.setValue(QStringLiteral("fontPostscriptName"), font ? font->valueForKey(QStringLiteral("fontName")).toString() : QStringLiteral("Helvetica"));
    layer.setValue(QStringLiteral("textAlignment"), paragraph ? paragraph->valueForKey(QStringLiteral("alignment")).toInt() : qint64(0));
    double lineHeight = 0;
    if (paragraph) {
        const double minimum = paragraph->valueForKey(QStringLiteral("minimumLineHeight")).toDouble();
        const double maximum = paragraph->valueForKey(QStringLiteral("maximumLineHeight")).toDouble();
        // The minimum wins when positive: minimum 0 and maximum 24 give 24; without a paragraph
        // style the line height is 0.
        lineHeight = minimum > 0 ? minimum : maximum;
    }
    layer.setValue(QStringLiteral("lineHeight"), lineHeight);
    layer.setValue(QStringLiteral("textBehaviour"), integer(json, u"textBehaviour"));
    // Where the host's own face put the glyphs, which a stand-in face is fitted to when drawn.
    bool measured = false;
    const Rect glyphBounds = parseRectString(json.value(u"glyphBounds").toString(), &measured);
    // Set only when parseRectString reports it found a rectangle.
    if (measured)
        layer.setValue(QStringLiteral("glyphBounds"), glyphBounds);
    if (styleReadable)
        layer.setValue(QStringLiteral("styleAttributes"), std::move(attributes));
    // Text that cannot be read leaves the layer without it, so whoever reads it learns so.
    if (text) {
        // Both text values are set together, only when the text was read.
        layer.setValue(QStringLiteral("stringValue"), text->string);
        layer.setValue(QStringLiteral("attributedStringValue"), std::move(*text));
    }
}

// The override tree of older files: {layer ID: text | image reference | {"symbolID": ID, layer ID:
// ...}}, the same shape as the overrides of the model; a tree under the key "0" is the whole tree.
Dictionary LayerReader::readOverrideTree(const QJsonObject &tree, int depth, QStringList &problems)
{
    Dictionary overrides;
    // Depth grows with each nested level and each "0" unwrap, so a deep or self-nesting tree ends
    // with an empty dictionary.
    if (depth > kMaxOverrideDepth)
        return overrides;
    // Example: {"0": {"A": "Hi"}} is read as {"A": "Hi"}.
    if (tree.size() == 1 && tree.contains(u"0") && tree.value(u"0").isObject())
        return readOverrideTree(tree.value(u"0").toObject(), depth + 1, problems);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString()) {
            overrides.insert(it.key(), value.toString());
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // An object with "_ref" or "_ref_class" is an image reference; one that cannot be read
            // is left out by overrideImage.
            if (object.contains(u"_ref") || object.contains(u"_ref_class")) {
                if (ObjectPtr image = overrideImage(value, problems))
                    overrides.insert(it.key(), image);
            } else if (Dictionary nested = readOverrideTree(object, depth + 1, problems); !nested.isEmpty()) {
                overrides.insert(it.key(), std::move(nested));
            }
        }
    }
    return overrides;
}

void LayerReader::mergeOverrides(Dictionary &into, const Dictionary &from)
{
    // Values already in "into" win; only two dictionaries under the same key are merged,
    // recursively. Example: {A: {x: 1}} merged with {A: {y: 2}, B: 3} gives {A: {x: 1, y: 2}, B:
    // 3}.
    for (const auto &[key, value] : from.entries()) {
        const Value existing = into.value(key);
        if (existing.kind() == Value::Kind::DictionaryValue && value.kind() == Value::Kind::DictionaryValue) {
            Dictionary merged = existing.toDictionary();
            mergeOverrides(merged, value.toDictionary());
            into.insert(key, std::move(merged));
        } else if (existing.kind() == Value::Kind::None) {
            into.insert(key, value);
        }
    }
}

ObjectPtr LayerReader::overrideImage(const QJsonValue &value, QStringList &problems)
{
    try {
        // On failure the problem is recorded and a null pointer returned, which every caller
        // checks before inserting.
        return m_context.image(value);
    } catch (const UnreadableData &unreadable) {
        problems << QStringLiteral("an image override (%1)").arg(unreadable.what); // the override is left out
        return {};
    }
}

Dictionary LayerReader::readOverrides(const QJsonArray &values, QStringList &problems)
{
    Dictionary overrides;
    // Texts and images are stored under the last level as a key of its parents, "A/B_stringValue"
    // = "Hi" giving {A: {B: "Hi"}}; a swapped symbol keeps every level and adds the key
    // "symbolID", "A_symbolID" giving {A: {symbolID: ID}}.
    forEachOverride(values, [&](std::span<const QString> levels, const QString &property, const QJsonValue &value) {
        if (property == QLatin1String("stringValue") && value.isString()) {
            insertOverride(overrides, levels.first(levels.size() - 1), levels.back(), value.toString());
        } else if (property == QLatin1String("symbolID") && value.isString()) {
            insertOverride(overrides, levels, QStringLiteral("symbolID"), value.toString());
        } else if (property == QLatin1String("image")) {
            if (ObjectPtr image = overrideImage(value, problems))
                insertOverride(overrides, levels.first(levels.size() - 1), levels.back(), image);
        }
        // Other kinds of override (text and layer styles, colours) are newer than the overrides
        // the export reads; the renderer reads them from their own properties.
    });
    return overrides;
}

List readSharedTextStyles(const QJsonValue &container, Context &context)
{
    List styles;
    QSet<qint64> hashes;
    // A missing or non-object container yields no entries and an empty list.
    for (const QJsonValue &value : container.toObject().value(u"objects").toArray()) {
        const QJsonObject json = value.toObject();
        const QString objectID = json.value(u"do_objectID").toString();
        // The host's hash: stable for the object and unique among the document's styles.
        const QByteArray digest = QCryptographicHash::hash(objectID.toUtf8(), QCryptographicHash::Sha1);
        // The first eight bytes of the SHA-1 of the ID, read big-endian and shifted right by 2, so
        // the hash is below 2^62 and never negative as a qint64.
        qint64 hash = static_cast<qint64>(qFromBigEndian<quint64>(digest.constData()) >> 2);
        // A collision takes the next free value, so hashes are unique in the list but depend on
        // the order of the styles.
        while (hashes.contains(hash))
            ++hash;
        hashes.insert(hash);
        QStringList problems;
        ObjectPtr style = readStyle(json.value(u"value"), context, Value(objectID), problems);
        for (const QString &problem : problems)
            context.reportUnreadable(QStringLiteral("The shared text style"), json.value(u"name").toString(), objectID, problem, false);
        styles.emplace_back(makeObject(QStringLiteral("MSSharedStyle"), {{QStringLiteral("name"), json.value(u"name").toString()},
                                                            {QStringLiteral("objectID"), objectID},
                                                            {QStringLiteral("hash"), hash},
                                                            {QStringLiteral("style"), std::move(style)}}));
    }
    return styles;
}

List readSharedLayerStyles(const QJsonArray &styles, Context &context)
{
    // Each entry becomes an MSSharedStyle in order; unlike shared text styles, these carry no
    // hash.
    List result;
    for (const QJsonValue &value : styles) {
        const QJsonObject json = value.toObject();
        const QString objectID = json.value(u"do_objectID").toString();
        QStringList problems;
        // The style is read with its own ID as the shared style ID.
        ObjectPtr style = readStyle(json.value(u"value"), context, Value(objectID), problems);
        result.emplace_back(makeObject(QStringLiteral("MSSharedStyle"), {{QStringLiteral("name"), json.value(u"name").toString()},
                                                             {QStringLiteral("objectID"), objectID},
                                                             {QStringLiteral("style"), std::move(style)}}));
    }
    return result;
}

} // namespace host::loader
