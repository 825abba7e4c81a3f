#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"
#include "platform/Log.h"

namespace zk {

void ZKTextLayer::initWithLayer(const host::ObjectPtr &source, const host::ObjectPtr &clone,
                                const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    ZKLayer::initWithLayer(source, clone, parent, document);
    if (!layer())
        return;
    m_textStyle = ZKInfoTextStyle::initWithText(layer());
    const host::Value style = ZKValidator::getValueIfObj(layer(), QStringLiteral("style"));
    m_sharedObjectID = textOf(ZKValidator::getValueIfObj(style, QStringLiteral("sharedObjectID")));
    logHostProperties();
}

void ZKTextLayer::logHostProperties() const
{
    // A diagnostic of what the host's text layers hold: the host declares a text layer's
    // properties through the layers themselves, so the source layer's are listed, each with the
    // type of its value.
    const QString hostClass = QStringLiteral("MSTextLayer");
    if (!host::ClassRegistry::isKnown(hostClass))
        return;
    int index = 0;
    for (const QString &property : layer()->propertyNames()) {
        platform::consoleLog(QStringLiteral("Property no #%1: %2 %3")
                                 .arg(index++)
                                 .arg(property, layer()->valueForKey(property).typeName()));
    }
}

QString ZKTextLayer::hashForComparison() const
{
    return ZKHashText().text(baseHashForComparison()).record(m_textStyle).md5();
}

QJsonObject ZKTextLayer::dictionary() const
{
    QJsonObject element = baseElement();
    element.insert(QStringLiteral("style"), styleDictionaryWith(m_textStyle ? m_textStyle->dictionary() : QJsonObject()));
    return element;
}

} // namespace zk
