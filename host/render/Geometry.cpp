// Geometry of the renderer: the frames layers are drawn in (laid out by the instance being drawn),
// their transforms, the outlines of shapes, the areas borders paint, clipping masks, and the area
// a layer's drawing covers.
#include "host/render/RenderCommon.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace host::render {

// The frame the document gives the layer.
QRectF storedFrameOf(const ObjectPtr &layer)
{
    // A frame no document can mean (an overflow, an infinity) takes no room and draws nothing.
    const Rect r = host::valueForKey(get(layer, "frame"), str("rect")).toRect();
    if (!isSaneNumber(r.x) || !isSaneNumber(r.y) || !isSaneNumber(r.width) || !isSaneNumber(r.height))
        return {};
    return {r.x, r.y, r.width, r.height};
}

namespace {

thread_local const FrameLayout *t_layout = nullptr;

} // namespace

FrameLayoutScope::FrameLayoutScope(FrameLayout *layout) : m_previous(t_layout), m_active(layout != nullptr)
{
    if (m_active) {
        layout->outer = t_layout;
        t_layout = layout;
    }
}

FrameLayoutScope::~FrameLayoutScope()
{
    if (m_active)
        t_layout = m_previous;
}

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

// ---- geometry ----------------------------------------------------------------------------

// Parent coordinates from the layer's own: its frame origin, then, in the parent's coordinates
// about the centre of the frame, the rotation (degrees, counter-clockwise on screen) and after it
// the flips, as the host turns and flips a layer.
QTransform layerTransform(const ObjectPtr &layer)
{
    const QRectF f = frameOf(layer);
    QTransform t = QTransform::fromTranslate(f.x(), f.y());
    const double rotation = number(layer, "rotation", 0);
    const bool flipH = flag(layer, "isFlippedHorizontal", false);
    const bool flipV = flag(layer, "isFlippedVertical", false);
    if (rotation != 0 || flipH || flipV) {
        // Each step applies to the layer's points before the ones above it.
        t.translate(f.width() / 2, f.height() / 2);
        t.scale(flipH ? -1 : 1, flipV ? -1 : 1);
        t.rotate(-rotation);
        t.translate(-f.width() / 2, -f.height() / 2);
    }
    return t;
}

