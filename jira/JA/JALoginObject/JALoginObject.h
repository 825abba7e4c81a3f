#pragma once
// The reply of a log-in or a session check, and the one place where the session cookie it names is
// kept between runs: the cookie's name in the user defaults, its value, a secret, in the keychain
// under the server's address. Nothing of the value is ever written in clear text.
#include "jira/JA/JAObject/JAObject.h"

#include <QUrl>
#include <QtGlobal>
#include <functional>

namespace tressok {

// User-defaults key of the session cookie's name; its value lives in the keychain.
inline const QString kSessionNameDefaultsKey = QStringLiteral("kSessionName");
// The clear-text value entry of earlier versions; removed wherever the session is saved or forgotten.
inline const QString kSessionValueDefaultsKey = QStringLiteral("kSessionValue");
// Keychain service of the session values (the key is the server address).
inline const QString kSessionKeychainService = QStringLiteral("com.zakrel.tressok.jira-session");

class JALoginObject : public JAObject {
public:
    // The saved cookie as "name=value", or a null text when there is none.
    using RestoreCallBack = std::function<void(const QString &cookie)>;

    explicit JALoginObject(const QJsonValue &json);

    qint64 failedLoginCount() const { return m_failedLoginCount; }
    qint64 loginCount() const { return m_loginCount; }
    const QString &lastFailedLoginTime() const { return m_lastFailedLoginTime; }
    const QString &previousLoginTime() const { return m_previousLoginTime; }
    // The session cookie's name and value; both present only in a log-in reply.
    const QString &sessionName() const { return m_sessionName; }
    const QString &sessionValue() const { return m_sessionValue; }
    bool hasSession() const { return !m_sessionName.isEmpty() && !m_sessionValue.isEmpty(); }

    // Keeps this reply's session cookie as the saved one of the server. Without both a name and a
    // value it does nothing, and the cookie saved before stays.
    void saveSession(const QUrl &server) const;
    // The saved cookie of the server, "name=value", or a null text when the name or the value is
    // missing (or the keychain can't be read). Answered at once when no name is saved, else once the
    // keychain has answered, on the main thread.
    static void restoreSession(const QUrl &server, RestoreCallBack done);
    // Forgets the saved cookie of the server.
    static void resetSession(const QUrl &server);

private:
    qint64 m_failedLoginCount = 0;
    qint64 m_loginCount = 0;
    QString m_lastFailedLoginTime;
    QString m_previousLoginTime;
    QString m_sessionName;
    QString m_sessionValue;
};

} // namespace tressok
