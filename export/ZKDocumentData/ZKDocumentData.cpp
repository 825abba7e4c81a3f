/*
 * Keeps one export run's layer records and the look-ups built on them. registerLayer files each
 * record that has an ID into one ordered table per kind and into m_createdLayers. The getters,
 * layers() and isRegiserLayer read back from those tables. The look-ups by host object ID and the
 * bitmap de-duplication are indexes extended lazily up to their table's current size, so they hold
 * only while a table grows; clearRecords, retire and the setters therefore reset or rewind them.
 * Every member is guarded by one recursive mutex, so a locked method such as layers() or
 * nameOfImageOnLayer can call isRegiserLayer, which locks again.
 */
#include "export/ZKDocumentData/ZKDocumentData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "export/ZKLayer/ZKArtboardLayer/ZKArtboardLayer.h"
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"
#include "export/ZKLayer/ZKGroupLayer/ZKGroupLayer.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKLayer/ZKShapeGroupLayer/ZKShapeGroupLayer.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "export/ZKValidator/ZKValidator.h"
#include "platform/Log.h"

namespace zk {

namespace {
// Answers the records in the table's own order; the caller holds the lock, since the copy is taken
// here.
template <class Record>
std::vector<std::shared_ptr<Record>> valuesOf(const ZKOrderedTable<QString, std::shared_ptr<Record>> &table)
{
    return table.values();
}

// Compares addresses, not keys: if a later record was filed under the same key, the earlier record
// is no longer held, even though its key is still present.
template <class Record>
bool holds(const ZKOrderedTable<QString, std::shared_ptr<Record>> &table, const QString &key, const ZKLayer &layer)
{
    const std::shared_ptr<Record> *filed = table.find(key);
    return filed && filed->get() == &layer;
}

// How a host image is told apart from others: by its encoded bytes, or, for an image without any,
// by identity.
struct ImageKey {
    // False only when the bitmap's image is neither bytes nor an object; such bitmaps are skipped
    // both when indexing and when comparing.
    bool valid = false;
    QByteArray bytes;
    // Set only when no bytes stand for the picture. Compare code tests it first, so a picture
    // keyed by identity never matches one keyed by content.
    const void *identity = nullptr;
    host::ObjectPtr object; // the picture, when it is known by identity
};

// Bytes given directly as "image" are the key. Otherwise the image object's "data" bytes are the
// key, so two distinct picture objects with equal data count as one image. Only an object without
// data bytes falls back to its address.
ImageKey imageKeyOf(const ZKBitmapLayer &bitmap)
{
    ImageKey key;
    const host::Value image = ZKValidator::getValueIfObj(bitmap.bitmap(), QStringLiteral("image"));
    if (image.kind() == host::Value::Kind::Bytes) {
        key.valid = true;
        key.bytes = image.toBytes();
        return key;
    }
    const host::ObjectPtr object = image.toObject();
    if (!object)
        return key;
    key.valid = true;
    const host::Value data = object->valueForKey(QStringLiteral("data"));
    if (data.kind() == host::Value::Kind::Bytes)
        key.bytes = data.toBytes();
    else {
        key.identity = object.get();
        key.object = object;
    }
    return key;
}
} // namespace

// QJsonObject keeps its keys sorted, so the table's root order is not carried into the JSON; each
// array keeps the text IDs in the order they were appended.
QJsonValue ZKSharedTextStyleEntry::instancesValue() const
{
    if (!instances)
        return QJsonValue(QJsonValue::Null);
    QJsonObject object;
    for (const auto &[root, texts] : instances->entries())
        object.insert(root, QJsonArray::fromStringList(texts));
    return object;
}

ZKDocumentData::ZKDocumentData()
{
    reset();
}

void ZKDocumentData::reset()
{
    // Unlike retire(), this also drops the image names, the rendered names and the bitmap index,
    // so nothing of a previous run is answered afterwards.
    std::lock_guard lock(m_mutex);
    clearRecords();
    m_tImagesStorage = {};
    m_isExportedState = {};
    m_bitmapIndex = {};
}

void ZKDocumentData::clearRecords()
{
    // Each sketch index is emptied together with its table because its counter is a position in
    // that table. A counter left above an emptied table's size would make the index skip the first
    // records filed later.
    m_tBitMaps = {};
    m_tPageLayers = {};
    m_tTextLayers = {};
    m_tGroupLayers = {};
    m_tArtboardLayers = {};
    m_tShapeGroupLayers = {};
    m_tSymbolMasterLayers = {};
    m_tSymbolInstanceLayers = {};
    m_tSharedTextStyles = {};
    m_createdLayers = {};
    m_bitmapsBySketchID = {};
    m_textsBySketchID = {};
    m_shapeGroupsBySketchID = {};
    m_instancesBySketchID = {};
}

void ZKDocumentData::squeeze()
{
    std::lock_guard lock(m_mutex);
    m_tBitMaps.squeeze();
    m_tPageLayers.squeeze();
    m_tTextLayers.squeeze();
    m_tGroupLayers.squeeze();
    m_tArtboardLayers.squeeze();
    m_tShapeGroupLayers.squeeze();
    m_tSymbolMasterLayers.squeeze();
    m_tSymbolInstanceLayers.squeeze();
    m_createdLayers.shrink_to_fit();
    // Covers every created record, including those never filed in a table.
    for (const std::shared_ptr<ZKLayer> &layer : m_createdLayers)
        layer->squeezeSublayers();
}

void ZKDocumentData::retire()
{
    std::lock_guard lock(m_mutex);
    // Bitmaps not yet indexed are indexed before their table is emptied; done the other way round,
    // their pictures would be lost from the de-duplication that later runs consult.
    updateBitmapIndex();
    clearRecords();
    m_bitmapIndex.indexed = 0; // the bitmap table is empty now; what it showed stays indexed
}

void ZKDocumentData::registerLayer(const std::shared_ptr<ZKLayer> &layer)
{
    // Logging happens before the check, so a missing record or empty ID is still logged, as
    // "(null)".
    TObjLog::shared().debugActionLog(
        QStringLiteral("REGISTER LAYER"),
        QStringLiteral("%1 :: %2")
            .arg(layer && !layer->ID().isEmpty() ? layer->ID() : QStringLiteral("(null)"),
                 platform::orNull(layer ? layer->name() : std::nullopt)));
    if (!layer || layer->ID().isEmpty())
        return;

    std::lock_guard lock(m_mutex);
    // Every record with an ID is kept here, whatever its kind and whether or not a table takes it;
    // layers() uses this list to find the unfiled ones.
    m_createdLayers.push_back(layer);
    const QString &id = layer->ID();
    // The casts are tried in a fixed order. A record whose class derives from more than one of
    // these kinds is filed only under the first one tried, and isRegiserLayer must test in the
    // same order.
    if (auto bitmap = std::dynamic_pointer_cast<ZKBitmapLayer>(layer)) {
        m_tBitMaps.insert(id, bitmap);
    } else if (auto master = std::dynamic_pointer_cast<ZKSymbolMaster>(layer)) {
        // A master without a symbol ID can't be named by anything; it is handled all the same.
        if (master->symbolID())
            m_tSymbolMasterLayers.insert(*master->symbolID(), master);
    } else if (auto instance = std::dynamic_pointer_cast<ZKSymbolInstance>(layer)) {
        m_tSymbolInstanceLayers.insert(id, instance);
    } else if (auto page = std::dynamic_pointer_cast<ZKPageLayer>(layer)) {
        m_tPageLayers.insert(id, page);
    } else if (auto artboard = std::dynamic_pointer_cast<ZKArtboardLayer>(layer)) {
        m_tArtboardLayers.insert(id, artboard);
    } else if (auto shapeGroup = std::dynamic_pointer_cast<ZKShapeGroupLayer>(layer)) {
        m_tShapeGroupLayers.insert(id, shapeGroup);
    } else if (auto group = std::dynamic_pointer_cast<ZKGroupLayer>(layer)) {
        m_tGroupLayers.insert(id, group);
    } else if (auto text = std::dynamic_pointer_cast<ZKTextLayer>(layer)) {
        m_tTextLayers.insert(id, text);
    }
}

// Mirrors registerLayer's cast order so the record is looked for in the one table it could have
// been filed in. A record of none of these kinds answers false.
bool ZKDocumentData::isRegiserLayer(const ZKLayer &layer) const
{
    std::lock_guard lock(m_mutex);
    const QString &id = layer.ID();
    if (dynamic_cast<const ZKBitmapLayer *>(&layer))
        return holds(m_tBitMaps, id, layer);
    if (const auto *master = dynamic_cast<const ZKSymbolMaster *>(&layer))
        return master->symbolID() && holds(m_tSymbolMasterLayers, *master->symbolID(), layer);
    if (dynamic_cast<const ZKSymbolInstance *>(&layer))
        return holds(m_tSymbolInstanceLayers, id, layer);
    if (dynamic_cast<const ZKPageLayer *>(&layer))
        return holds(m_tPageLayers, id, layer);
    if (dynamic_cast<const ZKArtboardLayer *>(&layer))
        return holds(m_tArtboardLayers, id, layer);
    if (dynamic_cast<const ZKShapeGroupLayer *>(&layer))
        return holds(m_tShapeGroupLayers, id, layer);
    if (dynamic_cast<const ZKGroupLayer *>(&layer))
        return holds(m_tGroupLayers, id, layer);
    if (dynamic_cast<const ZKTextLayer *>(&layer))
        return holds(m_tTextLayers, id, layer);
    return false;
}

// The symbol ID is read from the instance's host object, not from a record field; without one, no
// lock is taken and null is answered.
std::shared_ptr<ZKSymbolMaster> ZKDocumentData::getSymbolMaster(const ZKSymbolInstance &instance) const
{
    const std::optional<QString> symbolID =
        textOf(ZKValidator::getValueIfObj(instance.symbolInstance(), QStringLiteral("symbolID")));
    return symbolID ? getSymbolMasterWithSketchID(*symbolID) : nullptr;
}

std::shared_ptr<ZKSymbolMaster> ZKDocumentData::getSymbolMasterWithSketchID(const QString &symbolID) const
{
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<ZKSymbolMaster> *master = m_tSymbolMasterLayers.find(symbolID);
    return master ? *master : nullptr;
}

// Static so it can serve any of the four sketch indexes; const callers pass mutable indexes.
// Example: with records at positions 0 and 2 both having sketch ID "x" and the counter at 1,
// positions 1 and 2 are indexed but "x" keeps position 0. Records without a sketch ID are passed
// over, yet still counted.
template <class Record>
std::shared_ptr<Record> ZKDocumentData::findBySketchID(const Table<Record> &table, SketchIndex<Record> &index,
                                                       const QString &sketchID)
{
    // Records are only appended, so indexing the new ones keeps the first match of a scan.
    const auto &entries = table.entries();
    for (; index.indexed < table.size(); ++index.indexed) {
        const std::shared_ptr<Record> &record = entries[static_cast<size_t>(index.indexed)].second;
        if (record->sketchID() && !index.first.contains(*record->sketchID()))
            index.first.insert(*record->sketchID(), record);
    }
    // QHash::value answers a null pointer when the sketch ID is unknown.
    return index.first.value(sketchID);
}

std::shared_ptr<ZKTextLayer> ZKDocumentData::getTextLayerWithSketchID(const QString &sketchID) const
{
    std::lock_guard lock(m_mutex);
    return findBySketchID(m_tTextLayers, m_textsBySketchID, sketchID);
}

std::shared_ptr<ZKLayer> ZKDocumentData::getImageLayerWithSketchID(const QString &sketchID) const
{
    std::lock_guard lock(m_mutex);
    // A bitmap wins over a shape group with the same host object ID.
    if (auto bitmap = findBySketchID(m_tBitMaps, m_bitmapsBySketchID, sketchID))
        return bitmap;
    return findBySketchID(m_tShapeGroupLayers, m_shapeGroupsBySketchID, sketchID);
}

std::shared_ptr<ZKSymbolInstance> ZKDocumentData::getSymbolInstanceWithSketchID(const QString &sketchID) const
{
    std::lock_guard lock(m_mutex);
    return findBySketchID(m_tSymbolInstanceLayers, m_instancesBySketchID, sketchID);
}

std::optional<QString> ZKDocumentData::nameOfImageOnLayer(const ZKLayer &layer)
{
    return nameOfImageOnLayer(layer, layer.hashForComparison());
}

std::optional<QString> ZKDocumentData::nameOfImageOnLayer(const ZKLayer &layer, const QString &hash)
{
    std::lock_guard lock(m_mutex);
    // A hash already filed is answered to any record, filed or not.
    if (const QString *name = m_tImagesStorage.find(hash))
        return *name;
    // An earlier run answers only the hashes it filed itself.
    if (!isRegiserLayer(layer))
        return std::nullopt;
    // The first filed record to meet a hash files its own image ID and, unless it is a shape group
    // or linked instance, answers nothing. Example: bitmap A with image ID "img1" and hash h files
    // h -> "img1" and gets no name; a later bitmap B with hash h is answered "img1".
    if (layer.imageId())
        m_tImagesStorage.insert(hash, *layer.imageId());

    // Shape groups are named by their hash after their frame became the rendered area; an
    // instance with a master takes its fresh hash as its name.
    const auto *instance = dynamic_cast<const ZKSymbolInstance *>(&layer);
    // For these, the hash itself is filed under the hash and answered, even when an image ID was
    // filed under it just before.
    if ((instance && instance->symbolMaster()) || dynamic_cast<const ZKShapeGroupLayer *>(&layer)) {
        m_tImagesStorage.insert(hash, hash);
        return hash;
    }
    return std::nullopt;
}

std::optional<QString> ZKDocumentData::compareBitMap(const ZKLayer &layer) const
{
    if (const auto *bitmap = dynamic_cast<const ZKBitmapLayer *>(&layer))
        return compareBitMapLayer(*bitmap);
    return std::nullopt;
}

// The caller holds the lock; the index is mutable so const look-ups can extend it. Example: b1 and
// b2 with equal bytes and b3 without an image give one content entry, pointing to b1; b3 is passed
// over but counted. Identity entries also keep their object alive, so the address cannot later
// stand for another picture.
void ZKDocumentData::updateBitmapIndex() const
{
    const auto &entries = m_tBitMaps.entries();
    for (; m_bitmapIndex.indexed < m_tBitMaps.size(); ++m_bitmapIndex.indexed) {
        const auto &[id, record] = entries[static_cast<size_t>(m_bitmapIndex.indexed)];
        const ImageKey key = imageKeyOf(*record);
        if (!key.valid)
            continue;
        if (key.identity) {
            if (!m_bitmapIndex.byIdentity.contains(key.identity)) {
                m_bitmapIndex.byIdentity.insert(key.identity, id);
                m_bitmapIndex.identities.push_back(key.object);
            }
        } else if (!m_bitmapIndex.byContent.contains(key.bytes)) {
            m_bitmapIndex.byContent.insert(key.bytes, id);
        }
    }
}

std::optional<QString> ZKDocumentData::compareBitMapLayer(const ZKBitmapLayer &bitmap) const
{
    // The key is read from the host before the lock is taken. The answer may be the bitmap's own
    // ID when it is the first with that picture.
    const ImageKey key = imageKeyOf(bitmap);
    if (!key.valid)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    updateBitmapIndex();
    if (key.identity) {
        if (const auto it = m_bitmapIndex.byIdentity.constFind(key.identity); it != m_bitmapIndex.byIdentity.constEnd())
            return *it;
        return std::nullopt;
    }
    if (const auto it = m_bitmapIndex.byContent.constFind(key.bytes); it != m_bitmapIndex.byContent.constEnd())
        return *it;
    return std::nullopt;
}

void ZKDocumentData::markAsExported(const ZKLayer &layer)
{
    // A record without an image ID marks nothing.
    if (layer.imageId())
        markAsExported(*layer.imageId());
}

void ZKDocumentData::markAsExported(const QString &imageName)
{
    std::lock_guard lock(m_mutex);
    m_isExportedState.insert(imageName, 1);
}

bool ZKDocumentData::exportedState(const ZKLayer &layer) const
{
    if (!layer.imageId())
        return false;
    std::lock_guard lock(m_mutex);
    // A name that was never marked, or was set to 0 through setIsExportedState, reads as not
    // rendered.
    const int *state = m_isExportedState.find(*layer.imageId());
    return state && *state != 0;
}

// Walks up until the next parent has no parent. Example: text -> group -> artboard -> page, where
// the page has no parent: the walk stops at the artboard and answers its ID. The holder keeps each
// ancestor alive while only a raw pointer to it is used.
QString ZKDocumentData::getParentLayerRecursivelyFor(const ZKLayer &layer) const
{
    const ZKLayer *current = &layer;
    std::shared_ptr<ZKLayer> holder;
    for (;;) {
        std::shared_ptr<ZKLayer> parent = current->parentObject();
        if (!parent || !parent->parentObject())
            return current->ID();
        holder = std::move(parent);
        current = holder.get();
    }
}

QString ZKDocumentData::getRootLayerIDFor(const ZKLayer &layer) const
{
    return getParentLayerRecursivelyFor(layer);
}

// Texts are visited in table order, so within each root the IDs follow filing order, and roots
// appear in the order their first text was met. A text whose shared object ID matches no style is
// left out.
ZKSharedStyleInstances ZKDocumentData::baseInstancesForStorage(const host::List &styles) const
{
    ZKSharedStyleInstances result;
    // The first shared style with each object ID gives its hash key, as a scan in list order
    // would; it is read only when some text layer uses a shared style.
    std::optional<QHash<QString, qint64>> keyOfObjectID;
    // textLayer() answers a copy taken under the lock, so the walk itself runs without holding it.
    for (const std::shared_ptr<ZKTextLayer> &text : textLayer()) {
        if (!text->sharedObjectID())
            continue;
        if (!keyOfObjectID) {
            keyOfObjectID.emplace();
            for (const host::Value &style : styles) {
                const std::optional<QString> objectID = textOf(ZKValidator::getValueIfObj(style, QStringLiteral("objectID")));
                const qint64 key = ZKValidator::getValueIfObj(style, QStringLiteral("hash")).toInt();
                if (objectID && !keyOfObjectID->contains(*objectID))
                    keyOfObjectID->insert(*objectID, key);
            }
        }
        const auto it = keyOfObjectID->constFind(*text->sharedObjectID());
        if (it == keyOfObjectID->constEnd())
            continue;
        // operator[] creates an empty table for a key met for the first time.
        ZKOrderedTable<QString, QStringList> &byRoot = result[*it];
        const QString root = getRootLayerIDFor(*text);
        QStringList ids;
        // The list is copied, extended and filed back under the same root.
        if (const QStringList *existing = byRoot.find(root))
            ids = *existing;
        ids.append(text->ID());
        byRoot.insert(root, ids);
    }
    return result;
}

void ZKDocumentData::parseSharedTextStylesFromStorage(const host::List &styles)
{
    // Instances are gathered once for all styles, before any entry is built.
    const ZKSharedStyleInstances instances = baseInstancesForStorage(styles);
    for (const host::Value &shared : styles) {
        ZKSharedTextStyleEntry entry;
        entry.name = textOf(ZKValidator::getValueIfObj(shared, QStringLiteral("name")));
        const qint64 key = ZKValidator::getValueIfObj(shared, QStringLiteral("hash")).toInt();
        const host::Value style = ZKValidator::getValueIfObj(shared, QStringLiteral("style"));
        entry.style = ZKInfoStyle::initWithStyle(style);
        entry.textStyle = ZKInfoTextStyle::initWithStyle(ZKValidator::getValueIfObj(style, QStringLiteral("textStyle")));
        // A style that no text layer uses keeps no instances, so instancesValue() answers null for
        // it.
        if (const auto it = instances.constFind(key); it != instances.constEnd())
            entry.instances = *it;
        // The lock is held only for each insert; the style objects are built outside it.
        std::lock_guard lock(m_mutex);
        m_tSharedTextStyles.insert(key, std::move(entry));
    }
}

std::vector<std::shared_ptr<ZKLayer>> ZKDocumentData::layers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<ZKLayer>> result;
    // Only a size hint: records set through a replaced table are not in m_createdLayers.
    result.reserve(m_createdLayers.size());
    const auto append = [&result](const auto &table) {
        for (const auto &entry : table.entries())
            result.push_back(entry.second);
    };
    append(m_tBitMaps);
    append(m_tPageLayers);
    append(m_tTextLayers);
    append(m_tGroupLayers);
    append(m_tArtboardLayers);
    append(m_tShapeGroupLayers);
    append(m_tSymbolMasterLayers);
    append(m_tSymbolInstanceLayers);
    // Records that could not be filed (a master without a symbol ID, or one whose symbol ID a
    // later master took) are still handled, so that their elements are complete.
    for (const std::shared_ptr<ZKLayer> &layer : m_createdLayers) {
        // Picks up records of no known kind, masters without a symbol ID, and records whose key a
        // later record took.
        if (!isRegiserLayer(*layer))
            result.push_back(layer);
    }
    return result;
}

