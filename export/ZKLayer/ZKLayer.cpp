/*
 * Implements the base layer record through its stages. Creation copies names and flags from the
 * source layer and prepares the clone. Handling builds the transform, style and frame records and
 * a first image name, linking may replace that name, and the element builders turn the record into
 * JSON. Two thread-local values carry state across calls: the sibling scan behind
 * maskChainCanReach, which lets consecutive siblings continue one pass over their parent's layers,
 * and tWithoutChildren, which dictionaryWithoutChildren sets so that baseElement skips the
 * children. The helpers at the end walk weak parent links to switch shadows and transforms for a
 * whole ancestry.
 */
#include "export/ZKLayer/ZKLayer.h"

#include <QJsonArray>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKLayer/ZKAbortFlag.h"
#include "export/ZKLayer/ZKKeyedArchive.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKValidator/ZKValidator.h"
#include "platform/Log.h"

namespace zk {

namespace {
// Every host read during creation goes through the validator by key name.
host::Value guarded(const host::ObjectPtr &object, const char *name)
{
    return ZKValidator::getValueIfObj(object, QString::fromLatin1(name));
}

// Whether a layer before this one among its parent's layers has a clipping mask, that is whether
// a mask chain can reach it at all; a layer without a known place among its parent's layers counts
// as reachable. The layers of a parent are made in order, so the scan goes on from where it
// stopped for the layer before.
bool maskChainCanReach(const host::ObjectPtr &layer)
{
    const host::ObjectPtr parent = layer->parent();
    if (!parent)
        return true;
    struct Scan {
        std::weak_ptr<host::Object> parent;
        size_t next = 0;
        bool mask = false; // whether a layer before 'next' has a clipping mask
    };
    thread_local Scan scan;
    const host::Value layers = parent->valueForKey(QStringLiteral("layers"));
    const host::List &siblings = layers.toList();
    // The cache is dropped when the parent changes or has been freed, or when the list is now
    // shorter than where the scan stopped.
    if (scan.parent.lock() != parent || scan.next > siblings.size())
        scan = {parent, 0, false};
    // The first pass continues from the cached position; if the layer is not found, the cache
    // resets and the second pass scans from the start; a layer missing from both passes counts as
    // reachable.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = scan.next; i < siblings.size(); ++i) {
            const host::ObjectPtr sibling = siblings[i].toObject();
            // The mask flag is taken before this sibling is counted, so a layer's own mask never
            // reaches itself: with siblings [A (mask), B], A answers false and B, continuing from
            // index 1, answers true.
            const bool maskBefore = scan.mask;
            scan.mask = scan.mask || (sibling && sibling->valueForKey(QStringLiteral("hasClippingMask")).toBool());
            if (sibling == layer) {
                scan.next = i + 1;
                return maskBefore;
            }
        }
        scan = {parent, 0, false};
    }
    return true;
}

// Set while an element is built without its children; kinds build their elements through
// baseElement(), which reads it.
thread_local bool tWithoutChildren = false;
} // namespace

ZKLayer::~ZKLayer()
{
    // Logs each record as it is freed, with an empty ID shown as "(null)".
    TObjLog::shared().debugLog(QStringLiteral(" [DEALLOC] %1 -- %2").arg(platform::orNull(m_name), m_ID.isEmpty() ? QStringLiteral("(null)") : m_ID));
}

