#pragma once
// Internals of the renderer, shared by its files only: what one drawing carries along, the
// accessors of the object model it reads with, and the functions each part offers the others.
// The traversal and the Renderer class are in host/Renderer.cpp; geometry, painting, text and
// symbols each have a file of their own here.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include "host/Object.h"
#include "host/Renderer.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace host::render {

// Every image of the renderer has 72 dots per inch, so a point of the document is a pixel at
// scale 1 and text measures the same in every image of a render.
constexpr int kDotsPerMeter = 2835; // 72 dpi
constexpr qint64 kMaxPixels = 100'000'000;

inline QString str(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

inline Value get(const ObjectPtr &object, const char *key)
{
    return object ? object->valueForKey(str(key)) : Value();
}

inline ObjectPtr objectAt(const ObjectPtr &object, const char *key)
{
    return get(object, key).toObject();
}

inline double number(const ObjectPtr &object, const char *key, double fallback)
{
    const Value v = get(object, key);
    if (!v.isNumber())
        return fallback;
    const double d = v.toDouble();
    return isSaneNumber(d) ? d : fallback;
}

inline bool flag(const ObjectPtr &object, const char *key, bool fallback)
{
    const Value v = get(object, key);
    return v.isNumber() ? v.toBool() : fallback;
}

inline std::vector<ObjectPtr> objectsAt(const ObjectPtr &object, const char *key)
{
    std::vector<ObjectPtr> result;
    for (const Value &v : get(object, key).toList()) {
        if (ObjectPtr o = v.toObject())
            result.push_back(std::move(o));
    }
    return result;
}

inline bool isVisible(const ObjectPtr &layer)
{
    return flag(layer, "isVisible", true);
}

inline bool isEnabled(const ObjectPtr &styleItem)
{
    return styleItem && flag(styleItem, "isEnabled", true);
}

// ---- frames --------------------------------------------------------------------------------

QRectF storedFrameOf(const ObjectPtr &layer);

// Frames the layers of a master take inside an instance of another size, by layer. While an
// instance is drawn, its layout is the innermost of a chain kept per thread (each thread draws
// on its own, and the document is never changed), so every measure of a layer inside it, from
// the shape's outline to the area an effect image covers, sees the laid-out frame.
struct FrameLayout {
    std::unordered_map<const Object *, QRectF> frames;
    const FrameLayout *outer = nullptr;
};

// Makes a layout the innermost for as long as it lives (nothing changes for no layout).
class FrameLayoutScope {
public:
    explicit FrameLayoutScope(FrameLayout *layout);
    ~FrameLayoutScope();
    FrameLayoutScope(const FrameLayoutScope &) = delete;
    FrameLayoutScope &operator=(const FrameLayoutScope &) = delete;

private:
    const FrameLayout *m_previous;
    bool m_active;
};

QRectF frameOf(const ObjectPtr &layer);
QRectF boxOf(const ObjectPtr &layer);

// ---- geometry (Geometry.cpp) ---------------------------------------------------------------

QTransform layerTransform(const ObjectPtr &layer);
QPainterPath shapePath(const ObjectPtr &layer, bool *closed = nullptr);
bool isShape(const ObjectPtr &layer);
QPainterPath borderArea(const QPainterPath &path, bool closed, const ObjectPtr &border, const ObjectPtr &options);
QRectF unite(const QRectF &a, const QRectF &b);
QPainterPath maskOutline(const ObjectPtr &mask);
bool startsMask(const ObjectPtr &layer);
QRectF coverInParent(const ObjectPtr &layer);
QPointF parentOrigin(const ObjectPtr &layer);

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

// ---- painting (Paint.cpp) ------------------------------------------------------------------

struct Shadow {
    QColor color;
    double offsetX = 0;
    double offsetY = 0;
    double blur = 0;
    double spread = 0;
    double opacity = 1;

    double reach() const { return std::max(0.0, blur + spread); }
};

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

QColor colorOf(const ObjectPtr &color);
QImage newImage(QSize size);
void setUpPainter(QPainter &painter);
QRect deviceRectOf(const QPainter &painter);
std::vector<Shadow> shadowsOf(const ObjectPtr &style, const char *key);
LayerEffects effectsOf(const ObjectPtr &layer);
void beginOn(QPainter &offscreen, QImage &image, const QPainter &target, const QRect &rect);
void drawImageAtDevice(QPainter &painter, const QImage &image, QPointF devicePosition);
void paintFill(QPainter &painter, const QPainterPath &area, const ObjectPtr &fill, const QRectF &box);
void drawShape(QPainter &painter, const ObjectPtr &layer, const Context &ctx);
void fillBackground(QPainter &painter, const QRectF &box, const ObjectPtr &colorObject);
std::vector<ObjectPtr> enabledFills(const ObjectPtr &layer);
void drawBitmap(QPainter &painter, const ObjectPtr &layer, const Context &ctx);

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

// ---- text (Text.cpp) -----------------------------------------------------------------------

// The text of a layer set in lines: its paragraphs' layouts, drawn through the placement that
// puts them in the layer, and the areas their lines and their glyphs cover (layer coordinates).
struct SetText {
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    QTransform placement;
    QRectF bounds;
    QRectF ink;
    double largestSize = 0; // points, of the largest font used
};

// A null device measures as the renderer's images do.
SetText setText(const ObjectPtr &layer, const Context &ctx, QPaintDevice *device);
void drawText(QPainter &painter, const ObjectPtr &layer, const Context &ctx);
// What a text layer covers: its box and wherever its glyphs reach beyond it.
QRectF textCover(const ObjectPtr &layer, const Context &ctx);
// Whether a text of a master runs past its instance's box rather than being cut there: text an
// override replaced, and text whose width follows it, as the host never cuts either.
bool runsPastInstance(const ObjectPtr &layer, const Context &ctx);

// ---- symbols (Symbols.cpp) -----------------------------------------------------------------

Value overrideFor(const ObjectPtr &layer, const Context &ctx);
// The style the layer is drawn with: its own, or as the instance being drawn overrides it (a shared
// layer style, colours of fills, borders and shadows).
ObjectPtr drawnStyle(const ObjectPtr &layer);
void drawInstance(QPainter &painter, const ObjectPtr &instance, const Context &ctx);
QRectF instanceTextOverflow(const ObjectPtr &instance);
ObjectPtr topmostAncestor(const ObjectPtr &layer);
ObjectPtr documentDataOf(const ObjectPtr &layer);
SymbolResolver ownMastersOf(const ObjectPtr &layer);

// ---- traversal (host/Renderer.cpp) ---------------------------------------------------------

void drawChildren(QPainter &painter, const std::vector<ObjectPtr> &children, const Context &ctx);
void drawLayer(QPainter &painter, const ObjectPtr &layer, const Context &ctx);

} // namespace host::render