std::vector<std::shared_ptr<ZKBitmapLayer>> ZKDocumentData::bitMapLayers() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tBitMaps);
}

std::vector<std::shared_ptr<ZKPageLayer>> ZKDocumentData::pages() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tPageLayers);
}

std::vector<std::shared_ptr<ZKTextLayer>> ZKDocumentData::textLayer() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tTextLayers);
}

std::vector<std::shared_ptr<ZKGroupLayer>> ZKDocumentData::groupLayers() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tGroupLayers);
}

std::vector<std::shared_ptr<ZKArtboardLayer>> ZKDocumentData::artBoards() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tArtboardLayers);
}

std::vector<std::shared_ptr<ZKShapeGroupLayer>> ZKDocumentData::shapeGroupLayers() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tShapeGroupLayers);
}

std::vector<std::shared_ptr<ZKSymbolMaster>> ZKDocumentData::symbolMaster() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tSymbolMasterLayers);
}

std::vector<std::shared_ptr<ZKSymbolInstance>> ZKDocumentData::symbolInstance() const
{
    std::lock_guard lock(m_mutex);
    return valuesOf(m_tSymbolInstanceLayers);
}

std::vector<ZKSharedTextStyleEntry> ZKDocumentData::sharedTextStyles() const
{
    std::lock_guard lock(m_mutex);
    // Copies the entries, so callers may read them after the lock is released.
    return m_tSharedTextStyles.values();
}

