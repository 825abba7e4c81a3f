#pragma once
// The registries of one export run: its layer records filed by kind, the look-ups that symbol
// linking needs, the table that gives layers with equal comparison hashes one image name, the
// bitmap de-duplication, the names of images already rendered, and the run's shared text styles.
//
// Every table keeps the order in which it was filled (document order), so the handling order, the
// page list and the bitmap de-duplication are the same on every run. Look-ups by host object ID
// and by image go through indexes that give the same first match as a scan in table order.
//
// The tables are guarded by a lock of their own, so a later run may consult an earlier run's
// registries while that run is still finishing.
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "export/ZKDocumentData/ZKOrderedTable.h"
#include "host/Object.h"
#include "host/Value.h"

namespace zk {

class ZKLayer;
class ZKBitmapLayer;
class ZKPageLayer;
class ZKTextLayer;
class ZKGroupLayer;
class ZKArtboardLayer;
class ZKShapeGroupLayer;
class ZKSymbolMaster;
class ZKSymbolInstance;
class ZKInfoStyle;
class ZKInfoTextStyle;

// One shared text style of the document, with the text layers that use it.
struct ZKSharedTextStyleEntry {
    std::shared_ptr<ZKInfoStyle> style;
    std::shared_ptr<ZKInfoTextStyle> textStyle;
    std::optional<QString> name;
    // Root layer ID (the layer directly under a page) -> IDs of the text layers under it that use
    // the style; nothing when no text layer uses it.
    std::optional<ZKOrderedTable<QString, QStringList>> instances;

    // The instance map as a JSON object, or null.
    QJsonValue instancesValue() const;
};

// Root layer ID -> text-layer IDs, per shared style hash key.
using ZKSharedStyleInstances = QHash<qint64, ZKOrderedTable<QString, QStringList>>;

class ZKDocumentData {
public:
    // A table of layer records by key (the layer ID; for symbol masters, the symbol ID).
    template <class Record>
    using Table = ZKOrderedTable<QString, std::shared_ptr<Record>>;

    ZKDocumentData();
    ZKDocumentData(const ZKDocumentData &) = delete;
    ZKDocumentData &operator=(const ZKDocumentData &) = delete;

    // Empties every table.
    void reset();

    // Gives back the room the tables and the records' child lists grew while the tree was made;
    // they are kept for the rest of the run.
    void squeeze();

    // Once its run is over, the run keeps only what later runs ask of it: the image names it filed
    // under their hashes, the names it rendered, and which picture each of its bitmaps showed
    // first. Its records, and through them the document and the run's scratch copy of it, are let
    // go, so that a process that exports again and again does not keep every export it made.
    void retire();

    // Files a record by its kind (bitmap, symbol master, symbol instance, page, artboard, shape
    // group, group, text: the first that fits), under its ID; a symbol master under its symbol ID.
    // A record without an ID (made while the export was cancelled) is not filed. A record with an
    // ID is kept for handling even when it can't be filed or a later record takes its key.
    void registerLayer(const std::shared_ptr<ZKLayer> &layer);
    // Whether this very record is filed here.
    bool isRegiserLayer(const ZKLayer &layer) const;

    // The master filed under the symbol ID of the instance's host layer.
    std::shared_ptr<ZKSymbolMaster> getSymbolMaster(const ZKSymbolInstance &instance) const;
    std::shared_ptr<ZKSymbolMaster> getSymbolMasterWithSketchID(const QString &symbolID) const;
    // The first record of the kind, in table order, whose host object ID is the given one.
    std::shared_ptr<ZKTextLayer> getTextLayerWithSketchID(const QString &sketchID) const;
    // A bitmap first, then a shape group.
    std::shared_ptr<ZKLayer> getImageLayerWithSketchID(const QString &sketchID) const;
    std::shared_ptr<ZKSymbolInstance> getSymbolInstanceWithSketchID(const QString &sketchID) const;

    // The image name filed under the record's comparison hash. A record filed here that meets a
    // hash first files its own name under it; a shape group, or an instance whose master is
    // linked, files the hash itself and answers it.
    std::optional<QString> nameOfImageOnLayer(const ZKLayer &layer);
    // The same with the hash already computed.
    std::optional<QString> nameOfImageOnLayer(const ZKLayer &layer, const QString &hash);

    // For a bitmap record, compareBitMapLayer(); nothing for any other record.
    std::optional<QString> compareBitMap(const ZKLayer &layer) const;
    // The ID of the first bitmap, in table order, whose host image is equal to the record's.
    std::optional<QString> compareBitMapLayer(const ZKBitmapLayer &bitmap) const;

    // The rendered state of the record's current image name.
    void markAsExported(const ZKLayer &layer);
    void markAsExported(const QString &imageName);
    bool exportedState(const ZKLayer &layer) const;

    // Reads the document's shared text styles ("layerTextStyles" -> "objects").
    void parseSharedTextStylesFromStorage(const host::List &styles);
    ZKSharedStyleInstances baseInstancesForStorage(const host::List &styles) const;
    // The ID of the ancestor directly under a page (the record's own when it stands there or has
    // no parent).
    QString getRootLayerIDFor(const ZKLayer &layer) const;
    QString getParentLayerRecursivelyFor(const ZKLayer &layer) const;

