#include "host/Renderer.h"

#include "host/FontMatch.h"
#include "host/PngStreamWriter.h"
#include "host/RenderEffects.h"

#include <QColorSpace>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace host {

namespace {

// Every image of the renderer has 72 dots per inch, so a point of the document is a pixel at
// scale 1 and text measures the same in every image of a render.
constexpr int kDotsPerMeter = 2835; // 72 dpi
constexpr qint64 kMaxPixels = 100'000'000;
// Symbol instances inside masters nest at most this deep; a master that contains an instance of
// itself stops here instead of recursing forever.
constexpr int kMaxInstanceDepth = 32;

QString str(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

Value get(const ObjectPtr &object, const char *key)
{
    return object ? object->valueForKey(str(key)) : Value();
}

ObjectPtr objectAt(const ObjectPtr &object, const char *key)
{
    return get(object, key).toObject();
}

double number(const ObjectPtr &object, const char *key, double fallback)
{
    const Value v = get(object, key);
    if (!v.isNumber())
        return fallback;
    const double d = v.toDouble();
    return isSaneNumber(d) ? d : fallback;
}

bool flag(const ObjectPtr &object, const char *key, bool fallback)
{
    const Value v = get(object, key);
    return v.isNumber() ? v.toBool() : fallback;
}

std::vector<ObjectPtr> objectsAt(const ObjectPtr &object, const char *key)
{
    std::vector<ObjectPtr> result;
    for (const Value &v : get(object, key).toList()) {
        if (ObjectPtr o = v.toObject())
            result.push_back(std::move(o));
    }
    return result;
}

bool isVisible(const ObjectPtr &layer)
{
    return flag(layer, "isVisible", true);
}

bool isEnabled(const ObjectPtr &styleItem)
{
    return styleItem && flag(styleItem, "isEnabled", true);
}

// The frame the document gives the layer.
QRectF storedFrameOf(const ObjectPtr &layer)
{
    // A frame no document can mean (an overflow, an infinity) takes no room and draws nothing.
    const Rect r = host::valueForKey(get(layer, "frame"), str("rect")).toRect();
    if (!isSaneNumber(r.x) || !isSaneNumber(r.y) || !isSaneNumber(r.width) || !isSaneNumber(r.height))
        return {};
    return {r.x, r.y, r.width, r.height};
}

// Frames the layers of a master take inside an instance of another size, by layer. While an
// instance is drawn, its layout is the innermost of a chain kept per thread (each thread draws
// on its own, and the document is never changed), so every measure of a layer inside it, from
// the shape's outline to the area an effect image covers, sees the laid-out frame.
struct FrameLayout {
    std::unordered_map<const Object *, QRectF> frames;
    const FrameLayout *outer = nullptr;
};

thread_local const FrameLayout *t_layout = nullptr;

// Makes a layout the innermost for as long as it lives (nothing changes for no layout).
class FrameLayoutScope {
public:
    explicit FrameLayoutScope(FrameLayout *layout) : m_previous(t_layout), m_active(layout != nullptr)
    {
        if (m_active) {
            layout->outer = t_layout;
            t_layout = layout;
        }
    }
    ~FrameLayoutScope()
    {
        if (m_active)
            t_layout = m_previous;
    }
    FrameLayoutScope(const FrameLayoutScope &) = delete;
    FrameLayoutScope &operator=(const FrameLayoutScope &) = delete;

private:
    const FrameLayout *m_previous;
    bool m_active;
};

// The frame the layer is drawn in: laid out by the instance being drawn, when it is inside one
// whose size differs from its master's, otherwise the stored one.
QRectF frameOf(const ObjectPtr &layer)
{
    for (const FrameLayout *l = t_layout; l && layer; l = l->outer) {
        if (const auto it = l->frames.find(layer.get()); it != l->frames.end())
            return it->second;
    }
    return storedFrameOf(layer);
}

QRectF boxOf(const ObjectPtr &layer)
{
    const QRectF f = frameOf(layer);
    return {0, 0, std::max(0.0, f.width()), std::max(0.0, f.height())};
}

double clamp01(double v)
{
    return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0);
}

// An "MSColor" (red, green, blue, alpha) or a platform "NSColor" (…Component); invalid when the
// object has no components.
QColor colorOf(const ObjectPtr &color)
{
    if (!color)
        return {};
    if (color->respondsTo(str("red")))
        return QColor::fromRgbF(float(clamp01(number(color, "red", 0))), float(clamp01(number(color, "green", 0))),
                                float(clamp01(number(color, "blue", 0))), float(clamp01(number(color, "alpha", 1))));
    if (color->respondsTo(str("redComponent")))
        return QColor::fromRgbF(float(clamp01(number(color, "redComponent", 0))),
                                float(clamp01(number(color, "greenComponent", 0))),
                                float(clamp01(number(color, "blueComponent", 0))),
                                float(clamp01(number(color, "alphaComponent", 1))));
    return {};
}

QPainter::CompositionMode compositionFor(int blendMode)
{
    switch (blendMode) {
    case 1: return QPainter::CompositionMode_Darken;
    case 2: return QPainter::CompositionMode_Multiply;
    case 3: return QPainter::CompositionMode_ColorBurn;
    case 4: return QPainter::CompositionMode_Lighten;
    case 5: return QPainter::CompositionMode_Screen;
    case 6: return QPainter::CompositionMode_ColorDodge;
    case 7: return QPainter::CompositionMode_Overlay;
    case 8: return QPainter::CompositionMode_SoftLight;
    case 9: return QPainter::CompositionMode_HardLight;
    case 10: return QPainter::CompositionMode_Difference;
    case 11: return QPainter::CompositionMode_Exclusion;
    case 17: return QPainter::CompositionMode_Plus;
    default: return QPainter::CompositionMode_SourceOver; // hue, saturation, colour, luminosity: no Qt mode
    }
}

QImage newImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
}

void setUpPainter(QPainter &painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
}

QRect deviceRectOf(const QPainter &painter)
{
    return {0, 0, painter.device()->width(), painter.device()->height()};
}

// ---- geometry ----------------------------------------------------------------------------

// Parent coordinates from the layer's own: its frame origin, then rotation (degrees,
// counter-clockwise on screen) and flips about the centre of its frame.
QTransform layerTransform(const ObjectPtr &layer)
{
    const QRectF f = frameOf(layer);
    QTransform t = QTransform::fromTranslate(f.x(), f.y());
    const double rotation = number(layer, "rotation", 0);
    const bool flipH = flag(layer, "isFlippedHorizontal", false);
    const bool flipV = flag(layer, "isFlippedVertical", false);
    if (rotation != 0 || flipH || flipV) {
        t.translate(f.width() / 2, f.height() / 2);
        t.rotate(-rotation);
        t.scale(flipH ? -1 : 1, flipV ? -1 : 1);
        t.translate(-f.width() / 2, -f.height() / 2);
    }
    return t;
}

