#include "jira/JA/JALoginObject/JALoginObject.h"

namespace tressok {

JALoginObject::JALoginObject(const QJsonValue &json)
{
    const QJsonObject root = objectOf(json);
    const QJsonObject info = objectOf(root.value(kLoginInfo));
    m_failedLoginCount = info.value(kFailedLoginCount).toInteger();
    m_loginCount = info.value(kLoginCount).toInteger();
    m_lastFailedLoginTime = textOf(info, kLastFailedLoginTime);
    m_previousLoginTime = textOf(info, kPreviousLoginTime);
    const QJsonObject session = objectOf(root.value(kSession));
    m_sessionName = textOf(session, kSessionName);
    m_sessionValue = textOf(session, kSessionValue);
}

} // namespace tressok