// Old records are found by address and dropped from m_createdLayers. The new table's records are
// not added to it; they reach layers() only through the table itself.
template <class Record>
void ZKDocumentData::replaceRecords(Table<Record> &table, Table<Record> records)
{
    // The old table's records go with it; records that were made but are not in it (a master
    // without a symbol ID, or one whose key a later record took) are still handled.
    if (!table.isEmpty()) {
        QSet<const ZKLayer *> filed;
        for (const auto &entry : table)
            filed.insert(entry.second.get());
        std::erase_if(m_createdLayers, [&filed](const std::shared_ptr<ZKLayer> &layer) { return filed.contains(layer.get()); });
    }
    table = std::move(records);
}

template <class Value>
Value ZKDocumentData::copyOf(const Value &table) const
{
    std::lock_guard lock(m_mutex);
    return table;
}

ZKDocumentData::Table<ZKBitmapLayer> ZKDocumentData::tBitMaps() const
{
    return copyOf(m_tBitMaps);
}

void ZKDocumentData::setTBitMaps(Table<ZKBitmapLayer> tBitMaps)
{
    std::lock_guard lock(m_mutex);
    replaceRecords(m_tBitMaps, std::move(tBitMaps));
    // The sketch index is reset because its positions referred to the old table.
    m_bitmapsBySketchID = {};
    // The de-duplication answers from the new table alone.
    m_bitmapIndex = {};
}