QPainterPath toPainterPath(const BezierPath &bezier)
{
    QPainterPath path;
    for (const PathElement &e : bezier.elements) {
        for (const Point &p : e.points) {
            if (!isSaneNumber(p.x) || !isSaneNumber(p.y))
                return {}; // an outline with points no document can mean draws nothing
        }
    }
    for (const PathElement &e : bezier.elements) {
        switch (e.kind) {
        case PathElement::Kind::Move: path.moveTo(e.points[0].x, e.points[0].y); break;
        case PathElement::Kind::Line: path.lineTo(e.points[0].x, e.points[0].y); break;
        case PathElement::Kind::Curve:
            path.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case PathElement::Kind::Close: path.closeSubpath(); break;
        }
    }
    path.setFillRule(bezier.windingRule == BezierPath::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

bool isPathLayer(const ObjectPtr &layer)
{
    return layer->isKindOfClass(str("MSShapePathLayer"));
}

// The outline of a shape: its "bezierPath" when it has one, otherwise its path children combined
// by their boolean operations (each with the ones below it).
QPainterPath shapePath(const ObjectPtr &layer, bool *closed = nullptr)
{
    QPainterPath path;
    bool anyClosed = false;
    bool combined = false;
    std::vector<ObjectPtr> parts;
    for (const ObjectPtr &child : layersOf(layer)) {
        if (isPathLayer(child) && isVisible(child))
            parts.push_back(child);
    }
    const Value value = get(layer, "bezierPath");
    if (parts.empty() && value.kind() == Value::Kind::PathValue) {
        path = toPainterPath(value.toPath());
        for (const PathElement &e : value.toPath().elements)
            anyClosed = anyClosed || e.kind == PathElement::Kind::Close;
    } else {
        // Parts without an operation are simply put together (the winding rule decides what
        // is inside, and open lines stay open); union, subtraction, intersection and difference
        // combine closed parts with the ones below them.
        for (size_t i = 0; i < parts.size(); ++i) {
            bool partClosed = false;
            const QPainterPath part = layerTransform(parts[i]).map(shapePath(parts[i], &partClosed));
            anyClosed = anyClosed || partClosed;
            const int op = static_cast<int>(number(parts[i], "booleanOperation", -1));
            if (i == 0) {
                path = part; // keeps the part's own fill rule for what is combined with it
                continue;
            }
            if (op < 0 || !partClosed) {
                path.addPath(part);
                continue;
            }
            combined = true;
            if (op == 0)
                path = path.united(part);
            else if (op == 1)
                path = path.subtracted(part);
            else if (op == 2)
                path = path.intersected(part);
            else
                path = path.united(part).subtracted(path.intersected(part));
        }
    }
    // A shape laid out to another size than its stored one stretches its outline to the new frame
    // (its borders keep their thickness); the parts inside it keep their stored frames.
    const QRectF now = frameOf(layer);
    const QRectF stored = storedFrameOf(layer);
    if (now.size() != stored.size()) {
        path = QTransform::fromScale(stored.width() > 0 ? now.width() / stored.width() : 1,
                                     stored.height() > 0 ? now.height() / stored.height() : 1)
                   .map(path);
    }
    // The shape's winding rule decides what parts put together cover; the outline a boolean
    // operation computed marks its holes by contours that only the even-odd rule reads right.
    const Value rule = get(layer, "windingRule");
    if (combined)
        path.setFillRule(Qt::OddEvenFill);
    else if (rule.isNumber())
        path.setFillRule(rule.toInt() == BezierPath::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    if (closed)
        *closed = anyClosed;
    return path;
}

bool isShape(const ObjectPtr &layer)
{
    return layer->isKindOfClass(str("MSShapeGroup")) || isPathLayer(layer);
}

// The area a border paints: centred on the outline, or wholly inside or outside a closed one.
QPainterPath borderArea(const QPainterPath &path, bool closed, const ObjectPtr &border, const ObjectPtr &options)
{
    const double thickness = number(border, "thickness", 1);
    if (!(thickness > 0) || path.isEmpty())
        return {};
    int position = static_cast<int>(number(border, "position", 0));
    if (!closed)
        position = 0;
    const double width = position == 0 ? thickness : 2 * thickness;
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    switch (static_cast<int>(number(options, "lineCapStyle", 0))) {
    case 1: stroker.setCapStyle(Qt::RoundCap); break;
    case 2: stroker.setCapStyle(Qt::SquareCap); break;
    default: stroker.setCapStyle(Qt::FlatCap); break;
    }
    switch (static_cast<int>(number(options, "lineJoinStyle", 0))) {
    case 1: stroker.setJoinStyle(Qt::RoundJoin); break;
    case 2: stroker.setJoinStyle(Qt::BevelJoin); break;
    default: stroker.setJoinStyle(Qt::MiterJoin); break;
    }
    stroker.setMiterLimit(5);
    if (options && flag(options, "hasDashPattern", true)) {
        QList<qreal> dashes;
        for (const Value &v : get(options, "dashPattern").toList()) {
            const double d = v.toDouble();
            dashes.append(std::isfinite(d) && d > 0 ? d / width : 0.0);
        }
        const bool anyDash = std::any_of(dashes.begin(), dashes.end(), [](qreal d) { return d > 0; });
        if (anyDash) {
            if (dashes.size() % 2 == 1)
                dashes += dashes; // a pattern of odd length repeats with dash and gap swapped
            stroker.setDashPattern(dashes);
        }
    }
    const QPainterPath stroke = stroker.createStroke(path);
    if (position == 1)
        return stroke.intersected(path);
    if (position == 2)
        return stroke.subtracted(path);
    return stroke;
}

struct Shadow {
    QColor color;
    double offsetX = 0;
    double offsetY = 0;
    double blur = 0;
    double spread = 0;
    double opacity = 1;

    double reach() const { return std::max(0.0, blur + spread); }
};

std::vector<Shadow> shadowsOf(const ObjectPtr &style, const char *key)
{
    std::vector<Shadow> result;
    for (const ObjectPtr &s : objectsAt(style, key)) {
        if (!isEnabled(s))
            continue;
        Shadow shadow;
        shadow.color = colorOf(objectAt(s, "color"));
        if (!shadow.color.isValid())
            shadow.color = QColor(0, 0, 0, 128);
        shadow.offsetX = number(s, "offsetX", 0);
        shadow.offsetY = number(s, "offsetY", 0);
        shadow.blur = std::max(0.0, number(s, "blurRadius", 0));
        shadow.spread = number(s, "spread", 0);
        shadow.opacity = clamp01(number(objectAt(s, "contextSettings"), "opacity", 1));
        result.push_back(shadow);
    }
    return result;
}

// What a layer's style asks beyond plain drawing.
struct LayerEffects {
    double opacity = 1;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    std::vector<Shadow> shadows;
    double blur = 0; // gaussian layer blur radius

    bool needsOwnImage() const
    {
        return opacity < 1 || mode != QPainter::CompositionMode_SourceOver || !shadows.empty() || blur > 0;
    }
};

LayerEffects effectsOf(const ObjectPtr &layer)
{
    LayerEffects fx;
    const ObjectPtr style = objectAt(layer, "style");
    if (!style)
        return fx;
    const ObjectPtr settings = objectAt(style, "contextSettings");
    fx.opacity = clamp01(number(settings, "opacity", 1));
    fx.mode = compositionFor(static_cast<int>(number(settings, "blendMode", 0)));
    fx.shadows = shadowsOf(style, "shadows");
    const ObjectPtr blur = objectAt(style, "blur");
    if (blur && flag(blur, "isEnabled", false) && static_cast<int>(number(blur, "type", 0)) == 0)
        fx.blur = std::max(0.0, number(blur, "radius", 0));
    return fx;
}

// ---- covered area --------------------------------------------------------------------------

QRectF coverInParent(const ObjectPtr &layer);

QRectF unite(const QRectF &a, const QRectF &b)
{
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    return a.united(b);
}

// The outline a clipping-mask layer clips its followers to, in its parent's coordinates.
QPainterPath maskOutline(const ObjectPtr &mask)
{
    QPainterPath local;
    if (isShape(mask))
        local = shapePath(mask);
    else
        local.addRect(boxOf(mask));
    return layerTransform(mask).map(local);
}

bool startsMask(const ObjectPtr &layer)
{
    return flag(layer, "hasClippingMask", false) && isVisible(layer);
}

// Runs the children of a group in drawing order, telling for each the clipping mask that applies
// to it (nothing when none does): a mask clips the siblings above it until one breaks the chain
// or starts a new mask.
template<typename Visit>
void forEachChild(const std::vector<ObjectPtr> &children, Visit visit)
{
    ObjectPtr mask;
    for (const ObjectPtr &child : children) {
        if (mask && (flag(child, "shouldBreakMaskChain", false) || startsMask(child)))
            mask.reset();
        visit(child, mask);
        if (startsMask(child))
            mask = child;
    }
}

QRectF childrenCover(const std::vector<ObjectPtr> &children)
{
    QRectF result;
    forEachChild(children, [&](const ObjectPtr &child, const ObjectPtr &mask) {
        QRectF cover = coverInParent(child);
        if (mask && !cover.isNull())
            cover = cover.intersected(maskOutline(mask).boundingRect());
        result = unite(result, cover);
    });
    return result;
}

// What the layer's content covers in its own coordinates, before shadows and blur.
QRectF instanceTextOverflow(const ObjectPtr &instance);

QRectF coverLocal(const ObjectPtr &layer)
{
    const QRectF box = boxOf(layer);
    if (layer->isKindOfClass(str("MSArtboardGroup")))
        return box;
    if (layer->isKindOfClass(str("MSSymbolInstance")))
        return unite(box, instanceTextOverflow(layer));
    if (isShape(layer) || layer->isKindOfClass(str("MSBitmapLayer"))) {
        bool closed = true;
        QPainterPath path;
        if (isShape(layer)) {
            path = shapePath(layer, &closed);
        } else {
            path.addRect(box);
        }
        QRectF cover = unite(box, path.boundingRect());
        const ObjectPtr style = objectAt(layer, "style");
        const ObjectPtr options = objectAt(style, "borderOptions");
        for (const ObjectPtr &border : objectsAt(style, "borders")) {
            if (isEnabled(border))
                cover = unite(cover, borderArea(path, closed, border, options).boundingRect());
        }
        return cover;
    }
    if (layer->respondsTo(str("layers")) && !layer->isKindOfClass(str("MSTextLayer"))
        && !layer->isKindOfClass(str("MSBitmapLayer"))) {
        const QRectF children = childrenCover(layersOf(layer));
        return children.isNull() ? box : children;
    }
    return box;
}

QRectF withEffects(const QRectF &content, const LayerEffects &fx)
{
    if (content.isNull())
        return content;
    // A layer blur spreads about twice its radius (its deviation) beyond the content.
    const double spread = 2 * fx.blur;
    QRectF inner = content.adjusted(-spread, -spread, spread, spread);
    QRectF result = inner;
    for (const Shadow &s : fx.shadows) {
        const double r = s.reach();
        result = unite(result, inner.translated(s.offsetX, s.offsetY).adjusted(-r, -r, r, r));
    }
    return result;
}

QRectF coverInParent(const ObjectPtr &layer)
{
    // Slices and objects the host does not draw take no room.
    if (!layer || !isVisible(layer) || !layer->isKindOfClass(str("MSLayer")) || layer->isKindOfClass(str("MSSliceLayer")))
        return {};
    const QRectF local = coverLocal(layer);
    QRectF mapped = layerTransform(layer).mapRect(local);
    if (mapped.isNull() && !local.isNull())
        mapped = QRectF(layerTransform(layer).map(local.topLeft()), QSizeF(0, 0));
    return withEffects(mapped, effectsOf(layer));
}

// Absolute position of the coordinate system the layer's frame is given in.
QPointF parentOrigin(const ObjectPtr &layer)
{
    const Value absolute = host::valueForKey(get(layer, "absoluteRect"), str("rect"));
    if (absolute.kind() == Value::Kind::RectValue && isSaneNumber(absolute.toRect().x) && isSaneNumber(absolute.toRect().y)) {
        const Rect a = absolute.toRect();
        const QRectF f = frameOf(layer);
        return {a.x - f.x(), a.y - f.y()};
    }
    QPointF origin;
    for (ObjectPtr p = layer->parent(); p; p = p->parent())
        origin += frameOf(p).topLeft();
    return origin;
}

// ---- drawing -------------------------------------------------------------------------------

struct Context {
    const SymbolResolver *resolver = nullptr;
    double scale = 1;  // device pixels per document point
    ObjectPtr root;    // the layer the request is for
    std::shared_ptr<const Dictionary> overrides; // of the master being drawn, by object ID
    SymbolResolver ownMasters; // masters of the document the drawn layer belongs to
    std::optional<QRectF> instanceClip; // clips the master's layers about to be drawn
    ObjectPtr documentData;    // the document the drawn layer belongs to, when known
    std::shared_ptr<const Dictionary> textStyles; // text-style overrides, nested like overrides
    int depth = 0;
    // Where a part that could not be drawn says why (the first reason stays), so the picture is
    // refused instead of being handed over with the part missing.
    QString *problem = nullptr;
};

void reportProblem(const Context &ctx, const QString &reason)
{
    if (ctx.problem && ctx.problem->isEmpty())
        *ctx.problem = reason;
}

void drawLayer(QPainter &painter, const ObjectPtr &layer, const Context &ctx);

// A painter on an image covering `rect` of the target's device, drawing in the target's
// current coordinates.
void beginOn(QPainter &offscreen, QImage &image, const QPainter &target, const QRect &rect)
{
    offscreen.begin(&image);
    setUpPainter(offscreen);
    offscreen.setTransform(target.transform() * QTransform::fromTranslate(-rect.x(), -rect.y()));
}

void drawImageAtDevice(QPainter &painter, const QImage &image, QPointF devicePosition)
{
    painter.save();
    painter.resetTransform();
    painter.drawImage(devicePosition, image);
    painter.restore();
}

QImage imageFromData(const ObjectPtr &imageData)
{
    const QByteArray bytes = get(imageData, "data").toBytes();
    if (bytes.isEmpty())
        return {};
    QImage image = QImage::fromData(bytes); // undecodable bytes give a null image, drawn as nothing
    if (image.isNull())
        return image;
    // Colours are drawn in sRGB: an image carrying another profile (Display P3, Adobe RGB, ...) is
    // converted, so its colours look as the host shows them.
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    image.setColorSpace(QColorSpace());
    return image;
}

// Draws an image into a rectangle; an image much larger than the pixels it covers is first
// reduced with area averaging, which keeps fine detail from aliasing.
void drawImageSmoothly(QPainter &painter, const QRectF &target, const QImage &image)
{
    const QTransform t = painter.transform();
    const double sx = std::hypot(t.m11(), t.m12()) * target.width();
    const double sy = std::hypot(t.m21(), t.m22()) * target.height();
    if (sx > 0 && sy > 0 && (image.width() > 1.5 * sx || image.height() > 1.5 * sy)) {
        const QSize reduced(std::max(1, int(std::ceil(sx))), std::max(1, int(std::ceil(sy))));
        painter.drawImage(target, image.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return;
    }
    painter.drawImage(target, image);
}

QBrush gradientBrush(const ObjectPtr &gradient, const QRectF &box)
{
    std::vector<std::pair<double, QColor>> stops;
    for (const ObjectPtr &stop : objectsAt(gradient, "stops")) {
        QColor color = colorOf(objectAt(stop, "color"));
        if (!color.isValid())
            color = Qt::transparent;
        stops.emplace_back(clamp01(number(stop, "position", 0)), color);
    }
    if (stops.empty())
        return {};
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const Point from = get(gradient, "from").toPoint();
    const Point to = get(gradient, "to").toPoint();
    const QPointF f(box.x() + from.x * box.width(), box.y() + from.y * box.height());
    const QPointF t(box.x() + to.x * box.width(), box.y() + to.y * box.height());
    QGradientStops qtStops;
    switch (static_cast<int>(number(gradient, "gradientType", 0))) {
    case 1: { // radial: centred at "from", reaching "to", squeezed across by the ellipse length
        for (const auto &s : stops)
            qtStops.append({s.first, s.second});
        const double radius = std::max(1e-6, std::hypot(t.x() - f.x(), t.y() - f.y()));
        QRadialGradient radial(QPointF(0, 0), radius);
        radial.setStops(qtStops);
        QBrush brush(radial);
        const double ellipse = number(gradient, "elipseLength", 1);
        QTransform transform = QTransform::fromTranslate(f.x(), f.y());
        transform.rotateRadians(std::atan2(t.y() - f.y(), t.x() - f.x()));
        transform.scale(1, ellipse > 0 ? ellipse : 1);
        brush.setTransform(transform);
        return brush;
    }
    case 2: { // angular: clockwise from three o'clock around the centre of the box
        for (auto it = stops.rbegin(); it != stops.rend(); ++it)
            qtStops.append({1.0 - it->first, it->second});
        QConicalGradient conical(box.center(), 0);
        conical.setStops(qtStops);
        return QBrush(conical);
    }
    default: {
        for (const auto &s : stops)
            qtStops.append({s.first, s.second});
        QLinearGradient linear(f, t);
        linear.setStops(qtStops);
        return QBrush(linear);
    }
    }
}

// Fills an area with a fill or border of the style: colour, gradient or image, with the item's
// own opacity and blend mode.
void paintFill(QPainter &painter, const QPainterPath &area, const ObjectPtr &fill, const QRectF &box)
{
    if (area.isEmpty())
        return;
    const ObjectPtr settings = objectAt(fill, "contextSettings");
    painter.save();
    painter.setOpacity(painter.opacity() * clamp01(number(settings, "opacity", 1)));
    painter.setCompositionMode(compositionFor(static_cast<int>(number(settings, "blendMode", 0))));
    switch (static_cast<int>(number(fill, "fillType", 0))) {
    case 1:
        painter.fillPath(area, gradientBrush(objectAt(fill, "gradient"), box));
        break;
    case 4: {
        const QImage image = imageFromData(objectAt(fill, "image"));
        if (image.isNull() || image.width() == 0 || image.height() == 0 || box.isEmpty())
            break;
        const double sx = box.width() / image.width();
        const double sy = box.height() / image.height();
        QBrush brush(image);
        QPainterPath clipped = area;
        switch (static_cast<int>(number(fill, "patternFillType", 1))) {
        case 0: { // tile at the image's own size
            const double tileScale = std::max(1e-3, number(fill, "patternTileScale", 1));
            QTransform tileTransform = QTransform::fromTranslate(box.x(), box.y());
            tileTransform.scale(tileScale, tileScale);
            brush.setTransform(tileTransform);
            break;
        }
        case 2: // stretch
            brush.setTransform(QTransform(sx, 0, 0, sy, box.x(), box.y()));
            break;
        default: { // 1 fill (cover the box) and 3 fit (inside the box), centred
            const double s = static_cast<int>(number(fill, "patternFillType", 1)) == 3 ? std::min(sx, sy) : std::max(sx, sy);
            const QSizeF size(image.width() * s, image.height() * s);
            const QRectF placed(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
            brush.setTransform(QTransform(s, 0, 0, s, placed.x(), placed.y()));
            QPainterPath imageRect;
            imageRect.addRect(placed);
            clipped = area.intersected(imageRect);
            break;
        }
        }
        painter.fillPath(clipped, brush);
        break;
    }
    case 0: {
        const QColor color = colorOf(objectAt(fill, "color"));
        if (color.isValid())
            painter.fillPath(area, color);
        break;
    }
    default:
        break; // noise fills are not drawn
    }
    painter.restore();
}

// An inner shadow: the shape's complement, moved, spread and blurred, seen only inside the shape.
void drawInnerShadow(QPainter &painter, const QPainterPath &path, const Shadow &shadow, const Context &ctx)
{
    const QTransform toDevice = painter.transform();
    const QRect visible = toDevice.mapRect(path.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1)
                              .intersected(deviceRectOf(painter));
    if (visible.isEmpty())
        return;
    const int margin = static_cast<int>(std::ceil((std::abs(shadow.offsetX) + std::abs(shadow.offsetY) + std::abs(shadow.spread))
                                                  * ctx.scale))
        + effects::gaussianReach(shadow.blur / 2 * ctx.scale) + 2;
    const QRect area = visible.adjusted(-margin, -margin, margin, margin);
    QImage shade = newImage(area.size());
    QImage mask = newImage(area.size());
    if (shade.isNull() || mask.isNull())
        return;
    shade.fill(Qt::black);
    {
        QPainter p(&shade);
        setUpPainter(p);
        p.setTransform(toDevice * QTransform::fromTranslate(-area.x() + shadow.offsetX * ctx.scale,
                                                            -area.y() + shadow.offsetY * ctx.scale));
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(path, Qt::black);
    }
    effects::spreadSilhouette(shade, static_cast<int>(std::lround(shadow.spread * ctx.scale)));
    effects::gaussianBlur(shade, shadow.blur / 2 * ctx.scale);
    {
        QPainter p(&mask);
        setUpPainter(p);
        p.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        p.fillPath(path, Qt::black);
    }
    {
        QPainter p(&shade);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    effects::colorize(shade, shadow.color);
    painter.save();
    painter.setOpacity(painter.opacity() * shadow.opacity);
    drawImageAtDevice(painter, shade, area.topLeft());
    painter.restore();
}

void drawShape(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    bool closed = false;
    const QPainterPath path = shapePath(layer, &closed);
    if (path.isEmpty())
        return;
    const QRectF box = boxOf(layer);
    const ObjectPtr style = objectAt(layer, "style");
    for (const ObjectPtr &fill : objectsAt(style, "fills")) {
        if (isEnabled(fill))
            paintFill(painter, path, fill, box);
    }
    for (const Shadow &shadow : shadowsOf(style, "innerShadows"))
        drawInnerShadow(painter, path, shadow, ctx);
    const ObjectPtr options = objectAt(style, "borderOptions");
    for (const ObjectPtr &border : objectsAt(style, "borders")) {
        if (isEnabled(border))
            paintFill(painter, borderArea(path, closed, border, options), border, box);
    }
}

void drawChildren(QPainter &painter, const std::vector<ObjectPtr> &children, const Context &ctx)
{
    // Followers of a mask are drawn together into an image of their own, then cut to the mask.
    struct Masked {
        ObjectPtr mask;
        std::vector<ObjectPtr> layers;
    };
    std::vector<std::variant<ObjectPtr, Masked>> steps;
    forEachChild(children, [&](const ObjectPtr &child, const ObjectPtr &mask) {
        if (!mask) {
            steps.emplace_back(child);
            return;
        }
        if (steps.empty() || !std::holds_alternative<Masked>(steps.back()) || std::get<Masked>(steps.back()).mask != mask)
            steps.emplace_back(Masked{mask, {}});
        std::get<Masked>(steps.back()).layers.push_back(child);
    });
    for (const auto &step : steps) {
        if (const ObjectPtr *single = std::get_if<ObjectPtr>(&step)) {
            drawLayer(painter, *single, ctx);
            continue;
        }
        const Masked &masked = std::get<Masked>(step);
        const QPainterPath outline = maskOutline(masked.mask);
        const QRect area = painter.transform().mapRect(outline.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1)
                               .intersected(deviceRectOf(painter));
        if (area.isEmpty())
            continue;
        QImage content = newImage(area.size());
        QImage mask = newImage(area.size());
        if (content.isNull() || mask.isNull())
            continue;
        {
            QPainter p;
            beginOn(p, content, painter, area);
            for (const ObjectPtr &layer : masked.layers)
                drawLayer(p, layer, ctx);
        }
        {
            QPainter p;
            beginOn(p, mask, painter, area);
            p.fillPath(outline, Qt::black);
        }
        {
            QPainter p(&content);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, mask);
        }
        drawImageAtDevice(painter, content, area.topLeft());
    }
}

void fillBackground(QPainter &painter, const QRectF &box, const ObjectPtr &colorObject)
{
    const QColor color = colorOf(colorObject);
    painter.fillRect(box, color.isValid() ? color : QColor(Qt::white));
}

void drawArtboard(QPainter &painter, const ObjectPtr &artboard, const Context &ctx)
{
    const QRectF box = boxOf(artboard);
    // Exported alone, an artboard keeps its background only when asked to; inside a larger
    // drawing it shows as on the canvas, white when it has no colour of its own.
    if (artboard == ctx.root) {
        if (flag(artboard, "hasBackgroundColor", false) && flag(artboard, "includeBackgroundColorInExport", false))
            fillBackground(painter, box, objectAt(artboard, "backgroundColor"));
    } else if (flag(artboard, "hasBackgroundColor", false)) {
        fillBackground(painter, box, objectAt(artboard, "backgroundColor"));
    } else {
        painter.fillRect(box, Qt::white);
    }
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    drawChildren(painter, layersOf(artboard), ctx);
    painter.restore();
}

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

Value overrideFor(const ObjectPtr &layer, const Context &ctx)
{
    if (!ctx.overrides)
        return {};
    const QString id = get(layer, "objectID").toString();
    return id.isEmpty() ? Value() : ctx.overrides->value(id);
}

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
    drawChildren(painter, layersOf(master), inner);
    painter.restore();
}

// Draws content and lays the fills over it, on its own pixels only (as the host tints text and
// bitmaps with their layer's fills). `bounds` is where the content may draw, in the painter's
// coordinates; `box` is the layer's frame box that gradients and patterns follow.
template<typename Draw>
void drawWithFillsOver(QPainter &painter, const QRectF &bounds, const QRectF &box, const std::vector<ObjectPtr> &fills, Draw draw)
{
    if (fills.empty()) {
        draw(painter);
        return;
    }
    const QRect area = painter.transform().mapRect(bounds).toAlignedRect().intersected(deviceRectOf(painter));
    if (area.isEmpty() || qint64(area.width()) * area.height() > kMaxPixels)
        return;
    QImage content = newImage(area.size());
    QImage paint = newImage(area.size());
    if (content.isNull() || paint.isNull())
        return;
    {
        QPainter p;
        beginOn(p, content, painter, area);
        draw(p);
    }
    {
        QPainter p;
        beginOn(p, paint, painter, area);
        QPainterPath everywhere;
        everywhere.addRect(bounds);
        for (const ObjectPtr &fill : fills)
            paintFill(p, everywhere, fill, box);
    }
    {
        QPainter p(&content);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.drawImage(0, 0, paint);
    }
    drawImageAtDevice(painter, content, area.topLeft());
}

std::vector<ObjectPtr> enabledFills(const ObjectPtr &layer)
{
    std::vector<ObjectPtr> fills;
    for (const ObjectPtr &fill : objectsAt(objectAt(layer, "style"), "fills")) {
        if (isEnabled(fill))
            fills.push_back(fill);
    }
    return fills;
}

// A bitmap is drawn as a rectangle of its frame holding the image (with its colour controls),
// its fills laid over the image's own pixels, then inner shadows and borders of the rectangle.
void drawBitmap(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    ObjectPtr imageData = objectAt(layer, "image");
    const Value replaced = overrideFor(layer, ctx);
    if (const ObjectPtr replacement = replaced.toObject(); replacement && replacement->respondsTo(str("image")))
        imageData = objectAt(replacement, "image");
    const QRectF box = boxOf(layer);
    QPainterPath frame;
    frame.addRect(box);
    const ObjectPtr style = objectAt(layer, "style");
    QImage image = imageFromData(imageData);
    if (!image.isNull()) {
        const ObjectPtr controls = objectAt(style, "colorControls");
        if (controls && flag(controls, "isEnabled", false)) {
            effects::colorControls(image, number(controls, "hue", 0), number(controls, "saturation", 1),
                                   number(controls, "brightness", 0), number(controls, "contrast", 1));
        }
        drawWithFillsOver(painter, box, box, enabledFills(layer), [&](QPainter &p) { drawImageSmoothly(p, box, image); });
    }
    for (const Shadow &shadow : shadowsOf(style, "innerShadows"))
        drawInnerShadow(painter, frame, shadow, ctx);
    const ObjectPtr options = objectAt(style, "borderOptions");
    for (const ObjectPtr &border : objectsAt(style, "borders")) {
        if (isEnabled(border))
            paintFill(painter, borderArea(frame, true, border, options), border, box);
    }
}

// ---- text ----------------------------------------------------------------------------------

struct TextStyle {
    QFont font;
    QString postscriptName; // the face the document names, which `font` stands in for
    QColor color = Qt::black;
    double kern = 0;
    bool underline = false;
    bool strike = false;
    int transform = 0;      // 1 upper case, 2 lower case
    int verticalAlign = 0;  // 0 top, 1 middle, 2 bottom
    int alignment = 0;      // 0 left, 1 right, 2 centre, 3 justified, 4 natural
    double lineHeight = 0;  // 0: the font's own
    double paragraphSpacing = 0;
};

void applyAttributes(TextStyle &style, const Dictionary &attributes)
{
    const auto object = [&](const char *key) { return attributes.value(str(key)).toObject(); };
    const auto num = [&](const char *key, double fallback) {
        const Value v = attributes.value(str(key));
        return v.isNumber() ? v.toDouble() : fallback;
    };
    if (const ObjectPtr font = object("NSFont")) {
        style.postscriptName = get(font, "fontName").toString();
        style.font = fontFor(style.postscriptName, get(font, "familyName").toString(),
                             number(font, "pointSize", style.font.pointSizeF()));
    }
    if (const QColor color = colorOf(object("NSColor")); color.isValid())
        style.color = color;
    style.kern = num("NSKern", style.kern);
    style.underline = num("NSUnderline", style.underline ? 1 : 0) != 0;
    style.strike = num("NSStrikethrough", style.strike ? 1 : 0) != 0;
    style.transform = static_cast<int>(num("MSAttributedStringTextTransformAttribute", style.transform));
    style.verticalAlign = static_cast<int>(num("MSTextStyleVerticalAlignment", style.verticalAlign));
    if (const ObjectPtr paragraph = object("NSParagraphStyle")) {
        style.alignment = static_cast<int>(number(paragraph, "alignment", style.alignment));
        const double maximum = number(paragraph, "maximumLineHeight", 0);
        const double minimum = number(paragraph, "minimumLineHeight", 0);
        if (maximum > 0 || minimum > 0)
            style.lineHeight = maximum > 0 ? maximum : minimum;
        style.paragraphSpacing = number(paragraph, "paragraphSpacing", style.paragraphSpacing);
    }
}

TextStyle layerTextStyle(const ObjectPtr &layer)
{
    TextStyle style;
    style.postscriptName = get(layer, "fontPostscriptName").toString();
    style.font = fontFor(style.postscriptName, QString(), number(layer, "fontSize", 12));
    if (const QColor color = colorOf(objectAt(layer, "textColor")); color.isValid())
        style.color = color;
    style.alignment = static_cast<int>(number(layer, "textAlignment", 0));
    style.lineHeight = std::max(0.0, number(layer, "lineHeight", 0));
    const Value attributes = get(layer, "styleAttributes");
    if (attributes.kind() == Value::Kind::DictionaryValue)
        applyAttributes(style, attributes.toDictionary());
    return style;
}

Qt::Alignment qtAlignment(int alignment)
{
    switch (alignment) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    case 3: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// Text is laid out for Qt's default resolution, with fonts sized so that they measure what they
// measure on the device (Qt drops the character spacing of fonts it re-resolves for a device of
// another resolution); this is the factor for font sizes.
double layoutSizeFactor(QPaintDevice *device)
{
    if (!device)
        return 1;
    QFont probe;
    probe.setPointSizeF(100);
    probe.setHintingPreference(QFont::PreferNoHinting);
    const double onDevice = QFontMetricsF(probe, device).height();
    const double byDefault = QFontMetricsF(probe).height();
    return onDevice > 0 && byDefault > 0 ? onDevice / byDefault : 1;
}

QFont layoutFont(const TextStyle &style, double sizeFactor)
{
    QFont font = style.font;
    font.setPointSizeF(style.font.pointSizeF() * sizeFactor);
    if (style.kern != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.kern);
    return font;
}

QTextCharFormat charFormat(const TextStyle &style, double sizeFactor)
{
    QTextCharFormat format;
    format.setFont(layoutFont(style, sizeFactor), QTextCharFormat::FontPropertiesAll);
    format.setForeground(style.color);
    format.setFontUnderline(style.underline);
    format.setFontStrikeOut(style.strike);
    return format;
}

bool isParagraphBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

// The shared text style an instance above the layer sets for it, looked up among the document's
// own and library text styles.
ObjectPtr textStyleOverrideFor(const ObjectPtr &layer, const Context &ctx)
{
    if (!ctx.textStyles || !ctx.documentData)
        return nullptr;
    const QString styleID = ctx.textStyles->value(get(layer, "objectID").toString()).toString();
    if (styleID.isEmpty())
        return nullptr;
    std::vector<ObjectPtr> candidates = objectsAt(objectAt(ctx.documentData, "layerTextStyles"), "objects");
    for (ObjectPtr &style : objectsAt(ctx.documentData, "foreignTextStyles"))
        candidates.push_back(std::move(style));
    for (const ObjectPtr &style : candidates) {
        if (get(style, "objectID").toString() == styleID)
            return style;
    }
    return nullptr;
}

// The text of a layer set in lines: its paragraphs' layouts, drawn at the offset of its vertical
// alignment, and the area their lines cover (layer coordinates).
struct SetText {
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    QPointF offset;
    QRectF bounds;
    double largestSize = 0; // points, of the largest font used
};

SetText setText(const ObjectPtr &layer, const Context &ctx, QPaintDevice *device)
{
    SetText result;
    TextStyle base = layerTextStyle(layer);
    // A text-style override of an instance sets the whole text in that style.
    const Dictionary *overrideStyle = nullptr;
    const ObjectPtr sharedStyle = textStyleOverrideFor(layer, ctx);
    const Value overrideAttributes = get(objectAt(objectAt(sharedStyle, "style"), "textStyle"), "attributes");
    if (overrideAttributes.kind() == Value::Kind::DictionaryValue) {
        overrideStyle = &overrideAttributes.toDictionary();
        applyAttributes(base, *overrideStyle);
    }
    QString text;
    std::vector<TextStyle> styles{base};
    std::vector<size_t> styleOf; // per UTF-16 unit

    const Value styled = get(layer, "attributedStringValue");
    const Value replaced = overrideFor(layer, ctx);
    if (styled.kind() == Value::Kind::StyledText) {
        const AttributedString &s = styled.toAttributedString();
        text = s.string;
        styleOf.assign(static_cast<size_t>(text.size()), 0);
        for (const TextRun &run : s.runs) {
            if (!run.attributes || overrideStyle)
                continue;
            TextStyle style = base;
            applyAttributes(style, *run.attributes);
            styles.push_back(style);
            const qsizetype end = std::min(text.size(), run.location + run.length);
            for (qsizetype i = std::max<qsizetype>(0, run.location); i < end; ++i)
                styleOf[static_cast<size_t>(i)] = styles.size() - 1;
        }
    } else {
        text = get(layer, "stringValue").toString();
        styleOf.assign(static_cast<size_t>(text.size()), 0);
    }
    if (replaced.kind() == Value::Kind::String && !replaced.toString().isEmpty()) {
        // The replacement takes the look of the text's first character.
        const size_t first = styleOf.empty() ? 0 : styleOf.front();
        text = replaced.toString();
        styleOf.assign(static_cast<size_t>(text.size()), first);
    }
    if (text.isEmpty())
        return result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int transform = styles[styleOf[static_cast<size_t>(i)]].transform;
        if (transform == 1)
            text[i] = text.at(i).toUpper();
        else if (transform == 2)
            text[i] = text.at(i).toLower();
    }

    const QRectF box = boxOf(layer);
    const bool wrap = static_cast<int>(number(layer, "textBehaviour", 0)) != 0;
    std::vector<std::unique_ptr<QTextLayout>> &layouts = result.layouts;
    const double sizeFactor = layoutSizeFactor(device);
    double y = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isParagraphBreak(text.at(end)))
            ++end;
        const size_t styleIndex = styleOf[static_cast<size_t>(std::min(start, text.size() - 1))];
        const TextStyle &paragraphStyle = styles[styleIndex];
        auto layout = std::make_unique<QTextLayout>(text.mid(start, end - start), layoutFont(paragraphStyle, sizeFactor));
        QList<QTextLayout::FormatRange> formats;
        for (qsizetype i = start; i < end;) {
            qsizetype j = i;
            while (j < end && styleOf[static_cast<size_t>(j)] == styleOf[static_cast<size_t>(i)])
                ++j;
            formats.append({static_cast<int>(i - start), static_cast<int>(j - i), charFormat(styles[styleOf[static_cast<size_t>(i)]], sizeFactor)});
            i = j;
        }
        QTextOption option(qtAlignment(paragraphStyle.alignment));
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout->setTextOption(option);
        layout->setFormats(formats);
        // Lines are as tall as the largest font of the paragraph asks, measured as the host
        // measures fonts: ascender, descender and line gap, the gap above the text.
        LineMetrics metrics;
        for (qsizetype i = start; i < std::max(end, start + 1) && i < text.size(); ++i) {
            const TextStyle &style = styles[styleOf[static_cast<size_t>(i)]];
            if (style.font.pointSizeF() > metrics.ascent + metrics.descent + metrics.gap - 1e-9 || i == start) {
                const LineMetrics m = lineMetricsFor(style.font, style.postscriptName);
                if (i == start || m.ascent + m.descent + m.gap > metrics.ascent + metrics.descent + metrics.gap)
                    metrics = m;
            }
        }
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(box.width());
            double height = metrics.ascent + metrics.descent + metrics.gap;
            double baseline = y + metrics.gap + metrics.ascent;
            if (paragraphStyle.lineHeight > 0) {
                // A set line height keeps the descender at the bottom: extra height goes above
                // the text, and too little lets the text rise above its line.
                height = paragraphStyle.lineHeight;
                baseline = y + height - metrics.descent;
            }
            line.setPosition(QPointF(0, baseline - line.ascent()));
            y += height;
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
        if (end >= text.size())
            break;
        y += paragraphStyle.paragraphSpacing;
        start = end + 1;
    }
    double offset = 0;
    const int vertical = styles[styleOf.front()].verticalAlign;
    if (vertical == 1)
        offset = (box.height() - y) / 2;
    else if (vertical == 2)
        offset = box.height() - y;
    result.offset = QPointF(0, offset);
    for (const TextStyle &style : styles)
        result.largestSize = std::max(result.largestSize, style.font.pointSizeF());
    for (const auto &layout : layouts)
        result.bounds = unite(result.bounds, layout->boundingRect().translated(result.offset));
    return result;
}

SymbolResolver ownMastersOf(const ObjectPtr &layer);
ObjectPtr documentDataOf(const ObjectPtr &layer);

// How far the texts of an instance's master that its overrides replace reach beyond the
// instance's box, in the instance's coordinates (nothing when they stay inside).
QRectF instanceTextOverflow(const ObjectPtr &instance)
{
    const Value own = get(instance, "overrides");
    if (own.kind() != Value::Kind::DictionaryValue)
        return {};
    const ObjectPtr master = ownMastersOf(instance)(get(instance, "symbolID").toString());
    if (!master)
        return {};
    Context ctx;
    ctx.overrides = overridesFor(instance, nullptr);
    ctx.documentData = documentDataOf(instance);
    ctx.textStyles = overridesFor(instance, nullptr, "textStyleOverrides");
    const std::unique_ptr<FrameLayout> layout = layoutFor(master, boxOf(instance));
    const FrameLayoutScope scope(layout.get());
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(kDotsPerMeter);
    device.setDotsPerMeterY(kDotsPerMeter);
    QRectF reach;
    for (const ObjectPtr &child : layersOf(master)) {
        if (!isVisible(child) || !child->isKindOfClass(str("MSTextLayer")) || overrideFor(child, ctx).kind() != Value::Kind::String)
            continue;
        const SetText set = setText(child, ctx, &device);
        reach = unite(reach, layerTransform(child).mapRect(set.bounds));
    }
    return reach;
}

// Text is drawn in its runs' colours; the layer's enabled fills, when it has any, paint over the
// glyphs (and only the glyphs), as the host fills text.
void drawText(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    const SetText set = setText(layer, ctx, painter.device());
    if (set.layouts.empty())
        return;
    // Slanted and swashed glyphs reach beyond their advances.
    const double reach = set.largestSize / 2;
    drawWithFillsOver(painter, unite(set.bounds, boxOf(layer)).adjusted(-reach, -reach, reach, reach), boxOf(layer),
                      enabledFills(layer), [&](QPainter &p) {
                          for (const auto &layout : set.layouts)
                              layout->draw(&p, set.offset);
                      });
}

void drawContent(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    if (layer->isKindOfClass(str("MSSymbolInstance")))
        drawInstance(painter, layer, ctx);
    else if (layer->isKindOfClass(str("MSArtboardGroup")))
        drawArtboard(painter, layer, ctx);
    else if (isShape(layer))
        drawShape(painter, layer, ctx);
    else if (layer->isKindOfClass(str("MSTextLayer")))
        drawText(painter, layer, ctx);
    else if (layer->isKindOfClass(str("MSBitmapLayer")))
        drawBitmap(painter, layer, ctx);
    else if (layer->isKindOfClass(str("MSSliceLayer")))
        return; // a slice marks an area; it draws nothing itself
    else
        drawChildren(painter, layersOf(layer), ctx);
}

void drawLayer(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    if (!layer || !isVisible(layer))
        return;
    if (ctx.instanceClip) {
        Context inner = ctx;
        inner.instanceClip.reset();
        const bool runsOn = layer->isKindOfClass(str("MSTextLayer")) && overrideFor(layer, ctx).kind() == Value::Kind::String;
        painter.save();
        if (!runsOn)
            painter.setClipRect(*ctx.instanceClip, Qt::IntersectClip);
        drawLayer(painter, layer, inner);
        painter.restore();
        return;
    }
    const LayerEffects fx = effectsOf(layer);
    const QTransform local = layerTransform(layer);
    if (!fx.needsOwnImage()) {
        painter.save();
        painter.setTransform(local, true);
        drawContent(painter, layer, ctx);
        painter.restore();
        return;
    }
    if (fx.opacity <= 0)
        return;
    // The layer is drawn into an image of its own, which then receives its blur and casts its
    // shadows, and is laid onto the target with the layer's opacity and blend mode.
    // The image reaches beyond the target as far as anything drawn there can spread into it, so
    // a target that is one band of a larger picture gets the same pixels as the whole picture.
    int shadowReach = 0;
    for (const Shadow &s : fx.shadows)
        shadowReach = std::max(shadowReach, static_cast<int>(std::ceil((std::abs(s.offsetX) + std::abs(s.offsetY) + std::abs(s.spread)) * ctx.scale))
                                                + effects::gaussianReach(s.blur / 2 * ctx.scale));
    const int margin = effects::gaussianReach(fx.blur * ctx.scale) + shadowReach + 2;
    const QRect area = painter.transform().mapRect(coverInParent(layer)).toAlignedRect().adjusted(-2, -2, 2, 2)
                           .intersected(deviceRectOf(painter).adjusted(-margin, -margin, margin, margin));
    if (area.isEmpty())
        return;
    QImage content = qint64(area.width()) * area.height() > kMaxPixels ? QImage() : newImage(area.size());
    if (content.isNull()) {
        reportProblem(ctx, str("The effects of the layer \"%1\" need an image of %2 x %3 pixels, too large to draw.")
                               .arg(get(layer, "name").toString())
                               .arg(area.width())
                               .arg(area.height()));
        return;
    }
    {
        QPainter p;
        beginOn(p, content, painter, area);
        p.setTransform(local, true);
        drawContent(p, layer, ctx);
    }
    effects::gaussianBlur(content, fx.blur * ctx.scale);
    // Without shadows the content is the composite; a second image would only double the memory
    // a large blurred layer takes.
    QImage composite = fx.shadows.empty() ? content : newImage(area.size());
    if (composite.isNull()) {
        reportProblem(ctx, str("There is not enough memory for the shadows of the layer \"%1\".").arg(get(layer, "name").toString()));
        return;
    }
    if (!fx.shadows.empty()) {
        QPainter p(&composite);
        for (const Shadow &s : fx.shadows) {
            QImage silhouette = content;
            effects::spreadSilhouette(silhouette, static_cast<int>(std::lround(s.spread * ctx.scale)));
            effects::gaussianBlur(silhouette, s.blur / 2 * ctx.scale);
            effects::colorize(silhouette, s.color);
            p.setOpacity(s.opacity);
            p.drawImage(QPointF(s.offsetX * ctx.scale, s.offsetY * ctx.scale), silhouette);
        }
        p.setOpacity(1);
        p.drawImage(0, 0, content);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * fx.opacity);
    painter.setCompositionMode(fx.mode);
    drawImageAtDevice(painter, composite, area.topLeft());
    painter.restore();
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

} // namespace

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

Renderer::Renderer(SymbolResolver resolver)
    : m_resolver(std::move(resolver))
{
}

Rect Renderer::coveredRect(const ObjectPtr &layer) const
{
    if (!layer)
        return {};
    if (layer->isKindOfClass(str("MSSliceLayer"))) {
        const QRectF f = frameOf(layer);
        const QPointF origin = parentOrigin(layer);
        return {origin.x() + f.x(), origin.y() + f.y(), f.width(), f.height()};
    }
    // A hidden layer still has its place; it just draws nothing there.
    QRectF cover = isVisible(layer) ? coverInParent(layer) : layerTransform(layer).mapRect(boxOf(layer));
    if (cover.isNull())
        cover = QRectF(frameOf(layer).topLeft(), QSizeF(0, 0));
    cover.translate(parentOrigin(layer));
    if (cover.width() > 0 && cover.height() > 0) {
        // Whole points, as the host measures the area: pixels of an image then fall on the
        // document's own grid, and a one-point border on whole coordinates is not smeared over
        // two half-covered pixels.
        constexpr double slack = 1e-6;
        const double left = std::floor(cover.left() + slack);
        const double top = std::floor(cover.top() + slack);
        const double right = std::ceil(cover.right() - slack);
        const double bottom = std::ceil(cover.bottom() - slack);
        return {left, top, right - left, bottom - top};
    }
    return {cover.x(), cover.y(), cover.width(), cover.height()};
}

namespace {

// Checks a request of the area at the scale and gives the image's size in pixels; an empty size
// with the reason in *error when it cannot be drawn within the limits.
QSize imageSizeFor(const Rect &area, double scale, double maxSide, double maxPixels, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return QSize();
    };
    if (!std::isfinite(scale) || !(scale > 0))
        return fail(str("The scale %1 is not a positive number.").arg(scale));
    if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) || !std::isfinite(area.height)
        || area.width < 0 || area.height < 0)
        return fail(str("The area to draw is not a valid rectangle."));
    const double w = std::ceil(area.width * scale - 1e-6);
    const double h = std::ceil(area.height * scale - 1e-6);
    if (!std::isfinite(w) || !std::isfinite(h) || w > maxSide || h > maxSide || w * h > maxPixels)
        return fail(str("The image would be %1 x %2 pixels, too large: the largest drawn is "
                        "%3 pixels a side and %4 million pixels in all.")
                        .arg(w, 0, 'f', 0)
                        .arg(h, 0, 'f', 0)
                        .arg(maxSide, 0, 'f', 0)
                        .arg(std::floor(maxPixels / 1e6), 0, 'f', 0));
    return QSize(std::max(1, int(w)), std::max(1, int(h)));
}

} // namespace