void ZKLayer::initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                            const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document)
{
    // Returns before any field is set, so an aborted record keeps an empty ID, no host objects and
    // no parent.
    if (isAbort())
        return;

    // A record whose parent is a page record is marked as a preview.
    m_isPreview = dynamic_cast<const ZKPageLayer *>(parrentObject.get()) != nullptr;
    m_document = document;
    m_parentObject = parrentObject;
    m_cloneLayer = cloneLayer;
    m_layer = layer;

    const QString uuid = zkUUIDString();
    m_type = layer ? layer->className() : QString();
    // A fresh UUID per record keeps IDs distinct even for layers of the same class; with no layer,
    // the ID starts with '-'.
    m_ID = m_type + QLatin1Char('-') + uuid;

    m_name = textOf(guarded(layer, "name"));
    m_isVisible = guarded(layer, "isVisible").toBool();
    // Only the clone is made visible; the record keeps the source layer's own visibility for its
    // element.
    if (cloneLayer && cloneLayer->respondsTo(QStringLiteral("isVisible")))
        zkSetHostProperty(cloneLayer, QStringLiteral("isVisible"), true);

    m_isMasked = guarded(layer, "isMasked").toBool();
    m_isPartOfClippingMask = guarded(layer, "isPartOfClippingMask").toBool();
    m_hasClippingMask = guarded(layer, "hasClippingMask").toBool();
    // Every layer of the scratch copy breaks the mask chain, so that no mask clips a layer in its
    // images; a layer that no mask before it could reach is left as it is.
    if (cloneLayer && cloneLayer->respondsTo(QStringLiteral("shouldBreakMaskChain")) && maskChainCanReach(cloneLayer))
        zkSetHostProperty(cloneLayer, QStringLiteral("shouldBreakMaskChain"), true);

    // The owner is set before the origin is handed out. The aliasing pointer shares the record's
    // own count, so the origin lives as long as the outline record keeps it. shared_from_this()
    // needs the record to be owned by a shared pointer already, as create() ensures.
    m_outlineOrigin.owner = this;
    // The outline is read from the clone, not from the source layer.
    m_zkBezierPath = ZKInfoBezierPath::initWithBezierPath(
        ZKPath::fromHostValue(guarded(cloneLayer, "bezierPath")), std::shared_ptr<const RequestOriginProtocol>(shared_from_this(), &m_outlineOrigin));

    // The host keeps the resizing type as a 32-bit integer.
    m_resizingType = static_cast<qint32>(guarded(layer, "resizingType").toInt());

    m_hasFixedLeft = guarded(layer, "hasFixedLeft").toBool();
    m_hasFixedRight = guarded(layer, "hasFixedRight").toBool();
    m_hasFixedTop = guarded(layer, "hasFixedTop").toBool();
    m_hasFixedBottom = guarded(layer, "hasFixedBottom").toBool();
    m_hasFixedWidth = guarded(layer, "hasFixedWidth").toBool();
    m_hasFixedHeight = guarded(layer, "hasFixedHeight").toBool();

    // The host's object ID, kept apart from the record's generated ID.
    m_sketchID = textOf(guarded(layer, "objectID"));
}

bool ZKLayer::isAbort()
{
    return zk::isAbort();
}

void ZKLayer::setIsAbort(bool abort)
{
    zk::setIsAbort(abort);
}

bool ZKLayer::isLastItemTree(const host::ObjectPtr &layer)
{
    if (!layer)
        return false;
    const QString &name = layer->className();
    // Leaf classes are matched by name against this fixed list only.
    for (const char *leaf : {"MSTextLayer", "MSShapeGroup", "MSBitmapLayer", "MSSliceLayer", "MSSymbolInstance"}) {
        if (name == QLatin1String(leaf))
            return true;
    }
    return false;
}

void ZKLayer::handling(const std::function<void()> &)
{
    // The clone stays unrotated and unflipped for the rest of the run: every image of it is
    // rendered that way, and the package carries the transform.
    m_transform = ZKInfoTransform::initWithLayer(m_cloneLayer);
    // The transform is reset before the frame is read, so the frame describes the unrotated clone.
    if (m_transform)
        m_transform->reset();

    // The frame is read while the outer shadows are off.
    m_style = ZKInfoStyle::initWithLayer(m_cloneLayer);
    if (m_style)
        m_style->resetShadows();
    m_frame = ZKInfoFrame::initWithLayer(m_cloneLayer);
    // The rectangle is copied before any kind changes the frame record, and OutlineOrigin measures
    // against it.
    if (m_frame)
        m_frameOrigin = host::Rect{m_frame->x(), m_frame->y(), m_frame->width(), m_frame->height()};
    if (m_style)
        m_style->restoreShadows();

    // The hash reads the transform, frame and style built above, so it must come last; it serves
    // as the image name until link() gives another.
    m_imageId = hashForComparison();
}

