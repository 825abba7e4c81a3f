/*
 * Builds record trees from host layers. The constructor resolves each host class name once.
 * _createLayer tests a layer against those names in a fixed order, and createLayer hangs the new
 * record under its parent and files it. createLayerWithFullHierarchical then recurses over the
 * source's "layers", pairing each child with the clone child at the same index. One creator is
 * shared through sharedInstance, so the class names stay as they were resolved at its first use.
 */
#include "export/ZKLayer/ZKLayerCreator/ZKLayerCreator.h"

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKCompare/ZKRecordSupport.h"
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

// Host class names, read as Latin-1 by resolveClass and checked against the host registry when the
// creator is made.
const char kMSLayerClassType[] = "MSLayer";
const char kMSPageLayerClassType[] = "MSPage";
const char kMSTextLayerClassType[] = "MSTextLayer";
const char kMSGroupLayerClassType[] = "MSLayerGroup";
const char kMSBitmapLayerClassType[] = "MSBitmapLayer";
const char kMSArtboardLayerClassType[] = "MSArtboardGroup";
const char kMSShapeGroupLayerClassType[] = "MSShapeGroup";
const char kMSSymbolMasterClassType[] = "MSSymbolMaster";
const char kMSSymbolInstanceClassType[] = "MSSymbolInstance";

namespace {
// Host classes are registered before the lookup so the registry can answer. A name the registry
// does not know gives nothing.
std::optional<QString> resolveClass(const char *name)
{
    host::registerHostClasses();
    const QString className = QString::fromLatin1(name);
    if (!host::ClassRegistry::isKnown(className))
        return std::nullopt;
    return className;
}

// An unresolved class matches no layer, so its kind is never picked. The layer must be non-null;
// _createLayer checks this before any call.
bool isKind(const host::ObjectPtr &layer, const std::optional<QString> &className)
{
    return className && layer->isKindOfClass(*className);
}

// A host list, or what its "array" gives when it answers that.
host::List childList(const host::Value &layers)
{
    if (host::respondsTo(layers, QStringLiteral("array")))
        return host::valueForKey(layers, QStringLiteral("array")).toList();
    return layers.toList();
}

// Whether the clone's layer stands for the source layer: the scratch copy keeps every layer's
// class and object ID.
bool isCounterpart(const host::ObjectPtr &source, const host::ObjectPtr &clone)
{
    if (!clone || clone->className() != source->className())
        return false;
    const host::Value sourceID = source->valueForKey(QStringLiteral("objectID"));
    // IDs are compared only when the source's ID is a string. A source with no string ID matches
    // any clone layer of the same class: for example, source and clone both of class MSLayerGroup,
    // and the source with no objectID, counts as a counterpart.
    return sourceID.kind() != host::Value::Kind::String
        || clone->valueForKey(QStringLiteral("objectID")) == sourceID;
}

// The miss is always logged to the console. The layer's name goes through toString, so a name that
// is not a string still prints.
void reportMissingCounterpart(const host::ObjectPtr &source)
{
    const host::Value name = source->valueForKey(QStringLiteral("name"));
    platform::consoleLog(QStringLiteral("===== Parsing Error ===== the scratch copy has no counterpart of the layer '%1' "
                                        "(%2); the layer is not exported ===== Parsing Error =====")
                             .arg(name.toString(), source->className()));
    // An error entry ("cloneLayer", class name) goes to the run only while the validator has a
    // document being parsed; otherwise the miss is only logged.
    if (const auto run = ZKValidator::sharedInstance().currentParsingeDoc())
        run->addErrorInfo({QStringLiteral("cloneLayer"), source->className()});
}
} // namespace

ZKLayerCreator &ZKLayerCreator::sharedInstance()
{
    // Allocated once and never deleted, so the creator lives through static destruction. The
    // function-local static makes the first call's construction thread-safe.
    static ZKLayerCreator *instance = new ZKLayerCreator();
    return *instance;
}

// Each name is resolved here once; later changes to the host registry do not reach these fields.
ZKLayerCreator::ZKLayerCreator()
    : m_msLayerClassType(resolveClass(kMSLayerClassType))
    , m_msPageLayerClassType(resolveClass(kMSPageLayerClassType))
    , m_msTextLayerClassType(resolveClass(kMSTextLayerClassType))
    , m_msGroupLayerClassType(resolveClass(kMSGroupLayerClassType))
    , m_msBitmapLayerClassType(resolveClass(kMSBitmapLayerClassType))
    , m_msArtboardLayerClassType(resolveClass(kMSArtboardLayerClassType))
    , m_msShapeGroupLayerClassType(resolveClass(kMSShapeGroupLayerClassType))
    , m_msSymbolMasterClassType(resolveClass(kMSSymbolMasterClassType))
    , m_msSymbolInstanceClassType(resolveClass(kMSSymbolInstanceClassType))
{
}

