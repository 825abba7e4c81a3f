#pragma once
// The record of a host bitmap layer. Its image name is not its look's hash but the name of the
// first bitmap with an equal image, so equal bitmaps are written once.
#include "export/ZKLayer/ZKInfoColorControl/ZKInfoColorControl.h"
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKBitmapLayer : public ZKLayer {
public:
    void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                       const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document) override;
    // The image name becomes the data source's bitmap twin, whatever it answers: a bitmap without
    // an image gets no name.
    void link(ZKLayerDataSoure *dataSource) override;
    // The base element with "originFrame" and "colorControl".
    QJsonObject dictionary() const override;

    const host::ObjectPtr &bitmap() const { return layer(); }
    const std::shared_ptr<ZKInfoFrame> &originFrame() const { return m_originFrame; }
    const std::shared_ptr<ZKInfoColorControl> &colorControl() const { return m_colorControl; }
    const QString &tCopyImage() const { return m_tCopyImage; }

private:
    QString m_tCopyImage;
    std::shared_ptr<ZKInfoFrame> m_originFrame;
    std::shared_ptr<ZKInfoColorControl> m_colorControl;
};

} // namespace zk