void ZKLayer::link(ZKLayerDataSoure *dataSource)
{
    if (!dataSource)
        return;
    _hardLinkImageID(dataSource->zkLayerDataSourseGetImageID(*this));
}

void ZKLayer::_hardLinkImageID(const std::optional<QString> &imageID)
{
    // No answer leaves the name that handling derived from the hash.
    if (imageID)
        m_imageId = imageID;
}

void ZKLayer::addSublayer(const std::shared_ptr<ZKLayer> &layer)
{
    // The list is created before the null check, so even a null layer makes "elements" appear in
    // the output.
    if (!m_subElements)
        m_subElements.emplace();
    // Inserting at the front leaves the children in reverse call order: adding A then B gives [B,
    // A].
    if (layer)
        m_subElements->insert(m_subElements->begin(), layer);
}

host::Point ZKLayer::requestOriginOfLayer() const
{
    const std::shared_ptr<ZKInfoFrame> f = frame();
    // Before handling there is no frame and the origin is (0, 0).
    return f ? host::Point{f->x(), f->y()} : host::Point{};
}

host::Point ZKLayer::OutlineOrigin::requestOriginOfLayer() const
{
    // frame() is virtual, so a page's content bounds are measured against the rectangle that
    // handling saved: a frame at (10, 20) with a saved origin of (4, 5) gives (6, 15), and an
    // unchanged frame gives (0, 0).
    const std::shared_ptr<ZKInfoFrame> f = owner->frame();
    const std::optional<host::Rect> &own = owner->m_frameOrigin;
    // Before handling, or without a frame, the outline is measured from (0, 0).
    if (!f || !own)
        return {};
    return {f->x() - own->x, f->y() - own->y};
}

QString ZKLayer::baseHashForComparison() const
{
    // The parts are hashed in this order, and changing it would change the hashes and with them
    // the shared image names.
    return ZKHashText()
        .text(m_type)
        .flag(m_isPartOfClippingMask)
        .flag(m_hasClippingMask)
        .record(m_zkBezierPath)
        .record(m_transform)
        .record(frame())
        .record(m_style)
        .md5();
}

QString ZKLayer::hashForComparison() const
{
    return baseHashForComparison();
}

bool ZKLayer::isSimpleObject() const
{
    return m_style && m_style->isSimpleObject();
}

QByteArray ZKLayer::dbezierPath() const
{
    // Made when asked: the archive is written only into the element, and keeping it for every
    // layer would cost more than the outline it is made from.
    return zkKeyedArchiveOfPath(bezierPath());
}

std::shared_ptr<ZKInfoFrame> ZKLayer::frameOrigin() const
{
    return m_frameOrigin ? ZKInfoFrame::initWithRect(*m_frameOrigin) : nullptr;
}

const std::optional<ZKPath> &ZKLayer::bezierPath() const
{
    // A static empty optional lets a record without an outline record still return a reference.
    static const std::optional<ZKPath> none;
    return m_zkBezierPath ? m_zkBezierPath->bezierPath() : none;
}

