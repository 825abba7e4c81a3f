/*
 * Builds the export record of a host symbol master. initWithLayer reads the symbol ID and the
 * three background-color flags from the host layer and gives the master a fresh style ID.
 * dictionary adds these to the base element, with the flags and color nested as
 * style.backgroundColor.
 */
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"

#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

void ZKSymbolMaster::initWithLayer(const host::ObjectPtr &source, const host::ObjectPtr &clone,
                                   const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    ZKLayer::initWithLayer(source, clone, parent, document);
    if (!layer())
        return;
    const auto read = [this](const char *key) { return ZKValidator::getValueIfObj(layer(), QString::fromLatin1(key)); };
    m_symbolID = textOf(read("symbolID"));
    // Held weakly, so the color is reached only if the host object still exists when dictionary
    // runs.
    m_realColor = read("backgroundColor").toObject();
    m_hasBackgroundColor = read("hasBackgroundColor").toBool();
    m_includeBackgroundColorInExport = read("includeBackgroundColorInExport").toBool();
    m_includeBackgroundColorInInstance = read("includeBackgroundColorInInstance").toBool();
    // A new UUID on each initialisation, so the style ID differs every time the master is
    // initialised.
    m_styleID = zkUUIDString();
}

QJsonObject ZKSymbolMaster::dictionary() const
{
    QJsonObject element = baseDictionary();
    element.insert(QStringLiteral("symbolID"), textOrNull(m_symbolID));
    // An empty style ID is written as null.
    const QJsonObject background{
        {QStringLiteral("isEnabled"), m_hasBackgroundColor},
        {QStringLiteral("isIncludeInExport"), m_includeBackgroundColorInExport},
        {QStringLiteral("color"), dictionaryOrNull(ZKInfoColor::initWithColor(host::Value(m_realColor.lock())))},
        {QStringLiteral("isIncludeInInstance"), m_includeBackgroundColorInInstance},
        {QStringLiteral("id"), m_styleID.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_styleID)}};
    element.insert(QStringLiteral("style"), styleDictionaryWith({{QStringLiteral("backgroundColor"), background}}));
    return element;
}

} // namespace zk
