#pragma once
// The base record of the exported layer tree. A record pairs the source layer of the open document
// (names and flags are read from it) with its counterpart in the run's scratch copy, the clone,
// which the record may change (made visible, unrotated, shadows off for a moment) and from which
// the images are rendered.
//
// A record goes through creation (flags and outline), handling (transform, style and frame records
// and a first image name), linking (the shared image name) and writing (its element of
// "Data.json"). Its comparison hash decides which layers share one rendered image.
//
// Records are made in two phases, `create<Kind>()` then the kind's `initWithLayer()`, so that a
// kind can extend the base creation after it. They live in shared pointers: the run's registries
// own them, a parent owns its children, and a child refers to its parent weakly. A run creates,
// handles, links and writes its records on one thread at a time.
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "export/ZKCompare/RequestOriginProtocol.h"
#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKInfoBezierPath.h"
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKPath.h"
#include "export/ZKInfoObjects/ZKInfoFrame/ZKInfoFrame.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTransform/ZKInfoTransform.h"
#include "export/ZKLayer/ZKLayerDataSource.h"
#include "host/Object.h"

namespace zk {

class ZKLayer : public ZKInfoObject, public RequestOriginProtocol, public std::enable_shared_from_this<ZKLayer> {
public:
    ZKLayer() = default;
    ~ZKLayer() override;
    ZKLayer(const ZKLayer &) = delete;
    ZKLayer &operator=(const ZKLayer &) = delete;

    // Makes a record of the kind and runs its creation.
    template <class Kind>
    static std::shared_ptr<Kind> create(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                                        const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document)
    {
        auto record = std::make_shared<Kind>();
        record->initWithLayer(layer, cloneLayer, parrentObject, document);
        return record;
    }

    // Creation. While the abort flag is set the record stays empty: no ID and no host objects.
    // Kinds extend it and call the base first.
    virtual void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                               const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document);

    // The process-wide abort flag of the export.
    static bool isAbort();
    static void setIsAbort(bool abort);

    // Whether the host layer is of a class whose children are not walked (text, shape group,
    // bitmap, slice, symbol instance; the exact class, not a derived one).
    static bool isLastItemTree(const host::ObjectPtr &layer);
    bool isLastItemTree() const { return isLastItemTree(m_layer); }

    // Builds the transform, style and frame records from the clone and a first image name. The
    // completion, when given, is not called by any kind.
    virtual void handling(const std::function<void()> &completion = {});
    // Takes the shared image name from the data source; no answer keeps the name from handling.
    virtual void link(ZKLayerDataSoure *dataSource);
    void _hardLinkImageID(const std::optional<QString> &imageID);

    // Adds a child at the front of the child list; nothing is ignored (the list is still made).
    void addSublayer(const std::shared_ptr<ZKLayer> &layer);
    // The child list; nothing before the first addSublayer().
    const std::optional<std::vector<std::shared_ptr<ZKLayer>>> &elements() const { return m_subElements; }
    const std::optional<std::vector<std::shared_ptr<ZKLayer>>> &subElements() const { return m_subElements; }
    void setSubElements(std::optional<std::vector<std::shared_ptr<ZKLayer>>> elements) { m_subElements = std::move(elements); }
    // Gives back the room the child list grew while the children were added.
    void squeezeSublayers()
    {
        if (m_subElements)
            m_subElements->shrink_to_fit();
    }

    // The origin of the frame record; the outline's hash is taken relative to it.
    host::Point requestOriginOfLayer() const override;

    // type, clipping flags, outline, transform, frame (width and height) and style; computed afresh
    // on every call.
    QString hashForComparison() const override;
    // The style's answer; a record without a style (not handled yet) is not simple.
    bool isSimpleObject() const override;
    // The element with "zkBezierPath".
    QJsonObject dictionary() const override;
    // The element with its children left out: "elements", when the record has a child list, is an
    // empty array, for writers that write the children one at a time themselves.
    QJsonObject dictionaryWithoutChildren() const;
    // The element without "zkBezierPath".
    std::optional<QJsonObject> dictionaryWithoutBezierPath() const override { return baseElement(); }

    // Outer shadows of this record and of every ancestor off / back on (records not yet handled
    // have no style and are skipped).
    void resetAllParentShadow();
    void restoreAllParentShadow();
    void resetAllParentTransform();
    void restoreAllParentTransform();