namespace {

// A subpath encloses nothing when it has fewer than three distinct points or all its points,
// control points included, lie on one line. The host strokes such a subpath as an open line even
// when it is marked closed, and it adds no area to what its shape covers.
bool enclosesNothing(const std::vector<QPointF> &points)
{
    if (points.size() < 3)
        return true;
    // The line through the point farthest from the first and the point farthest from that one.
    const auto farthestFrom = [&](QPointF from) {
        QPointF best = from;
        double bestDistance = 0;
        for (const QPointF &p : points) {
            const double d = QLineF(from, p).length();
            if (d > bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
        return best;
    };
    const QPointF a = farthestFrom(points.front());
    const QPointF b = farthestFrom(a);
    const double length = QLineF(a, b).length();
    if (length <= 1e-9)
        return true;
    const QPointF along = (b - a) / length;
    const double tolerance = 1e-6 * std::max(1.0, length);
    return std::all_of(points.begin(), points.end(), [&](const QPointF &p) {
        const QPointF d = p - a;
        return std::abs(d.x() * along.y() - d.y() * along.x()) <= tolerance;
    });
}

// The points an element of a path uses: its end, and a curve's controls before it.
int pointsUsed(const PathElement &e)
{
    return e.kind == PathElement::Kind::Curve ? 3 : (e.kind == PathElement::Kind::Close ? 0 : 1);
}

Point endOf(const PathElement &e)
{
    return e.points[std::max(0, pointsUsed(e) - 1)];
}

// The path of the outline; *closed tells whether a subpath that encloses area is closed.
QPainterPath toPainterPath(const BezierPath &bezier, bool *closed)
{
    *closed = false;
    QPainterPath path;
    for (const PathElement &e : bezier.elements) {
        for (const Point &p : e.points) {
            if (!isSaneNumber(p.x) || !isSaneNumber(p.y))
                return {}; // an outline with points no document can mean draws nothing
        }
    }
    const auto &elements = bezier.elements;
    for (size_t start = 0; start < elements.size();) {
        // One subpath: from its move to the next move.
        size_t end = start + 1;
        while (end < elements.size() && elements[end].kind != PathElement::Kind::Move)
            ++end;
        std::vector<QPointF> points;
        bool closedHere = false;
        for (size_t i = start; i < end; ++i) {
            for (int k = 0; k < pointsUsed(elements[i]); ++k)
                points.emplace_back(elements[i].points[k].x, elements[i].points[k].y);
            closedHere = closedHere || elements[i].kind == PathElement::Kind::Close;
        }
        // A closed subpath without area is drawn as the open path it would be without its
        // closing segment.
        size_t last = end;
        if (closedHere && enclosesNothing(points)) {
            while (last > start && elements[last - 1].kind == PathElement::Kind::Close)
                --last;
            const auto &first = elements[start];
            const auto &closing = elements[last - 1];
            if (last - start > 2 && first.kind == PathElement::Kind::Move && closing.kind != PathElement::Kind::Move
                && endOf(closing) == endOf(first))
                --last;
        } else {
            *closed = *closed || closedHere;
        }
        for (size_t i = start; i < last; ++i) {
            const PathElement &e = elements[i];
            switch (e.kind) {
            case PathElement::Kind::Move: path.moveTo(e.points[0].x, e.points[0].y); break;
            case PathElement::Kind::Line: path.lineTo(e.points[0].x, e.points[0].y); break;
            case PathElement::Kind::Curve:
                path.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
                break;
            case PathElement::Kind::Close: path.closeSubpath(); break;
            }
        }
        start = end;
    }
    path.setFillRule(bezier.windingRule == BezierPath::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

// A path's subpaths that enclose area, and those that do not (the lines), each with the path's
// fill rule.
struct SplitPath {
    QPainterPath area;
    QPainterPath lines;
};

SplitPath splitByArea(const QPainterPath &path)
{
    SplitPath split;
    split.area.setFillRule(path.fillRule());
    split.lines.setFillRule(path.fillRule());
    const int count = path.elementCount();
    for (int start = 0; start < count;) {
        int end = start + 1;
        while (end < count && path.elementAt(end).type != QPainterPath::MoveToElement)
            ++end;
        std::vector<QPointF> points;
        for (int i = start; i < end; ++i)
            points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
        QPainterPath &into = enclosesNothing(points) ? split.lines : split.area;
        for (int i = start; i < end; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.type == QPainterPath::MoveToElement) {
                into.moveTo(e.x, e.y);
            } else if (e.type == QPainterPath::LineToElement) {
                into.lineTo(e.x, e.y);
            } else if (e.type == QPainterPath::CurveToElement && i + 2 < end) {
                into.cubicTo(e.x, e.y, path.elementAt(i + 1).x, path.elementAt(i + 1).y, path.elementAt(i + 2).x,
                             path.elementAt(i + 2).y);
                i += 2;
            }
        }
        start = end;
    }
    return split;
}

bool isPathLayer(const ObjectPtr &layer)
{
    return layer->isKindOfClass(str("MSShapePathLayer"));
}

} // namespace

// The outline of a shape: its "bezierPath" when it has one, otherwise its parts (path layers, and
// shape groups with their own parts combined first) combined by their boolean operations, each
// with the ones below it. Subpaths that enclose nothing take no part in the combination: they
// are put together with its result as open lines.
QPainterPath shapePath(const ObjectPtr &layer, bool *closed)
{
    QPainterPath path;
    QPainterPath lines;
    bool anyClosed = false;
    bool combined = false;
    std::vector<ObjectPtr> parts;
    for (const ObjectPtr &child : layersOf(layer)) {
        if (isShape(child) && isVisible(child))
            parts.push_back(child);
    }
    const Value value = get(layer, "bezierPath");
    if (parts.empty() && value.kind() == Value::Kind::PathValue) {
        SplitPath split = splitByArea(toPainterPath(value.toPath(), &anyClosed));
        path = split.area;
        lines = split.lines;
    } else {
        // Parts without an operation are simply put together (the winding rule decides what
        // is inside, and open lines stay open); union, subtraction, intersection and difference
        // combine closed parts with the ones below them.
        for (size_t i = 0; i < parts.size(); ++i) {
            bool partClosed = false;
            SplitPath part = splitByArea(layerTransform(parts[i]).map(shapePath(parts[i], &partClosed)));
            lines.addPath(part.lines);
            anyClosed = anyClosed || partClosed;
            const int op = static_cast<int>(number(parts[i], "booleanOperation", -1));
            if (i == 0) {
                path = part.area; // keeps the part's own fill rule for what is combined with it
                continue;
            }
            if (op < 0 || !partClosed) {
                path.addPath(part.area);
                continue;
            }
            combined = true;
            if (op == 0)
                path = path.united(part.area);
            else if (op == 1)
                path = path.subtracted(part.area);
            else if (op == 2)
                path = path.intersected(part.area);
            else
                path = path.united(part.area).subtracted(path.intersected(part.area));
        }
    }
    // A shape laid out to another size than its stored one stretches its outline to the new frame
    // (its borders keep their thickness); the parts inside it keep their stored frames.
    const QRectF now = frameOf(layer);
    const QRectF stored = storedFrameOf(layer);
    if (now.size() != stored.size()) {
        const QTransform stretch = QTransform::fromScale(stored.width() > 0 ? now.width() / stored.width() : 1,
                                                         stored.height() > 0 ? now.height() / stored.height() : 1);
        path = stretch.map(path);
        lines = stretch.map(lines);
    }
    // The shape's winding rule decides what parts put together cover; the outline a boolean
    // operation computed marks its holes by contours that only the even-odd rule reads right.
    const Value rule = get(layer, "windingRule");
    if (combined)
        path.setFillRule(Qt::OddEvenFill);
    else if (rule.isNumber())
        path.setFillRule(rule.toInt() == BezierPath::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    path.addPath(lines);
    if (closed)
        *closed = anyClosed;
    return path;
}

bool isShape(const ObjectPtr &layer)
{
    return layer->isKindOfClass(str("MSShapeGroup")) || isPathLayer(layer);
}

// The area a border paints: centred on the outline, or wholly inside or outside a closed one.
// Subpaths that enclose nothing have no inside or outside: the border is centred on them.
QPainterPath borderArea(const QPainterPath &path, bool closed, const ObjectPtr &border, const ObjectPtr &options)
{
    const double thickness = number(border, "thickness", 1);
    if (!(thickness > 0) || path.isEmpty())
        return {};
    int position = static_cast<int>(number(border, "position", 0));
    if (!closed)
        position = 0;
    const auto stroke = [&](const QPainterPath &outline, double width) {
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
        return stroker.createStroke(outline);
    };
    if (position == 0)
        return stroke(path, thickness);
    const SplitPath split = splitByArea(path);
    QPainterPath area = stroke(split.area, 2 * thickness);
    area = position == 1 ? area.intersected(split.area) : area.subtracted(split.area);
    if (!split.lines.isEmpty())
        area = area.united(stroke(split.lines, thickness));
    return area;
}

// ---- covered area --------------------------------------------------------------------------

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

namespace {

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

QRectF coverLocal(const ObjectPtr &layer)
{
    const QRectF box = boxOf(layer);
    if (layer->isKindOfClass(str("MSArtboardGroup")))
        return box;
    if (layer->isKindOfClass(str("MSSymbolInstance")))
        return unite(box, instanceTextOverflow(layer));
    if (layer->isKindOfClass(str("MSTextLayer")))
        return textCover(layer, Context());
    if (isShape(layer) || layer->isKindOfClass(str("MSBitmapLayer"))) {
        bool closed = true;
        QPainterPath path;
        if (isShape(layer)) {
            path = shapePath(layer, &closed);
        } else {
            path.addRect(box);
        }
        QRectF cover = unite(box, path.boundingRect());
        const ObjectPtr style = drawnStyle(layer);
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

} // namespace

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

} // namespace host::render
