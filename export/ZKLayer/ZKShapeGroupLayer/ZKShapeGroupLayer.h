#pragma once
// The record of a host shape group: a vector shape. When it can't be drawn from its description
// (an image fill, a blur), its image is rendered, and its frame becomes the rendered area so that
// the package places that image where the host draws it.
#include "export/ZKLayer/ZKGroupLayer/ZKGroupLayer.h"

namespace zk {

class ZKShapeGroupLayer : public ZKGroupLayer {
public:
    void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                       const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document) override;
    // The base handling; then, for a shape that is rendered, the frame of the rendered area, read
    // with the outer shadows of the shape and its ancestors off.
    void handling(const std::function<void()> &completion = {}) override;
    // The base element with "windingRule" and, for a line, "isLine".
    QJsonObject dictionary() const override;

    qint64 windingRule() const { return m_windingRule; }
    bool isLine() const { return m_isLine; }
    bool isVerticalLine() const { return m_isVerticalLine; }
    bool isHorizontalLine() const { return m_isHorizontalLine; }

private:
    qint64 m_windingRule = 0;
    bool m_isLine = false;
    bool m_isVerticalLine = false;
    bool m_isHorizontalLine = false;
};

} // namespace zk
