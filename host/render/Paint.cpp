// Painting of the renderer: colours, blend modes, the renderer's images and painters, shadows
// and layer effects, fills (colour, gradient, image), inner shadows, shapes and bitmaps.
#include "host/render/RenderCommon.h"

#include "host/RenderEffects.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>

namespace host::render {

namespace {

double clamp01(double v)
{
    return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0);
}

} // namespace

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

namespace {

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

} // namespace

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

LayerEffects effectsOf(const ObjectPtr &layer)
{
    LayerEffects fx;
    const ObjectPtr style = drawnStyle(layer);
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

namespace {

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

// The size an image is shown at when each of its pixels covers (dx, dy) pixels of the device:
// fewer pixels along a side it is reduced on, its own along the others.
QSize shownSize(const QImage &image, double dx, double dy)
{
    const auto side = [](int pixels, double perPixel) {
        return perPixel > 0 && perPixel < 1 ? std::max(1, int(std::lround(pixels * perPixel))) : pixels;
    };
    return {side(image.width(), dx), side(image.height(), dy)};
}

// An image with more pixels than it covers on the device is reduced to the pixels it covers with
// the host's high-quality filter first, when it is drawn into a rectangle or fills a shape; at its
// own size or larger it is drawn as it is.
void drawImageSmoothly(QPainter &painter, const QRectF &target, const QImage &image)
{
    const QTransform t = painter.transform();
    const QSize shown = shownSize(image, std::hypot(t.m11(), t.m12()) * target.width() / image.width(),
                                  std::hypot(t.m21(), t.m22()) * target.height() / image.height());
    painter.drawImage(target, shown == image.size() ? image : effects::reduced(image, shown));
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

} // namespace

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
        QTransform placement; // of the image's pixels in the layer
        QPainterPath clipped = area;
        switch (static_cast<int>(number(fill, "patternFillType", 1))) {
        case 0: { // tile at the image's own size
            const double tileScale = std::max(1e-3, number(fill, "patternTileScale", 1));
            placement = QTransform::fromTranslate(box.x(), box.y());
            placement.scale(tileScale, tileScale);
            break;
        }
        case 2: // stretch
            placement = QTransform(sx, 0, 0, sy, box.x(), box.y());
            break;
        default: { // 1 fill (cover the box) and 3 fit (inside the box), centred
            const double s = static_cast<int>(number(fill, "patternFillType", 1)) == 3 ? std::min(sx, sy) : std::max(sx, sy);
            const QSizeF size(image.width() * s, image.height() * s);
            const QRectF placed(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
            placement = QTransform(s, 0, 0, s, placed.x(), placed.y());
            QPainterPath imageRect;
            imageRect.addRect(placed);
            clipped = area.intersected(imageRect);
            break;
        }
        }
        const QTransform toDevice = placement * painter.transform();
        const QSize shown = shownSize(image, std::hypot(toDevice.m11(), toDevice.m12()), std::hypot(toDevice.m21(), toDevice.m22()));
        QBrush brush(shown == image.size() ? image : effects::reduced(image, shown));
        brush.setTransform(QTransform::fromScale(double(image.width()) / shown.width(), double(image.height()) / shown.height())
                           * placement);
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

namespace {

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

// What a style lays over a path's content: its inner shadows, then its borders.
void drawInnerShadowsAndBorders(QPainter &painter, const QPainterPath &path, bool closed, const ObjectPtr &style,
                                const QRectF &box, const Context &ctx)
{
    for (const Shadow &shadow : shadowsOf(style, "innerShadows"))
        drawInnerShadow(painter, path, shadow, ctx);
    const ObjectPtr options = objectAt(style, "borderOptions");
    for (const ObjectPtr &border : objectsAt(style, "borders")) {
        if (isEnabled(border))
            paintFill(painter, borderArea(path, closed, border, options), border, box);
    }
}

} // namespace

void drawShape(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    bool closed = false;
    const QPainterPath path = shapePath(layer, &closed);
    if (path.isEmpty())
        return;
    const QRectF box = boxOf(layer);
    const ObjectPtr style = drawnStyle(layer);
    for (const ObjectPtr &fill : objectsAt(style, "fills")) {
        if (isEnabled(fill))
            paintFill(painter, path, fill, box);
    }
    drawInnerShadowsAndBorders(painter, path, closed, style, box, ctx);
}

void fillBackground(QPainter &painter, const QRectF &box, const ObjectPtr &colorObject)
{
    const QColor color = colorOf(colorObject);
    painter.fillRect(box, color.isValid() ? color : QColor(Qt::white));
}

std::vector<ObjectPtr> enabledFills(const ObjectPtr &layer)
{
    std::vector<ObjectPtr> fills;
    for (const ObjectPtr &fill : objectsAt(drawnStyle(layer), "fills")) {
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
    const ObjectPtr style = drawnStyle(layer);
    QImage image = imageFromData(imageData);
    if (!image.isNull()) {
        const ObjectPtr controls = objectAt(style, "colorControls");
        if (controls && flag(controls, "isEnabled", false)) {
            effects::colorControls(image, number(controls, "hue", 0), number(controls, "saturation", 1),
                                   number(controls, "brightness", 0), number(controls, "contrast", 1));
        }
        drawWithFillsOver(painter, box, box, enabledFills(layer), [&](QPainter &p) { drawImageSmoothly(p, box, image); });
    }
    drawInnerShadowsAndBorders(painter, frame, true, style, box, ctx);
}

} // namespace host::render
