#pragma once
// Turns a host layer tree into the tree of layer records: for each host layer it picks the kind of
// record by the host class, makes the record with the layer and its counterpart in the run's
// scratch copy (the clone), hangs it under its parent record, files it in the run's registries and
// walks on into the layer's children, depth first.
#include <QString>

#include <memory>
#include <optional>

#include "export/ZKDocumentData/ZKDocumentDataSource.h"
#include "export/ZKLayer/ZKLayer.h"
#include "host/Object.h"

namespace zk {

extern const char kMSLayerClassType[];
extern const char kMSPageLayerClassType[];
extern const char kMSTextLayerClassType[];
extern const char kMSGroupLayerClassType[];
extern const char kMSBitmapLayerClassType[];
extern const char kMSArtboardLayerClassType[];
extern const char kMSShapeGroupLayerClassType[];
extern const char kMSSymbolMasterClassType[];
extern const char kMSSymbolInstanceClassType[];

class ZKLayerCreator {
public:
    static ZKLayerCreator &sharedInstance();

    // Makes the record of the layer and of all its descendants, each paired with the clone's layer
    // at the same place, adds it under the parent and files every new record with the run. A child
    // whose counterpart is missing from the clone (or is another layer) is not exported: it is
    // recorded as a parse error of the run and its subtree is skipped. Returns the top record, or
    // nothing for a layer of no exported kind.
    std::shared_ptr<ZKLayer> createLayerWithFullHierarchical(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                                                             const std::shared_ptr<ZKLayer> &parrentObject,
                                                             const host::ObjectPtr &document, ZKDocumentDataOwner *zkDocument);
    // Makes one record, adds it under the parent and files it.
    std::shared_ptr<ZKLayer> createLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                                         const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document,
                                         ZKDocumentDataOwner *zkDocument);
    // Picks the kind (page, symbol master, symbol instance, artboard, shape group, group, text,
    // bitmap: the first the layer is a kind of) and makes the record; nothing for any other layer.
    std::shared_ptr<ZKLayer> _createLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                                          const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document);

    // The host classes, resolved by name when the creator was made; nothing for a class the host
    // does not know.
    const std::optional<QString> &msLayerClassType() const { return m_msLayerClassType; }
    const std::optional<QString> &msPageLayerClassType() const { return m_msPageLayerClassType; }
    const std::optional<QString> &msTextLayerClassType() const { return m_msTextLayerClassType; }
    const std::optional<QString> &msGroupLayerClassType() const { return m_msGroupLayerClassType; }
    const std::optional<QString> &msBitmapLayerClassType() const { return m_msBitmapLayerClassType; }
    const std::optional<QString> &msArtboardLayerClassType() const { return m_msArtboardLayerClassType; }
    const std::optional<QString> &msShapeGroupLayerClassType() const { return m_msShapeGroupLayerClassType; }
    const std::optional<QString> &msSymbolMasterClassType() const { return m_msSymbolMasterClassType; }
    const std::optional<QString> &msSymbolInstanceClassType() const { return m_msSymbolInstanceClassType; }

    ZKLayerCreator();

private:
    std::optional<QString> m_msLayerClassType;
    std::optional<QString> m_msPageLayerClassType;
    std::optional<QString> m_msTextLayerClassType;
    std::optional<QString> m_msGroupLayerClassType;
    std::optional<QString> m_msBitmapLayerClassType;
    std::optional<QString> m_msArtboardLayerClassType;
    std::optional<QString> m_msShapeGroupLayerClassType;
    std::optional<QString> m_msSymbolMasterClassType;
    std::optional<QString> m_msSymbolInstanceClassType;
};

} // namespace zk
