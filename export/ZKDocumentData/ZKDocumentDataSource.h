#pragma once
// The data-source side of an export run: the layer records' questions answered from the run's own
// registries (records by host ID, the master of an instance) and from the registries of every run
// of the process (shared image names, bitmap twins). The run object builds on it; the layer
// creator files new records through documentData().
#include <memory>

#include "export/ZKDocumentData/ZKDocumentData.h"
#include "export/ZKGlobalDocumentData/ZKGlobalDocumentData.h"
#include "export/ZKLayer/ZKLayerDataSource.h"

namespace zk {

// What the layer creator needs of a run: the registries it files new records in.
class ZKDocumentDataOwner {
public:
    virtual ~ZKDocumentDataOwner() = default;
    virtual std::shared_ptr<ZKDocumentData> documentData() const = 0;
};

class ZKDocumentDataSource : public ZKSymbolInstanceDataSourse,
                             public ZKBitMapLayerDataSourse,
                             public ZKDocumentDataOwner {
public:
    // The run's registries and the list of every run's registries they are asked together with.
    // The registries are not registered with the list here: the run does that when it starts.
    explicit ZKDocumentDataSource(std::shared_ptr<ZKDocumentData> documentData = std::make_shared<ZKDocumentData>(),
                                  ZKGlobalDocumentData &global = ZKGlobalDocumentData::sharedInstance())
        : m_documentData(std::move(documentData))
        , m_global(global)
    {
    }

    std::shared_ptr<ZKDocumentData> documentData() const override { return m_documentData; }
    ZKGlobalDocumentData &globalDocumentData() const { return m_global; }

    std::optional<QString> zkLayerDataSourseGetImageID(const ZKLayer &layer) override
    {
        return m_global.nameOfImageOnLayer(layer);
    }
    std::optional<QString> zkBitMapLayerGetCopyImage(const ZKBitmapLayer &bitmap) override;
    std::shared_ptr<ZKSymbolMaster> zkSymbolInstanceGetSymbolMaster(const ZKSymbolInstance &instance) override
    {
        return m_documentData->getSymbolMaster(instance);
    }
    std::shared_ptr<ZKSymbolMaster> getSymbolMasterWithSketchID(const QString &symbolID) override
    {
        return m_documentData->getSymbolMasterWithSketchID(symbolID);
    }
    std::shared_ptr<ZKTextLayer> getTextLayerWithSketchID(const QString &sketchID) override
    {
        return m_documentData->getTextLayerWithSketchID(sketchID);
    }
    std::shared_ptr<ZKLayer> getImageLayerWithSketchID(const QString &sketchID) override
    {
        return m_documentData->getImageLayerWithSketchID(sketchID);
    }
    std::shared_ptr<ZKSymbolInstance> getSymbolInstanceWithSketchID(const QString &sketchID) override
    {
        return m_documentData->getSymbolInstanceWithSketchID(sketchID);
    }

private:
    std::shared_ptr<ZKDocumentData> m_documentData;
    ZKGlobalDocumentData &m_global;
};

} // namespace zk