std::shared_ptr<ZKLayer> ZKLayerCreator::_createLayer(const host::ObjectPtr &layer, const host::ObjectPtr &clone,
                                                      const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    if (!layer)
        return nullptr;
    // The first match wins, so order decides the kind of a layer that matches several. For
    // example, a layer that is a kind of both MSShapeGroup and MSLayerGroup becomes a
    // ZKShapeGroupLayer, because shape group is tested first.
    if (isKind(layer, m_msPageLayerClassType))
        return ZKLayer::create<ZKPageLayer>(layer, clone, parent, document);
    if (isKind(layer, m_msSymbolMasterClassType))
        return ZKLayer::create<ZKSymbolMaster>(layer, clone, parent, document);
    if (isKind(layer, m_msSymbolInstanceClassType))
        return ZKLayer::create<ZKSymbolInstance>(layer, clone, parent, document);
    if (isKind(layer, m_msArtboardLayerClassType))
        return ZKLayer::create<ZKArtboardLayer>(layer, clone, parent, document);
    if (isKind(layer, m_msShapeGroupLayerClassType))
        return ZKLayer::create<ZKShapeGroupLayer>(layer, clone, parent, document);
    if (isKind(layer, m_msGroupLayerClassType))
        return ZKLayer::create<ZKGroupLayer>(layer, clone, parent, document);
    if (isKind(layer, m_msTextLayerClassType))
        return ZKLayer::create<ZKTextLayer>(layer, clone, parent, document);
    if (isKind(layer, m_msBitmapLayerClassType))
        return ZKLayer::create<ZKBitmapLayer>(layer, clone, parent, document);
    // A layer of no listed kind is logged with its name (or a null marker) and class, and gets no
    // record. The hierarchical walk then drops its whole subtree.
    TObjLog::shared().debugLog(QStringLiteral(" Unknown object ;( %1 %2")
                                   .arg(platform::orNull(textOf(layer->valueForKey(QStringLiteral("name")))), layer->className()));
    return nullptr;
}

std::shared_ptr<ZKLayer> ZKLayerCreator::createLayer(const host::ObjectPtr &layer, const host::ObjectPtr &clone,
                                                     const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document,
                                                     ZKDocumentDataOwner *zkDocument)
{
    std::shared_ptr<ZKLayer> record = _createLayer(layer, clone, parent, document);
    if (!record)
        return nullptr;
    // A top-level call passes no parent, so the record stays a root.
    if (parent)
        parent->addSublayer(record);
    // With no owner, or an owner without document data, the record is still returned but filed
    // nowhere.
    if (zkDocument) {
        if (const std::shared_ptr<ZKDocumentData> registries = zkDocument->documentData())
            registries->registerLayer(record);
    }
    return record;
}

std::shared_ptr<ZKLayer> ZKLayerCreator::createLayerWithFullHierarchical(const host::ObjectPtr &layer,
                                                                         const host::ObjectPtr &clone,
                                                                         const std::shared_ptr<ZKLayer> &parent,
                                                                         const host::ObjectPtr &document,
                                                                         ZKDocumentDataOwner *zkDocument)
{
    std::shared_ptr<ZKLayer> record = createLayer(layer, clone, parent, document, zkDocument);
    if (!record)
        return nullptr;
    // A record made after Cancel has no host layer, and so no children to walk.
    const host::ObjectPtr &source = record->layer();
    // A record that reports itself as the last item of its tree is kept, attached and filed, but
    // no child records are made under it.
    if (!source || record->isLastItemTree())
        return record;

    // A source without "layers" is a leaf.
    const host::Value sourceLayers = ZKValidator::getValueIfObj(source, QStringLiteral("layers"));
    if (sourceLayers.isNone())
        return record;
    const host::List children = childList(sourceLayers);
    // With no clone, cloneChildren is empty, so every child fails isCounterpart and is reported
    // instead of built.
    const host::List cloneChildren =
        record->cloneLayer() ? childList(record->cloneLayer()->valueForKey(QStringLiteral("layers"))) : host::List();

    // Pairing is by index. For example, 3 source children against 2 clone children leave child 2
    // with nothing to pair, so it is reported and skipped.
    for (size_t i = 0; i < children.size(); ++i) {
        const host::ObjectPtr child = children[i].toObject();
        // Entries that are not objects are skipped silently, but the index still advances, so
        // later children keep their positional pairing.
        if (!child)
            continue;
        const host::ObjectPtr cloneChild = i < cloneChildren.size() ? cloneChildren[i].toObject() : nullptr;
        if (!isCounterpart(child, cloneChild)) {
            reportMissingCounterpart(child);
            continue;
        }
        // The result is not needed here: createLayer has already attached the child under record.
        // Recursion depth follows the depth of the host tree.
        createLayerWithFullHierarchical(child, cloneChild, record, document, zkDocument);
    }
    return record;
}

} // namespace zk
