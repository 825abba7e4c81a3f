/*
 * Reads a string member; any non-string value under the key gives a null text.
 */
#include "jira/JA/JAObject/JAObject.h"

namespace tressok {

QString JAObject::textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace tressok