QString Renderer::drawInto(QImage &image, int top, const ObjectPtr &layer, const Rect &area, double scale) const
{
    QString problem;
    // A slice shows what lies beneath it: the whole tree it belongs to, cut to its area.
    const ObjectPtr drawn = layer->isKindOfClass(str("MSSliceLayer")) ? topmostAncestor(layer) : layer;
    const QPointF origin = drawn == layer ? parentOrigin(layer) : QPointF();
    Context ctx;
    ctx.resolver = &m_resolver;
    ctx.scale = scale;
    ctx.root = drawn;
    ctx.ownMasters = ownMastersOf(drawn);
    ctx.documentData = documentDataOf(drawn);
    ctx.problem = &problem;
    QPainter painter(&image);
    setUpPainter(painter);
    painter.translate(0, -top);
    painter.scale(scale, scale);
    painter.translate(origin.x() - area.x, origin.y() - area.y);
    drawLayer(painter, drawn, ctx);
    painter.end();
    return problem;
}

QImage Renderer::render(const ObjectPtr &layer, const Rect &area, double scale, QString *error) const
{
    if (!layer) {
        if (error)
            *error = str("There is no layer to draw.");
        return {};
    }
    const QSize size = imageSizeFor(area, scale, kMaxSide, double(kMaxPixels), error);
    if (size.isEmpty())
        return {};
    QImage image = newImage(size);
    if (image.isNull()) {
        if (error)
            *error = str("There is not enough memory for an image of %1 x %2 pixels.").arg(size.width()).arg(size.height());
        return {};
    }
    if (const QString problem = drawInto(image, 0, layer, area, scale); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return {};
    }
    return image;
}

