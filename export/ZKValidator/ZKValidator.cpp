#include "export/ZKValidator/ZKValidator.h"

#include "host/Object.h"
#include "platform/Log.h"

namespace zk {

ZKValidator &ZKValidator::sharedInstance()
{
    static ZKValidator instance;
    return instance;
}

void ZKValidator::setCurrentParseDoc(std::shared_ptr<ZKParseErrorReceiver> doc)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(doc);
}

void ZKValidator::clearCurrentParseDoc()
{
    std::lock_guard lock(m_mutex);
    m_current.reset();
}

std::shared_ptr<ZKParseErrorReceiver> ZKValidator::currentParsingeDoc() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

bool ZKValidator::isObj(const host::Value &object, const QString &name)
{
    if (object.isNone())
        return false;
    if (host::respondsTo(object, name))
        return true;
    const QString className = object.typeName();
    platform::consoleLog(QStringLiteral("===== Parsing Error ===== Sketch class with name = '%1' doesn't have selector "
                                        "with name = %2  ===== Parsing Error =====")
                             .arg(className, name));
    if (const auto doc = sharedInstance().currentParsingeDoc())
        doc->addErrorInfo({name, className});
    return false;
}

host::Value ZKValidator::getValueIfObj(const host::Value &object, const QString &name)
{
    if (!isObj(object, name))
        return {};
    return host::valueForKey(object, name);
}

} // namespace zk
