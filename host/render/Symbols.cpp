// Symbols of the renderer: the overrides an instance passes to its master's layers, the layout of
// a master's layers in an instance of another size, the drawing of instances, and where masters
// are found.
#include "host/render/RenderCommon.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <variant>

namespace host::render {

namespace {

// Symbol instances inside masters nest at most this deep; a master that contains an instance of
// itself stops here instead of recursing forever.
constexpr int kMaxInstanceDepth = 32;

// Overrides keyed by object ID: an instance's own ("overrides", either {0: {...}} or direct),
// under those the instance above it passes down for it (those win).
std::shared_ptr<const Dictionary> mergedOverrides(const Dictionary &base, const Dictionary &top)
{
    auto result = std::make_shared<Dictionary>(base);
    for (const auto &[key, value] : top.entries()) {
        const Value existing = result->value(key);
        if (existing.kind() == Value::Kind::DictionaryValue && value.kind() == Value::Kind::DictionaryValue)
            result->insert(key, Value(*mergedOverrides(existing.toDictionary(), value.toDictionary())));
        else
            result->insert(key, value);
    }
    return result;
}

std::shared_ptr<const Dictionary> overridesFor(const ObjectPtr &instance, const std::shared_ptr<const Dictionary> &passedDown,
                                               const char *key = "overrides")
{
    const Value own = get(instance, key);
    Dictionary base;
    if (own.kind() == Value::Kind::DictionaryValue) {
        const Value zero = own.toDictionary().value(DictKey(qint64(0)));
        base = zero.kind() == Value::Kind::DictionaryValue ? zero.toDictionary() : own.toDictionary();
    }
    Dictionary top;
    if (passedDown) {
        const Value passed = passedDown->value(get(instance, "objectID").toString());
        if (passed.kind() == Value::Kind::DictionaryValue)
            top = passed.toDictionary();
    }
    return mergedOverrides(base, top);
}

} // namespace

Value overrideFor(const ObjectPtr &layer, const Context &ctx)
{
    if (!ctx.overrides)
        return {};
    const QString id = get(layer, "objectID").toString();
    return id.isEmpty() ? Value() : ctx.overrides->value(id);
}

namespace {

// The style overrides of the instance being drawn, by layer ID (nested for the instances in its
// master, as "overrides" nests), and the styles made from them so far. Like a layout of frames,
// they are the innermost of a chain kept per thread, so that every measure of a layer, from the
// shadows its area covers to the fills drawn over a text, sees the style it is drawn with.
struct StyleOverrides {
    std::shared_ptr<const Dictionary> byLayer;
    ObjectPtr documentData;
    std::unordered_map<const Object *, ObjectPtr> made;
    StyleOverrides *outer = nullptr;
};

thread_local StyleOverrides *t_styles = nullptr;

class StyleOverridesScope {
public:
    explicit StyleOverridesScope(StyleOverrides &overrides) : m_previous(t_styles)
    {
        overrides.outer = t_styles;
        t_styles = &overrides;
    }
    ~StyleOverridesScope() { t_styles = m_previous; }
    StyleOverridesScope(const StyleOverridesScope &) = delete;
    StyleOverridesScope &operator=(const StyleOverridesScope &) = delete;

private:
    StyleOverrides *m_previous;
};

const QString kLayerStyle = str("layerStyle");
// What an override may change of one fill, border or shadow: "color:fill-0", "opacity:fill-0" and
// "blendMode:fill-0" for the first fill.
const QString kItemProperties[] = {str("color:"), str("opacity:"), str("blendMode:")};

bool overridesStyle(const Dictionary &entries)
{
    return std::any_of(entries.entries().begin(), entries.entries().end(), [](const auto &entry) {
        const QString *name = std::get_if<QString>(&entry.first);
        return name && (*name == kLayerStyle || std::any_of(std::begin(kItemProperties), std::end(kItemProperties),
                                                            [&](const QString &p) { return name->startsWith(p); }));
    });
}

// A shared layer style of the document (its own or a library's), by ID.
ObjectPtr sharedLayerStyle(const ObjectPtr &documentData, const QString &styleID)
{
    std::vector<ObjectPtr> candidates = objectsAt(objectAt(documentData, "layerStyles"), "objects");
    for (ObjectPtr &shared : objectsAt(documentData, "foreignLayerStyles"))
        candidates.push_back(std::move(shared));
    for (const ObjectPtr &shared : candidates) {
        if (get(shared, "objectID").toString() == styleID)
            return objectAt(shared, "style");
    }
    return nullptr;
}

// Gives one fill, border or shadow of an overridden style the value of one override.
void overrideItem(const ObjectPtr &item, const QString &property, const Value &value)
{
    if (property == kItemProperties[0]) {
        const ObjectPtr color = value.toObject();
        if (!color)
            return;
        // A gradient replaces a fill's or border's colour with itself, and a colour a gradient.
        const bool gradient = color->isKindOfClass(str("MSGradient"));
        if (gradient || item->valueForKey(str("fillType")).isNumber())
            item->setValue(str("fillType"), gradient ? 1 : 0);
        item->setValue(gradient ? str("gradient") : str("color"), color);
        return;
    }
    if (!value.isNumber())
        return;
    // The item's settings may be shared with other items: it gets settings of its own.
    const ObjectPtr settings = objectAt(item, "contextSettings");
    const bool opacity = property == kItemProperties[1];
    item->setValue(str("contextSettings"),
                   makeObject(str("MSGraphicsContextSettings"),
                              {{str("opacity"), opacity ? value.toDouble() : number(settings, "opacity", 1)},
                               {str("blendMode"), opacity ? number(settings, "blendMode", 0) : value.toDouble()}}));
}

// The layer's style as overridden: a shared layer style replaces it, then each colour, opacity or
// blend mode goes to the fill, border, shadow or inner shadow it names by its place in the style
// ("color:fill-0" the first fill). A name or place the style lacks changes nothing.
ObjectPtr overriddenStyle(const ObjectPtr &own, const Dictionary &entries, const ObjectPtr &documentData)
{
    ObjectPtr base = own;
    if (const Value styleID = entries.value(kLayerStyle); styleID.kind() == Value::Kind::String) {
        if (ObjectPtr shared = sharedLayerStyle(documentData, styleID.toString()))
            base = std::move(shared);
    }
    static const std::pair<QString, const char *> kinds[] = {
        {str("fill-"), "fills"}, {str("border-"), "borders"}, {str("shadow-"), "shadows"}, {str("innerShadow-"), "innerShadows"}};
    ObjectPtr style;
    for (const auto &[key, value] : entries.entries()) {
        const QString *name = std::get_if<QString>(&key);
        if (!name || !base)
            continue;
        const auto property = std::find_if(std::begin(kItemProperties), std::end(kItemProperties),
                                           [&](const QString &p) { return name->startsWith(p); });
        if (property == std::end(kItemProperties))
            continue;
        const QString item = name->mid(property->size());
        for (const auto &[prefix, listKey] : kinds) {
            bool ok = false;
            // Files spell the inner shadow's place in either case ("innershadow-0").
            const int index = item.startsWith(prefix, Qt::CaseInsensitive) ? item.mid(prefix.size()).toInt(&ok) : -1;
            if (!ok || index < 0)
                continue;
            if (!style)
                style = base->copy(); // the copy holds copies of its fills, borders and shadows
            const std::vector<ObjectPtr> items = objectsAt(style, listKey);
            if (static_cast<size_t>(index) < items.size())
                overrideItem(items[static_cast<size_t>(index)], *property, value);
        }
    }
    return style ? style : base;
}

} // namespace

ObjectPtr drawnStyle(const ObjectPtr &layer)
{
    const ObjectPtr own = objectAt(layer, "style");
    if (!t_styles || !layer)
        return own;
    const QString id = get(layer, "objectID").toString();
    if (id.isEmpty())
        return own;
    for (StyleOverrides *s = t_styles; s; s = s->outer) {
        if (const auto it = s->made.find(layer.get()); it != s->made.end())
            return it->second;
        const Value entry = s->byLayer ? s->byLayer->value(id) : Value();
        if (entry.kind() == Value::Kind::DictionaryValue && overridesStyle(entry.toDictionary())) {
            ObjectPtr made = overriddenStyle(own, entry.toDictionary(), s->documentData);
            s->made.emplace(layer.get(), made);
            return made;
        }
    }
    return own;
}

namespace {

// One axis of a layer in a parent whose size changes from `before` to `after`: of the layer's
// leading margin, its length and its trailing margin, the fixed ones keep their length and the
// free ones share the change in proportion to their lengths (evenly when they are all empty).
// Nothing fixed scales the layer with its parent; both margins fixed stretch it between them.
std::pair<double, double> layOutAxis(double start, double length, double before, double after, bool fixedStart,
                                     bool fixedLength, bool fixedEnd)
{
    const double parts[3] = {start, length, before - start - length};
    const bool free[3] = {!fixedStart, !fixedLength, !fixedEnd};
    int freeCount = 0;
    double freeSum = 0;
    for (int i = 0; i < 3; ++i) {
        if (free[i]) {
            ++freeCount;
            freeSum += parts[i];
        }
    }
    if (freeCount == 0)
        return {start, length}; // nothing can give: the layer stays where it is
    const double change = after - before;
    double laid[3];
    for (int i = 0; i < 3; ++i) {
        const double share = std::abs(freeSum) > 1e-9 ? parts[i] / freeSum : 1.0 / freeCount;
        laid[i] = parts[i] + (free[i] ? change * share : 0);
    }
    return {laid[0], std::max(0.0, laid[1])};
}

bool isGroupOfLayers(const ObjectPtr &layer)
{
    return layer->respondsTo(str("layers")) && !isShape(layer) && !layer->isKindOfClass(str("MSSymbolInstance"))
           && !layer->isKindOfClass(str("MSTextLayer")) && !layer->isKindOfClass(str("MSBitmapLayer"));
}

// Lays out the layers of a parent that changes size by their resizing constraints, and the
// layers of each group among them by theirs in the group's new size. Shapes stretch their
// outline to their new frame; an instance among them lays out its own master when drawn.
void layOutChildren(const std::vector<ObjectPtr> &children, QSizeF before, QSizeF after, FrameLayout &layout)
{
    for (const ObjectPtr &child : children) {
        if (!child)
            continue;
        const QRectF f = storedFrameOf(child);
        const auto [x, width] = layOutAxis(f.x(), f.width(), before.width(), after.width(), flag(child, "hasFixedLeft", false),
                                           flag(child, "hasFixedWidth", false), flag(child, "hasFixedRight", false));
        const auto [y, height] = layOutAxis(f.y(), f.height(), before.height(), after.height(), flag(child, "hasFixedTop", false),
                                            flag(child, "hasFixedHeight", false), flag(child, "hasFixedBottom", false));
        const QRectF laid(x, y, width, height);
        layout.frames[child.get()] = laid;
        if (isGroupOfLayers(child) && laid.size() != f.size())
            layOutChildren(layersOf(child), f.size(), laid.size(), layout);
    }
}

// The layout of a master's layers in an instance's box; nothing when the sizes agree.
std::unique_ptr<FrameLayout> layoutFor(const ObjectPtr &master, const QRectF &instanceBox)
{
    const QRectF masterBox = boxOf(master);
    if (masterBox.size() == instanceBox.size())
        return nullptr;
    auto layout = std::make_unique<FrameLayout>();
    layOutChildren(layersOf(master), masterBox.size(), instanceBox.size(), *layout);
    return layout;
}

} // namespace

void drawInstance(QPainter &painter, const ObjectPtr &instance, const Context &ctx)
{
    if (ctx.depth >= kMaxInstanceDepth || ((!ctx.resolver || !*ctx.resolver) && !ctx.ownMasters))
        return;
    const std::shared_ptr<const Dictionary> overrides = overridesFor(instance, ctx.overrides);
    QString symbolID = get(instance, "symbolID").toString();
    const Value swapped = overrides->value(str("symbolID"));
    if (swapped.kind() == Value::Kind::String)
        symbolID = swapped.toString(); // an empty ID hides the instance
    if (symbolID.isEmpty())
        return;
    ObjectPtr master = ctx.resolver && *ctx.resolver ? (*ctx.resolver)(symbolID) : nullptr;
    if (!master && ctx.ownMasters)
        master = ctx.ownMasters(symbolID);
    if (!master)
        return;
    // The master's layers take their places in the instance's box by their resizing constraints.
    const QRectF box = boxOf(instance);
    const std::unique_ptr<FrameLayout> layout = layoutFor(master, box);
    const FrameLayoutScope scope(layout.get());
    painter.save();
    if (flag(master, "hasBackgroundColor", false) && flag(master, "includeBackgroundColorInInstance", false))
        fillBackground(painter, box, objectAt(master, "backgroundColor"));
    // The master's layers are cut at the box, all but texts an override lengthened: those run on
    // as the host lets them.
    Context inner = ctx;
    inner.instanceClip = box;
    inner.overrides = overrides;
    inner.textStyles = overridesFor(instance, ctx.textStyles, "textStyleOverrides");
    inner.depth = ctx.depth + 1;
    StyleOverrides styles;
    styles.byLayer = overridesFor(instance, t_styles ? t_styles->byLayer : nullptr, "styleOverrides");
    styles.documentData = ctx.documentData;
    const StyleOverridesScope styleScope(styles);
    drawChildren(painter, layersOf(master), inner);
    painter.restore();
}

// How far the texts of an instance's master that run past its box reach, in the instance's
// coordinates.
QRectF instanceTextOverflow(const ObjectPtr &instance)
{
    const ObjectPtr master = ownMastersOf(instance)(get(instance, "symbolID").toString());
    if (!master)
        return {};
    Context ctx;
    ctx.overrides = overridesFor(instance, nullptr);
    ctx.documentData = documentDataOf(instance);
    ctx.textStyles = overridesFor(instance, nullptr, "textStyleOverrides");
    const std::unique_ptr<FrameLayout> layout = layoutFor(master, boxOf(instance));
    const FrameLayoutScope scope(layout.get());
    QRectF reach;
    for (const ObjectPtr &child : layersOf(master)) {
        if (isVisible(child) && runsPastInstance(child, ctx))
            reach = unite(reach, layerTransform(child).mapRect(textCover(child, ctx)));
    }
    return reach;
}

// The page (or outermost group) a layer lies in; the document above a page is not a layer.
ObjectPtr topmostAncestor(const ObjectPtr &layer)
{
    ObjectPtr top = layer;
    for (ObjectPtr p = layer->parent(); p && p->isKindOfClass(str("MSLayer")); p = p->parent())
        top = p;
    return top;
}

// Masters the layer can reach without being told: those of the document it belongs to, and
// those lying on its own page (where a document made for rendering keeps copies of library
// masters).
ObjectPtr documentDataOf(const ObjectPtr &layer)
{
    for (ObjectPtr p = layer; p; p = p->parent()) {
        if (p->isKindOfClass(str("MSDocumentData")))
            return p;
    }
    return nullptr;
}

SymbolResolver ownMastersOf(const ObjectPtr &layer)
{
    SymbolResolver inDocument = symbolResolverFor(documentDataOf(layer));
    std::weak_ptr<Object> page = topmostAncestor(layer);
    return [inDocument, page](const QString &symbolID) -> ObjectPtr {
        if (inDocument) {
            if (ObjectPtr master = inDocument(symbolID))
                return master;
        }
        for (const ObjectPtr &candidate : layersOf(page.lock())) {
            if (candidate->isKindOfClass(str("MSSymbolMaster")) && get(candidate, "symbolID").toString() == symbolID)
                return candidate;
        }
        return nullptr;
    };
}

} // namespace host::render

namespace host {

using namespace render;


SymbolResolver symbolResolverFor(const ObjectPtr &documentData)
{
    if (!documentData)
        return {};
    std::weak_ptr<Object> weak = documentData;
    return [weak](const QString &symbolID) -> ObjectPtr {
        const ObjectPtr data = weak.lock();
        if (!data || symbolID.isEmpty())
            return nullptr;
        const auto matches = [&](const ObjectPtr &master) {
            return master && get(master, "symbolID").toString() == symbolID;
        };
        for (const ObjectPtr &master : objectsAt(data, "layerSymbols")) {
            if (matches(master))
                return master;
        }
        for (const ObjectPtr &foreign : objectsAt(data, "foreignSymbols")) {
            if (const ObjectPtr master = objectAt(foreign, "symbolMaster"); matches(master))
                return master;
        }
        // Masters that sit on a page without being listed: a document made for rendering may
        // carry the library masters it uses as copies on a page of its own.
        for (const ObjectPtr &page : objectsAt(data, "pages")) {
            for (const ObjectPtr &layer : layersOf(page)) {
                if (layer->isKindOfClass(str("MSSymbolMaster")) && matches(layer))
                    return layer;
            }
        }
        return nullptr;
    };
}

} // namespace host
