/*
 * Captures a layer's flips and rotation once, at creation. It can later write a neutral transform
 * to the layer or write the captured values back. reset and restore both go through write, so
 * calling reset before rendering and restore afterwards returns the layer to how it was read.
 * dictionary reports the captured values, not the layer's current ones.
 */
#include "export/ZKInfoObjects/ZKInfoTransform/ZKInfoTransform.h"

#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

std::shared_ptr<ZKInfoTransform> ZKInfoTransform::initWithLayer(const host::ObjectPtr &layer)
{
    auto transform = std::make_shared<ZKInfoTransform>(Made{});
    transform->m_layer = layer;
    transform->m_isFlippedVertical = ZKValidator::getValueIfObj(layer, QStringLiteral("isFlippedVertical")).toBool();
    transform->m_isFlippedHorizontal = ZKValidator::getValueIfObj(layer, QStringLiteral("isFlippedHorizontal")).toBool();
    transform->m_rotation = ZKValidator::getValueIfObj(layer, QStringLiteral("rotation")).toDouble();
    return transform;
}

void ZKInfoTransform::write(bool flippedHorizontal, bool flippedVertical, double rotation)
{
    // A layer freed since creation locks to null here. Each property is written only when isObj
    // reports that the layer has it.
    const host::ObjectPtr target = m_layer.lock();
    if (ZKValidator::isObj(target, QStringLiteral("isFlippedHorizontal")))
        zkSetHostProperty(target, QStringLiteral("isFlippedHorizontal"), flippedHorizontal);
    if (ZKValidator::isObj(target, QStringLiteral("isFlippedVertical")))
        zkSetHostProperty(target, QStringLiteral("isFlippedVertical"), flippedVertical);
    if (ZKValidator::isObj(target, QStringLiteral("rotation")))
        zkSetHostProperty(target, QStringLiteral("rotation"), rotation);
}

void ZKInfoTransform::reset()
{
    write(false, false, 0.0);
}

void ZKInfoTransform::restore()
{
    write(m_isFlippedHorizontal, m_isFlippedVertical, m_rotation);
}

QJsonObject ZKInfoTransform::dictionary() const
{
    return QJsonObject{{QStringLiteral("isFlippedVertical"), m_isFlippedVertical},
                       {QStringLiteral("isFlippedHorizontal"), m_isFlippedHorizontal},
                       {QStringLiteral("rotation"), m_rotation}};
}

} // namespace zk