ZKDocumentData::Table<ZKPageLayer> ZKDocumentData::tPageLayers() const
{
    return copyOf(m_tPageLayers);
}

void ZKDocumentData::setTPageLayers(Table<ZKPageLayer> tPageLayers)
{
    std::lock_guard lock(m_mutex);
    // Pages have no look-up index, so only the records are replaced.
    replaceRecords(m_tPageLayers, std::move(tPageLayers));
}

ZKDocumentData::Table<ZKTextLayer> ZKDocumentData::tTextLayers() const
{
    return copyOf(m_tTextLayers);
}

void ZKDocumentData::setTTextLayers(Table<ZKTextLayer> tTextLayers)
{
    std::lock_guard lock(m_mutex);
    replaceRecords(m_tTextLayers, std::move(tTextLayers));
    // Reset for the same reason as the bitmap sketch index.
    m_textsBySketchID = {};
}

ZKDocumentData::Table<ZKGroupLayer> ZKDocumentData::tGroupLayers() const
{
    return copyOf(m_tGroupLayers);
}

void ZKDocumentData::setTGroupLayers(Table<ZKGroupLayer> tGroupLayers)
{
    std::lock_guard lock(m_mutex);
    replaceRecords(m_tGroupLayers, std::move(tGroupLayers));
}

