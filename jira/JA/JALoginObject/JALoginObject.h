#pragma once
// The reply of a log-in or a session check. The session cookie it names is kept by the client
// (its value in the keychain), not by the model.
#include "jira/JA/JAObject/JAObject.h"

#include <QtGlobal>

namespace tressok {

class JALoginObject : public JAObject {
public:
    explicit JALoginObject(const QJsonValue &json);

    qint64 failedLoginCount() const { return m_failedLoginCount; }
    qint64 loginCount() const { return m_loginCount; }
    const QString &lastFailedLoginTime() const { return m_lastFailedLoginTime; }
    const QString &previousLoginTime() const { return m_previousLoginTime; }
    // The session cookie's name and value; both present only in a log-in reply.
    const QString &sessionName() const { return m_sessionName; }
    const QString &sessionValue() const { return m_sessionValue; }
    bool hasSession() const { return !m_sessionName.isEmpty() && !m_sessionValue.isEmpty(); }

private:
    qint64 m_failedLoginCount = 0;
    qint64 m_loginCount = 0;
    QString m_lastFailedLoginTime;
    QString m_previousLoginTime;
    QString m_sessionName;
    QString m_sessionValue;
};

} // namespace tressok
