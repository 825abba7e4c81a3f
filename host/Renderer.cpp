#include "host/Renderer.h"

#include "host/PngStreamWriter.h"
#include "host/RenderEffects.h"
#include "host/render/RenderCommon.h"

#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <variant>

namespace host::render {

// ---- drawing -------------------------------------------------------------------------------

namespace {

void reportProblem(const Context &ctx, const QString &reason)
{
    if (ctx.problem && ctx.problem->isEmpty())
        *ctx.problem = reason;
}

} // namespace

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

namespace {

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

} // namespace

void drawLayer(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    if (!layer || !isVisible(layer))
        return;
    if (ctx.instanceClip) {
        Context inner = ctx;
        inner.instanceClip.reset();
        const bool runsOn = runsPastInstance(layer, ctx);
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
            // The silhouette gets room around the content for its spread and softness: a shadow
            // moved further than it blurs would otherwise show a hard edge where the content's
            // image ended, on the side facing the layer.
            const int spread = static_cast<int>(std::lround(s.spread * ctx.scale));
            const int pad = std::max(0, spread) + effects::gaussianReach(s.blur / 2 * ctx.scale);
            QImage silhouette = pad > 0 ? newImage(area.size() + QSize(2 * pad, 2 * pad)) : content;
            if (silhouette.isNull()) {
                reportProblem(ctx, str("There is not enough memory for the shadows of the layer \"%1\".").arg(get(layer, "name").toString()));
                return;
            }
            if (pad > 0) {
                QPainter place(&silhouette);
                place.setCompositionMode(QPainter::CompositionMode_Source);
                place.drawImage(pad, pad, content);
            }
            effects::spreadSilhouette(silhouette, spread);
            effects::gaussianBlur(silhouette, s.blur / 2 * ctx.scale);
            effects::colorize(silhouette, s.color);
            p.setOpacity(s.opacity);
            p.drawImage(QPointF(s.offsetX * ctx.scale - pad, s.offsetY * ctx.scale - pad), silhouette);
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

} // namespace host::render

namespace host {

using namespace render;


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