ZKDocumentData::Table<ZKArtboardLayer> ZKDocumentData::tArtboardLayers() const
{
    return copyOf(m_tArtboardLayers);
}

void ZKDocumentData::setTArtboardLayers(Table<ZKArtboardLayer> tArtboardLayers)
{
    std::lock_guard lock(m_mutex);
    replaceRecords(m_tArtboardLayers, std::move(tArtboardLayers));
}

ZKDocumentData::Table<ZKShapeGroupLayer> ZKDocumentData::tShapeGroupLayers() const
{
    return copyOf(m_tShapeGroupLayers);
}

void ZKDocumentData::setTShapeGroupLayers(Table<ZKShapeGroupLayer> tShapeGroupLayers)
{
    std::lock_guard lock(m_mutex);
    replaceRecords(m_tShapeGroupLayers, std::move(tShapeGroupLayers));
    // Reset so getImageLayerWithSketchID stops answering shape groups from the old table.
    m_shapeGroupsBySketchID = {};
}

ZKDocumentData::Table<ZKSymbolMaster> ZKDocumentData::tSymbolMasterLayers() const
{
    return copyOf(m_tSymbolMasterLayers);
}

void ZKDocumentData::setTSymbolMasterLayers(Table<ZKSymbolMaster> tSymbolMasterLayers)
{
    std::lock_guard lock(m_mutex);
    // Masters are looked up directly by key, so there is no index to reset.
    replaceRecords(m_tSymbolMasterLayers, std::move(tSymbolMasterLayers));
}