QJsonObject ZKLayer::baseElement() const
{
    // Read once, so "isSimple" and the decision to write "frameOrigin" agree.
    const bool simple = isSimpleObject();
    const QByteArray archive = dbezierPath();
    QJsonObject element{
        {QStringLiteral("type"), m_type.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_type)},
        {QStringLiteral("id"), m_ID.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_ID)},
        {QStringLiteral("name"), textOrNull(m_name)},
        {QStringLiteral("imageId"), textOrNull(m_imageId)},
        {QStringLiteral("isVisible"), m_isVisible},
        {QStringLiteral("frame"), dictionaryOrNull(frame())},
        {QStringLiteral("style"), dictionaryOrNull(m_style)},
        {QStringLiteral("transform"), dictionaryOrNull(m_transform)},
        {QStringLiteral("isSimple"), simple},
        {QStringLiteral("resizingType"), m_resizingType},
        {QStringLiteral("fixedSizes"),
         QJsonObject{{QStringLiteral("hasFixedTop"), m_hasFixedTop},
                     {QStringLiteral("hasFixedBottom"), m_hasFixedBottom},
                     {QStringLiteral("hasFixedLeft"), m_hasFixedLeft},
                     {QStringLiteral("hasFixedRight"), m_hasFixedRight},
                     {QStringLiteral("hasFixedWidth"), m_hasFixedWidth},
                     {QStringLiteral("hasFixedHeight"), m_hasFixedHeight}}},
        {QStringLiteral("isMasked"), m_isMasked},
        {QStringLiteral("isPartOfClippingMask"), m_isPartOfClippingMask},
        {QStringLiteral("hasClippingMask"), m_hasClippingMask},
        {QStringLiteral("bezierPath"), archive.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(base64Lines(archive))},
    };
    if (!simple)
        element.insert(QStringLiteral("frameOrigin"), dictionaryOrNull(frameOrigin()));
    if (m_subElements) {
        QJsonArray children;
        // With the flag set, the key is still written, as an empty array.
        if (!tWithoutChildren) {
            for (const std::shared_ptr<ZKLayer> &child : *m_subElements)
                children.append(child->dictionary());
        }
        element.insert(QStringLiteral("elements"), children);
    }
    return element;
}

QJsonObject ZKLayer::dictionaryWithoutChildren() const
{
    // The previous value is restored when the scope ends, so nested calls and exceptions leave the
    // flag as it was.
    struct Scope {
        bool saved = tWithoutChildren;
        Scope() { tWithoutChildren = true; }
        ~Scope() { tWithoutChildren = saved; }
    } scope;
    return dictionary();
}

QJsonObject ZKLayer::baseDictionary() const
{
    QJsonObject element = baseElement();
    element.insert(QStringLiteral("zkBezierPath"), dictionaryOrNull(m_zkBezierPath));
    return element;
}

QJsonObject ZKLayer::dictionary() const
{
    return baseDictionary();
}

QJsonValue ZKLayer::styleDictionaryWith(const QJsonObject &additions) const
{
    if (!m_style && additions.isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonObject style = m_style ? m_style->dictionary() : QJsonObject();
    for (auto it = additions.begin(); it != additions.end(); ++it)
        style.insert(it.key(), it.value());
    return style;
}

void ZKLayer::resetAllParentShadow()
{
    // Walks up weak parent links and stops at the root or at a freed parent; each call switches
    // only the records it finds, so a restore should follow a reset on the same chain.
    for (std::shared_ptr<ZKLayer> record = shared_from_this(); record; record = record->parentObject()) {
        if (record->m_style)
            record->m_style->resetShadows();
    }
}

void ZKLayer::restoreAllParentShadow()
{
    for (std::shared_ptr<ZKLayer> record = shared_from_this(); record; record = record->parentObject()) {
        if (record->m_style)
            record->m_style->restoreShadows();
    }
}

void ZKLayer::resetAllParentTransform()
{
    // Same walk as the shadow helpers; reset() here is the same call handling makes on the
    // record's own transform.
    for (std::shared_ptr<ZKLayer> record = shared_from_this(); record; record = record->parentObject()) {
        if (record->m_transform)
            record->m_transform->reset();
    }
}

void ZKLayer::restoreAllParentTransform()
{
    for (std::shared_ptr<ZKLayer> record = shared_from_this(); record; record = record->parentObject()) {
        if (record->m_transform)
            record->m_transform->restore();
    }
}

} // namespace zk
