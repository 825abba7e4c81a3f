#pragma once
// The record of a host text layer: the base record with the text's own style record and the ID of
// the shared text style it uses.
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKTextLayer : public ZKLayer {
public:
    void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                       const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document) override;
    // The digest of the base hash followed by the text style's hash.
    QString hashForComparison() const override;
    // The element without "zkBezierPath", its "style" holding the text style's keys as well.
    QJsonObject dictionary() const override;

    const host::ObjectPtr &textLayer() const { return layer(); }
    const std::shared_ptr<ZKInfoTextStyle> &textStyle() const { return m_textStyle; }
    const std::optional<QString> &sharedObjectID() const { return m_sharedObjectID; }

private:
    void logHostProperties() const;

    std::shared_ptr<ZKInfoTextStyle> m_textStyle;
    std::optional<QString> m_sharedObjectID;
};

} // namespace zk