ZKDocumentData::Table<ZKSymbolInstance> ZKDocumentData::tSymbolInstanceLayers() const
{
    return copyOf(m_tSymbolInstanceLayers);
}

void ZKDocumentData::setTSymbolInstanceLayers(Table<ZKSymbolInstance> tSymbolInstanceLayers)
{
    std::lock_guard lock(m_mutex);
    replaceRecords(m_tSymbolInstanceLayers, std::move(tSymbolInstanceLayers));
    // Reset for the same reason as the bitmap sketch index.
    m_instancesBySketchID = {};
}

ZKOrderedTable<QString, QString> ZKDocumentData::tImagesStorage() const
{
    return copyOf(m_tImagesStorage);
}

void ZKDocumentData::setTImagesStorage(ZKOrderedTable<QString, QString> tImagesStorage)
{
    std::lock_guard lock(m_mutex);
    // Replaces every hash-to-name entry, including names an earlier record filed, so later
    // look-ups answer only from the new table.
    m_tImagesStorage = std::move(tImagesStorage);
}

ZKOrderedTable<QString, int> ZKDocumentData::isExportedState() const
{
    return copyOf(m_isExportedState);
}

void ZKDocumentData::setIsExportedState(ZKOrderedTable<QString, int> isExportedState)
{
    std::lock_guard lock(m_mutex);
    // Values other than 1 may come in this way; exportedState treats any non-zero value as
    // rendered.
    m_isExportedState = std::move(isExportedState);
}

ZKOrderedTable<qint64, ZKSharedTextStyleEntry> ZKDocumentData::tSharedTextStyles() const
{
    return copyOf(m_tSharedTextStyles);
}

void ZKDocumentData::setTSharedTextStyles(ZKOrderedTable<qint64, ZKSharedTextStyleEntry> tSharedTextStyles)
{
    std::lock_guard lock(m_mutex);
    // The instance lists in these entries are taken as given; nothing recomputes them from the
    // text layers.
    m_tSharedTextStyles = std::move(tSharedTextStyles);
}

} // namespace zk
