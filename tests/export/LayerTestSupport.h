#pragma once
// Builders of host layer trees and a small export run for the layer, registry and symbol tests.
// The run builds the layer tree as the export does (source tree paired with a copy of it), then
// handles and links every record; it keeps its parse errors and asks a list of runs of its own,
// so tests do not share image names with each other.
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

#include "RecordTestSupport.h"
#include "export/ZKDocumentData/ZKDocumentDataSource.h"
#include "export/ZKLayer/ZKLayer.h"
#include "export/ZKLayer/ZKLayerCreator/ZKLayerCreator.h"
#include "export/ZKValidator/ZKValidator.h"
#include "host/Object.h"
#include "host/loader/Paths.h"

namespace zk::test {

inline host::ObjectPtr rectObject(host::Rect r)
{
    return host::makeObject(s("MSRect"), {{s("rect"), r}});
}

inline host::ObjectPtr solidStyle(double red = 1, double green = 0, double blue = 0)
{
    StyleParts parts;
    parts.fills = {styleFill(true, 0, host::makeColor(red, green, blue))};
    return hostStyle(parts);
}

// A layer answering everything the export reads of every layer; 'origin' is its parent's absolute
// origin.
inline host::ObjectPtr makeLayer(const char *className, const QString &name, host::Rect frame, host::Point origin = {})
{
    static int counter = 0;
    host::ObjectPtr layer = host::makeObject(s(className));
    layer->setValue(s("name"), name);
    layer->setValue(s("objectID"), QStringLiteral("OBJ-%1-%2").arg(name).arg(++counter));
    for (const char *flag : {"isMasked", "isPartOfClippingMask", "hasClippingMask", "shouldBreakMaskChain", "isFlippedHorizontal",
                             "isFlippedVertical", "hasFixedLeft", "hasFixedRight", "hasFixedTop", "hasFixedBottom", "hasFixedWidth",
                             "hasFixedHeight"})
        layer->setValue(s(flag), false);
    layer->setValue(s("isVisible"), true);
    layer->setValue(s("resizingType"), qint64(0));
    layer->setValue(s("rotation"), 0.0);
    layer->setValue(s("frame"), rectObject(frame));
    layer->setValue(s("absoluteRect"), rectObject({origin.x + frame.x, origin.y + frame.y, frame.width, frame.height}));
    layer->setValue(s("bezierPath"), host::loader::rectanglePath(frame.width, frame.height));
    layer->setValue(s("style"), solidStyle());
    return layer;
}

inline host::ObjectPtr makeGroup(const char *className, const QString &name, host::Rect frame,
                                 const std::vector<host::ObjectPtr> &children)
{
    host::ObjectPtr group = makeLayer(className, name, frame);
    host::setLayers(group, children);
    return group;
}

inline host::ObjectPtr makePage(const QString &name, const std::vector<host::ObjectPtr> &children)
{
    host::ObjectPtr page = makeGroup("MSPage", name, {0, 0, 0, 0}, children);
    page->setValue(s("contentBounds"), rectObject({-10, -20, 500, 400}));
    return page;
}

inline host::ObjectPtr makeShapeGroup(const QString &name, host::Rect frame, double red = 1)
{
    host::ObjectPtr shape = makeLayer("MSShapeGroup", name, frame);
    shape->setValue(s("style"), solidStyle(red));
    shape->setValue(s("windingRule"), qint64(1));
    shape->setValue(s("isLine"), false);
    shape->setValue(s("isVerticalLine"), false);
    shape->setValue(s("isHorizontalLine"), false);
    host::ObjectPtr path = makeLayer("MSRectangleShape", name + QStringLiteral(" path"), {0, 0, frame.width, frame.height});
    host::setLayers(shape, {path});
    return shape;
}

inline host::ObjectPtr makeText(const QString &name, const QString &text, host::Rect frame, const QString &sharedStyleID = QString())
{
    host::ObjectPtr layer = makeLayer("MSTextLayer", name, frame);
    layer->setValue(s("stringValue"), text);
    layer->setValue(s("textColor"), host::makeColor(0, 0, 0));
    layer->setValue(s("textBehaviour"), qint64(0));
    layer->setValue(s("fontSize"), 14.0);
    layer->setValue(s("fontPostscriptName"), s("Helvetica"));
    layer->setValue(s("textAlignment"), qint64(0));
    layer->setValue(s("lineHeight"), 0.0);
    layer->setValue(s("styleAttributes"), host::Dictionary{});
    host::AttributedString styled;
    styled.string = text;
    layer->setValue(s("attributedStringValue"), styled);
    host::ObjectPtr style = solidStyle();
    style->setValue(s("sharedObjectID"), sharedStyleID.isNull() ? host::Value() : host::Value(sharedStyleID));
    layer->setValue(s("style"), style);
    return layer;
}

inline host::ObjectPtr makeBitmap(const QString &name, host::Rect frame, const host::ObjectPtr &image)
{
    host::ObjectPtr layer = makeLayer("MSBitmapLayer", name, frame);
    layer->setValue(s("image"), image ? host::Value(image) : host::Value());
    return layer;
}

inline host::ObjectPtr makeMaster(const QString &name, const QString &symbolID, const std::vector<host::ObjectPtr> &children)
{
    host::ObjectPtr master = makeGroup("MSSymbolMaster", name, {0, 0, 100, 50}, children);
    master->setValue(s("symbolID"), symbolID);
    master->setValue(s("backgroundColor"), host::makeColor(0, 0, 1));
    master->setValue(s("hasBackgroundColor"), true);
    master->setValue(s("includeBackgroundColorInExport"), false);
    master->setValue(s("includeBackgroundColorInInstance"), true);
    return master;
}

inline host::ObjectPtr makeInstance(const QString &name, const QString &symbolID, const host::Value &overrides = host::Value())
{
    host::ObjectPtr instance = makeLayer("MSSymbolInstance", name, {0, 0, 100, 50});
    instance->setValue(s("symbolID"), symbolID);
    instance->setValue(s("overrides"), overrides.isNone() ? host::Value(host::Dictionary{}) : overrides);
    return instance;
}

// A small export run: its registries, its parse errors and a list of runs of its own.
struct TestRun : ZKDocumentDataSource, ZKParseErrorReceiver {
    explicit TestRun(ZKGlobalDocumentData &global)
        : ZKDocumentDataSource(std::make_shared<ZKDocumentData>(), global)
    {
        global.registerDocument(documentData());
    }
    std::vector<ZKErrorInfo> errors;
    void addErrorInfo(const ZKErrorInfo &info) override
    {
        if (std::find(errors.begin(), errors.end(), info) == errors.end())
            errors.push_back(info);
    }
    bool hasError(const char *name, const char *className) const
    {
        return std::find(errors.begin(), errors.end(), ZKErrorInfo{s(name), s(className)}) != errors.end();
    }
};

// Runs the hierarchy, handling and linking stages over pages on a fresh run of the given list.
class Export {
public:
    explicit Export(ZKGlobalDocumentData &global)
        : m_run(std::make_shared<TestRun>(global))
    {
        ZKValidator::sharedInstance().setCurrentParseDoc(m_run);
    }
    ~Export() { ZKValidator::sharedInstance().clearCurrentParseDoc(); }
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;