    const QString &ID() const { return m_ID; }
    const std::optional<QString> &sketchID() const { return m_sketchID; }
    const std::optional<QString> &name() const { return m_name; }
    const QString &type() const { return m_type; }
    const std::optional<QString> &imageId() const { return m_imageId; }
    void setImageId(const std::optional<QString> &imageId) { m_imageId = imageId; }
    host::ObjectPtr document() const { return m_document.lock(); }
    void setDocument(const host::ObjectPtr &document) { m_document = document; }
    host::ObjectPtr tmpDocument() const { return m_tmpDocument.lock(); }
    void setTmpDocument(const host::ObjectPtr &document) { m_tmpDocument = document; }
    bool isVisible() const { return m_isVisible; }
    bool isPreview() const { return m_isPreview; }
    void setIsPreview(bool isPreview) { m_isPreview = isPreview; }
    // The outline, kept once: in the outline record.
    const std::optional<ZKPath> &bezierPath() const;
    // The keyed archive of the outline (ZKKeyedArchive.h); empty without an outline.
    QByteArray dbezierPath() const;
    const std::shared_ptr<ZKInfoBezierPath> &zkBezierPath() const { return m_zkBezierPath; }
    bool isMasked() const { return m_isMasked; }
    bool isPartOfClippingMask() const { return m_isPartOfClippingMask; }
    bool hasClippingMask() const { return m_hasClippingMask; }
    const std::shared_ptr<ZKInfoTransform> &transform() const { return m_transform; }
    // Kinds may answer another frame (a page answers its content bounds).
    virtual std::shared_ptr<ZKInfoFrame> frame() const { return m_frame; }
    // The frame as handling found it, before any kind changed its frame record; nothing before
    // handling. Kept as its rectangle: every layer has one for the whole run.
    std::shared_ptr<ZKInfoFrame> frameOrigin() const;
    const std::shared_ptr<ZKInfoStyle> &style() const { return m_style; }
    const host::ObjectPtr &layer() const { return m_layer; }
    const host::ObjectPtr &cloneLayer() const { return m_cloneLayer; }
    std::shared_ptr<ZKLayer> parentObject() const { return m_parentObject.lock(); }
    qint64 resizingType() const { return m_resizingType; }
    bool hasFixedLeft() const { return m_hasFixedLeft; }
    bool hasFixedRight() const { return m_hasFixedRight; }
    bool hasFixedTop() const { return m_hasFixedTop; }
    bool hasFixedBottom() const { return m_hasFixedBottom; }
    bool hasFixedWidth() const { return m_hasFixedWidth; }
    bool hasFixedHeight() const { return m_hasFixedHeight; }

protected:
    // The element without "zkBezierPath"; kinds add to it.
    QJsonObject baseElement() const;
    // The element with "zkBezierPath".
    QJsonObject baseDictionary() const;
    // The base comparison hash (kinds that replace the hash may build on it).
    QString baseHashForComparison() const;
    // The frame record made by handling, whatever frame() answers.
    const std::shared_ptr<ZKInfoFrame> &handledFrame() const { return m_frame; }
    // The style record's object with the given keys added (an added key wins); null when there
    // is neither a style nor anything to add.
    QJsonValue styleDictionaryWith(const QJsonObject &additions) const;

private:
    // What the outline record measures its path from. The host hands out outlines in the layer's
    // own coordinates, so the outline is already independent of where the layer stands; the
    // record is given the frame's offset from the layer's own origin (zero unless the frame became
    // a rendered area, or is a page's content bounds), so that equal looks share one hash
    // wherever they stand.
    struct OutlineOrigin final : RequestOriginProtocol {
        const ZKLayer *owner = nullptr;
        host::Point requestOriginOfLayer() const override;
    };

    OutlineOrigin m_outlineOrigin;
    std::optional<std::vector<std::shared_ptr<ZKLayer>>> m_subElements;
    QString m_ID;
    std::optional<QString> m_sketchID;
    std::optional<QString> m_name;
    QString m_type;
    std::optional<QString> m_imageId;
    std::weak_ptr<host::Object> m_document;
    std::weak_ptr<host::Object> m_tmpDocument;
    std::shared_ptr<ZKInfoBezierPath> m_zkBezierPath;
    std::shared_ptr<ZKInfoTransform> m_transform;
    std::shared_ptr<ZKInfoFrame> m_frame;
    std::optional<host::Rect> m_frameOrigin;
    std::shared_ptr<ZKInfoStyle> m_style;
    host::ObjectPtr m_layer;
    host::ObjectPtr m_cloneLayer;
    std::weak_ptr<ZKLayer> m_parentObject;
    qint64 m_resizingType = 0;
    // The flags side by side: every layer keeps its record for the whole run.
    bool m_isVisible = false;
    bool m_isPreview = false;
    bool m_isMasked = false;
    bool m_isPartOfClippingMask = false;
    bool m_hasClippingMask = false;
    bool m_hasFixedLeft = false;
    bool m_hasFixedRight = false;
    bool m_hasFixedTop = false;
    bool m_hasFixedBottom = false;
    bool m_hasFixedWidth = false;
    bool m_hasFixedHeight = false;
};

} // namespace zk
