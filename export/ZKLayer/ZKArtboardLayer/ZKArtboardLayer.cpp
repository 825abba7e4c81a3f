/*
 * Extends the base layer record with the artboard's background-colour settings and a style
 * identifier. initWithLayer runs the base initialisation first and reads the extras only when that
 * left a layer. The colour object is kept weakly and becomes a colour record only when
 * dictionary() is built, so it reflects whichever object is alive then. The two setters send
 * background flags back to the source layer.
 */
#include "export/ZKLayer/ZKArtboardLayer/ZKArtboardLayer.h"

#include "export/MD5/MD5.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

void ZKArtboardLayer::initWithLayer(const host::ObjectPtr &source, const host::ObjectPtr &clone,
                                    const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    ZKLayer::initWithLayer(source, clone, parent, document);
    if (!layer())
        return;
    m_realColor = ZKValidator::getValueIfObj(layer(), QStringLiteral("backgroundColor")).toObject();
    m_hasBackgroundColor = ZKValidator::getValueIfObj(layer(), QStringLiteral("hasBackgroundColor")).toBool();
    m_includeBackgroundColorInExport =
        ZKValidator::getValueIfObj(layer(), QStringLiteral("includeBackgroundColorInExport")).toBool();
    // The identifier is set only after the layer check, so a record whose initWithLayer returned
    // early keeps an empty id.
    m_styleID = zkUUIDString();
}

QString ZKArtboardLayer::hashForComparison() const
{
    return MD5(QString(QLatin1String("")));
}

QJsonObject ZKArtboardLayer::dictionary() const
{
    QJsonObject element = baseDictionary();
    const QJsonObject background{
        {QStringLiteral("isEnabled"), m_hasBackgroundColor},
        {QStringLiteral("isIncludeInExport"), m_includeBackgroundColorInExport},
        {QStringLiteral("color"), dictionaryOrNull(ZKInfoColor::initWithColor(host::Value(m_realColor.lock())))},
        {QStringLiteral("id"), m_styleID.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_styleID)}};
    // The background entry is merged into the base style. Its "id" is null only when the
    // identifier was never set.
    element.insert(QStringLiteral("style"), styleDictionaryWith({{QStringLiteral("backgroundColor"), background}}));
    return element;
}

void ZKArtboardLayer::setIncludeOnInExport()
{
    if (layer() && layer()->respondsTo(QStringLiteral("includeBackgroundColorInExport")))
        layer()->send(QStringLiteral("setIncludeBackgroundColorInExport:"), {true});
}

void ZKArtboardLayer::setIncludeOffInExport()
{
    if (layer() && layer()->respondsTo(QStringLiteral("hasBackgroundColor")))
        layer()->send(QStringLiteral("setHasBackgroundColor:"), {m_hasBackgroundColor});
}

} // namespace zk