    // Every record to handle, in order: the filed records (bitmaps, pages, texts, groups,
    // artboards, shape groups, symbol masters, symbol instances, each kind in filing order), then
    // the records that were made but could not be filed, in creation order.
    std::vector<std::shared_ptr<ZKLayer>> layers() const;
    std::vector<std::shared_ptr<ZKBitmapLayer>> bitMapLayers() const;
    std::vector<std::shared_ptr<ZKPageLayer>> pages() const;
    std::vector<std::shared_ptr<ZKTextLayer>> textLayer() const;
    std::vector<std::shared_ptr<ZKGroupLayer>> groupLayers() const;
    std::vector<std::shared_ptr<ZKArtboardLayer>> artBoards() const;
    std::vector<std::shared_ptr<ZKShapeGroupLayer>> shapeGroupLayers() const;
    std::vector<std::shared_ptr<ZKSymbolMaster>> symbolMaster() const;
    std::vector<std::shared_ptr<ZKSymbolInstance>> symbolInstance() const;
    std::vector<ZKSharedTextStyleEntry> sharedTextStyles() const;

    // The eleven tables: each read accessor answers a copy of its table, and each write accessor
    // replaces the whole table (nothing in the export writes them this way; it files through the
    // operations above). A replaced table of records takes its records along: they are no longer
    // handled, and the look-ups by host object ID and by image answer from the new table.
    Table<ZKBitmapLayer> tBitMaps() const;
    void setTBitMaps(Table<ZKBitmapLayer> tBitMaps);
    Table<ZKPageLayer> tPageLayers() const;
    void setTPageLayers(Table<ZKPageLayer> tPageLayers);
    Table<ZKTextLayer> tTextLayers() const;
    void setTTextLayers(Table<ZKTextLayer> tTextLayers);
    Table<ZKGroupLayer> tGroupLayers() const;
    void setTGroupLayers(Table<ZKGroupLayer> tGroupLayers);
    Table<ZKArtboardLayer> tArtboardLayers() const;
    void setTArtboardLayers(Table<ZKArtboardLayer> tArtboardLayers);
    Table<ZKShapeGroupLayer> tShapeGroupLayers() const;
    void setTShapeGroupLayers(Table<ZKShapeGroupLayer> tShapeGroupLayers);
    // Keyed by the masters' symbol IDs.
    Table<ZKSymbolMaster> tSymbolMasterLayers() const;
    void setTSymbolMasterLayers(Table<ZKSymbolMaster> tSymbolMasterLayers);
    Table<ZKSymbolInstance> tSymbolInstanceLayers() const;
    void setTSymbolInstanceLayers(Table<ZKSymbolInstance> tSymbolInstanceLayers);
    // Comparison hash -> image name.
    ZKOrderedTable<QString, QString> tImagesStorage() const;
    void setTImagesStorage(ZKOrderedTable<QString, QString> tImagesStorage);
    // Image name -> 1 once an image of that name is rendered.
    ZKOrderedTable<QString, int> isExportedState() const;
    void setIsExportedState(ZKOrderedTable<QString, int> isExportedState);
    // Hash key of a host shared text style -> its entry.
    ZKOrderedTable<qint64, ZKSharedTextStyleEntry> tSharedTextStyles() const;
    void setTSharedTextStyles(ZKOrderedTable<qint64, ZKSharedTextStyleEntry> tSharedTextStyles);

    void __statistics() const {}

private:
    // Drops the layer records, registries and look-ups of a run; the caller holds the lock.
    void clearRecords();
    // Puts 'records' in the place of 'table'; the records of the old table are no longer handled.
    // The caller holds the lock and resets the table's look-ups.
    template <class Record>
    void replaceRecords(Table<Record> &table, Table<Record> records);
    // A copy of a table, taken under the lock.
    template <class Value>
    Value copyOf(const Value &table) const;

    // An index by host object ID over a table that only grows, kept up to date on demand.
    template <class Record>
    struct SketchIndex {
        qsizetype indexed = 0;
        QHash<QString, std::shared_ptr<Record>> first;
    };
    template <class Record>
    static std::shared_ptr<Record> findBySketchID(const Table<Record> &table, SketchIndex<Record> &index, const QString &sketchID);

    // The bitmap index: the first bitmap ID for each image, by content and, for images without
    // bytes, by identity.
    struct BitmapIndex {
        qsizetype indexed = 0;
        QHash<QByteArray, QString> byContent;
        QHash<const void *, QString> byIdentity;
        // The pictures known by identity, kept alive while their address stands for them.
        std::vector<host::ObjectPtr> identities;
    };
    void updateBitmapIndex() const;

    mutable std::recursive_mutex m_mutex;
    Table<ZKBitmapLayer> m_tBitMaps;
    Table<ZKPageLayer> m_tPageLayers;
    Table<ZKTextLayer> m_tTextLayers;
    Table<ZKGroupLayer> m_tGroupLayers;
    Table<ZKArtboardLayer> m_tArtboardLayers;
    Table<ZKShapeGroupLayer> m_tShapeGroupLayers;
    Table<ZKSymbolMaster> m_tSymbolMasterLayers;
    Table<ZKSymbolInstance> m_tSymbolInstanceLayers;
    ZKOrderedTable<QString, QString> m_tImagesStorage;
    ZKOrderedTable<QString, int> m_isExportedState;
    ZKOrderedTable<qint64, ZKSharedTextStyleEntry> m_tSharedTextStyles;

    std::vector<std::shared_ptr<ZKLayer>> m_createdLayers;
    mutable SketchIndex<ZKBitmapLayer> m_bitmapsBySketchID;
    mutable SketchIndex<ZKTextLayer> m_textsBySketchID;
    mutable SketchIndex<ZKShapeGroupLayer> m_shapeGroupsBySketchID;
    mutable SketchIndex<ZKSymbolInstance> m_instancesBySketchID;
    mutable BitmapIndex m_bitmapIndex;
};

} // namespace zk
