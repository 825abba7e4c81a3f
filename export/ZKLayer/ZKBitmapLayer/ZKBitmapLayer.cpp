/*
 * Extends the base layer record with the bitmap's colour controls and its original frame rect.
 * link names the image through the data source. initWithLayer runs the base initialisation and
 * stops when that left no layer.
 */
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"

#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

void ZKBitmapLayer::initWithLayer(const host::ObjectPtr &source, const host::ObjectPtr &clone,
                                  const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    ZKLayer::initWithLayer(source, clone, parent, document);
    if (!layer())
        return;
    // Colour controls are optional in the host: plain tests, no parse errors.
    host::ObjectPtr controls;
    // A layer without "style", or a style without "colorControls", leaves controls null, which
    // initWithColorControl turns into the neutral values.
    if (layer()->respondsTo(QStringLiteral("style"))) {
        const host::Value style = layer()->valueForKey(QStringLiteral("style"));
        if (host::respondsTo(style, QStringLiteral("colorControls")))
            controls = host::valueForKey(style, QStringLiteral("colorControls")).toObject();
    }
    m_colorControl = ZKInfoColorControl::initWithColorControl(controls);

    const host::Value frame = ZKValidator::getValueIfObj(layer(), QStringLiteral("frame"));
    // Without a frame, the rect is a default host::Rect.
    const host::Rect rect = frame.isNone() ? host::Rect() : ZKValidator::getValueIfObj(frame, QStringLiteral("rect")).toRect();
    m_originFrame = ZKInfoFrame::initWithRect(rect);
}

void ZKBitmapLayer::link(ZKLayerDataSoure *dataSource)
{
    // A data source of any other type gets no cast and clears the image name.
    auto *bitmaps = dynamic_cast<ZKBitMapLayerDataSourse *>(dataSource);
    setImageId(bitmaps ? bitmaps->zkBitMapLayerGetCopyImage(*this) : std::nullopt);
}

QJsonObject ZKBitmapLayer::dictionary() const
{
    QJsonObject element = baseDictionary();
    element.insert(QStringLiteral("originFrame"), dictionaryOrNull(m_originFrame));
    element.insert(QStringLiteral("colorControl"), dictionaryOrNull(m_colorControl));
    return element;
}

} // namespace zk