bool Renderer::renderToPng(const ObjectPtr &layer, const Rect &area, double scale, const QString &path, QString *error,
                           int bandRows) const
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!layer)
        return fail(str("There is no layer to draw."));
    const QSize size = imageSizeFor(area, scale, kMaxExportSide, double(kMaxExportPixels), error);
    if (size.isEmpty())
        return false;
    const qint64 rowBytes = qint64(size.width()) * 4;
    int rows = bandRows > 0 ? bandRows : int(std::max<qint64>(1, kBandBytes / rowBytes));
    rows = std::min(rows, size.height());
    QImage band = newImage(QSize(size.width(), rows));
    if (band.isNull())
        return fail(str("There is not enough memory for a band of %1 x %2 pixels.").arg(size.width()).arg(rows));
    PngStreamWriter writer;
    if (!writer.begin(path, size.width(), size.height(), kDotsPerMeter))
        return fail(writer.error());
    for (int top = 0; top < size.height(); top += rows) {
        const int count = std::min(rows, size.height() - top);
        band.fill(Qt::transparent);
        if (const QString problem = drawInto(band, top, layer, area, scale); !problem.isEmpty())
            return fail(problem);
        if (!writer.writeRows(band, count))
            return fail(writer.error());
    }
    if (!writer.finish())
        return fail(writer.error());
    return true;
}

bool writePng(const QImage &image, const QString &path, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (image.isNull())
        return fail(str("There is no image to write to %1.").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(str("Could not write %1: %2").arg(path, file.errorString()));
    QImageWriter writer(&file, QByteArrayLiteral("png"));
    if (!writer.write(image)) {
        file.cancelWriting();
        return fail(str("Could not write %1: %2").arg(path, writer.errorString()));
    }
    if (!file.commit())
        return fail(str("Could not write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace host
