#pragma once
// The record of a host artboard. Artboards render nothing of their own, so every artboard has the
// same comparison hash (the digest of the empty text) and they share one image name.
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKArtboardLayer : public ZKLayer {
public:
    void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                       const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document) override;
    QString hashForComparison() const override;
    // The base element whose "style" also holds "backgroundColor".
    QJsonObject dictionary() const override;

    // Switch the source layer's background colour into the export (on), or write the record's
    // background flag back into it (off).
    void setIncludeOnInExport();
    void setIncludeOffInExport();

    const host::ObjectPtr &artboard() const { return layer(); }
    host::ObjectPtr realColor() const { return m_realColor.lock(); }
    bool hasBackgroundColor() const { return m_hasBackgroundColor; }
    bool includeBackgroundColorInExport() const { return m_includeBackgroundColorInExport; }
    const QString &styleID() const { return m_styleID; }

private:
    std::weak_ptr<host::Object> m_realColor;
    bool m_hasBackgroundColor = false;
    bool m_includeBackgroundColorInExport = false;
    QString m_styleID;
};

} // namespace zk
