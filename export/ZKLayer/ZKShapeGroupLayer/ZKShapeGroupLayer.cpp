/*
 * Reads a shape's winding rule and line flags from the host at init, and writes them into the
 * export element. After the base handling, a shape that is not simple has its frame reloaded
 * against the rendered slice.
 */
#include "export/ZKLayer/ZKShapeGroupLayer/ZKShapeGroupLayer.h"

#include "export/ZKValidator/ZKValidator.h"

namespace zk {

void ZKShapeGroupLayer::initWithLayer(const host::ObjectPtr &source, const host::ObjectPtr &clone,
                                      const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    ZKLayer::initWithLayer(source, clone, parent, document);
    // A record without a host layer keeps the defaults: winding rule 0 and not a line.
    if (!layer())
        return;
    // The winding rule is read only when the layer answers it; otherwise it stays 0.
    if (layer()->respondsTo(QStringLiteral("windingRule")))
        m_windingRule = layer()->valueForKey(QStringLiteral("windingRule")).toInt();
    m_isLine = ZKValidator::getValueIfObj(layer(), QStringLiteral("isLine")).toBool();
    m_isVerticalLine = ZKValidator::getValueIfObj(layer(), QStringLiteral("isVerticalLine")).toBool();
    m_isHorizontalLine = ZKValidator::getValueIfObj(layer(), QStringLiteral("isHorizontalLine")).toBool();
}

void ZKShapeGroupLayer::handling(const std::function<void()> &completion)
{
    ZKLayer::handling(completion);
    // A simple object keeps the frame the base handling gave it.
    if (isSimpleObject())
        return;
    // The image name from the base handling came from the layer's own frame; linking computes the
    // hash again with the rendered area's size.
    resetAllParentShadow();
    if (const std::shared_ptr<ZKInfoFrame> &f = handledFrame())
        f->reloadWithSlice();
    restoreAllParentShadow();
}

QJsonObject ZKShapeGroupLayer::dictionary() const
{
    QJsonObject element = baseDictionary();
    element.insert(QStringLiteral("windingRule"), m_windingRule);
    if (m_isLine)
        element.insert(QStringLiteral("isLine"), QJsonObject{{QStringLiteral("isHorizontalLine"), m_isHorizontalLine},
                                                             {QStringLiteral("isVerticalLine"), m_isVerticalLine}});
    return element;
}

} // namespace zk
