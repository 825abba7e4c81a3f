#pragma once
// The record of a host symbol instance: a leaf that places a master's tree, optionally with
// overrides. At linking it finds its master in the run's registries, takes a fresh image name of
// its own (instances never share one), and rewrites its overrides so that every host object ID in
// them becomes the ID of the run's record of that layer. Override images get names of their own
// ("MSBitmapOverrided-" and a UUID) and are kept as PNG data for the run to write.
#include <QByteArray>

#include <utility>
#include <vector>

#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKSymbolMaster;

class ZKSymbolInstance : public ZKLayer {
public:
    void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                       const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document) override;
    // Master, image name, then the rewritten overrides.
    void link(ZKLayerDataSoure *dataSource) override;
    // Rewrites the overrides through the data source; without one they stay as they are.
    void updateKeysInOverrideWith(ZKSymbolInstanceDataSourse *dataSource);
    // One level of host overrides rewritten (nested instances recursively).
    host::Dictionary overrideWithCurrentOverrides(const host::Dictionary &overrides, ZKSymbolInstanceDataSourse *dataSource);

    // A fresh UUID text on every call, so no two instances share an image.
    QString hashForComparison() const override;
    // The base element with "symbolID", "masterID" and "overrides".
    QJsonObject dictionary() const override;

    const host::ObjectPtr &symbolInstance() const { return layer(); }
    const std::optional<QString> &symbolID() const { return m_symbolID; }
    void setSymbolID(const std::optional<QString> &symbolID) { m_symbolID = symbolID; }
    std::shared_ptr<ZKSymbolMaster> symbolMaster() const { return m_symbolMaster.lock(); }
    void setSymbolMaster(const std::shared_ptr<ZKSymbolMaster> &master) { m_symbolMaster = master; }
    // The host's overrides until linking, the rewritten ones afterwards; nothing without any.
    const std::optional<host::Dictionary> &overrides() const { return m_overrides; }
    void setOverrides(std::optional<host::Dictionary> overrides) { m_overrides = std::move(overrides); }
    // Image name -> PNG data of the override images, in the order they were named.
    std::vector<std::pair<QString, QByteArray>> overrideImagesStorage() const { return m_overrideImagesStoragePrivate; }

    // The JSON form of a rewritten override dictionary.
    static QJsonObject overridesObject(const host::Dictionary &overrides);

private:
    std::optional<QString> m_symbolID;
    std::weak_ptr<ZKSymbolMaster> m_symbolMaster;
    std::optional<host::Dictionary> m_overrides;
    std::vector<std::pair<QString, QByteArray>> m_overrideImagesStoragePrivate;
};

} // namespace zk