    // Builds the page's tree with a copy of the page as its clone; returns the page record.
    std::shared_ptr<ZKLayer> build(const host::ObjectPtr &page)
    {
        host::ObjectPtr clone = page->copy();
        m_clones.push_back(clone);
        return ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(page, clone, nullptr, m_scratch, m_run.get());
    }
    std::shared_ptr<ZKLayer> buildWithClone(const host::ObjectPtr &page, const host::ObjectPtr &clone)
    {
        m_clones.push_back(clone);
        return ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(page, clone, nullptr, m_scratch, m_run.get());
    }
    // Handles and links every registered record, in the registry's order.
    void handleAndLink()
    {
        for (const std::shared_ptr<ZKLayer> &layer : data().layers()) {
            layer->handling();
            layer->link(m_run.get());
        }
    }
    std::shared_ptr<ZKLayer> run(const host::ObjectPtr &page)
    {
        std::shared_ptr<ZKLayer> record = build(page);
        handleAndLink();
        return record;
    }

    TestRun &source() { return *m_run; }
    ZKDocumentData &data() { return *m_run->documentData(); }
    const std::vector<ZKErrorInfo> &errors() const { return m_run->errors; }

private:
    std::shared_ptr<TestRun> m_run;
    host::ObjectPtr m_scratch = host::makeObject(s("MSDocument"));
    std::vector<host::ObjectPtr> m_clones;
};

// The record of the given name among the run's records.
inline std::shared_ptr<ZKLayer> recordNamed(ZKDocumentData &data, const QString &name)
{
    for (const std::shared_ptr<ZKLayer> &layer : data.layers()) {
        if (layer->name() == name)
            return layer;
    }
    return nullptr;
}

inline std::string jsonString(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace zk::test
