/*
 * Parses a log-in or session reply into counts, times and the session cookie, and carries that
 * cookie between runs. saveSession puts the name in the standard settings and the value in the
 * secret store under server.toString(); restoreSession reads them back; resetSession removes both.
 * The store calls are asynchronous, and their failures are only logged.
 */
#include "jira/JA/JALoginObject/JALoginObject.h"

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/Settings.h"

namespace tressok {

using zk::platform::consoleLog;
using zk::platform::KeychainResult;

JALoginObject::JALoginObject(const QJsonValue &json)
{
    // Missing or non-object members read as empty objects, so the counts become 0 and the texts
    // null.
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

void JALoginObject::saveSession(const QUrl &server) const
{
    if (!hasSession() || !server.isValid())
        return;
    const auto settings = zk::platform::standardSettings();
    settings->setValue(kSessionNameDefaultsKey, m_sessionName);
    settings->remove(kSessionValueDefaultsKey);
    // The name is already saved while this write runs, and a failed write is only logged;
    // restoreSession then finds a name with no value and answers null.
    zk::platform::currentSecretStore()->write(
        kSessionKeychainService, server.toString(), m_sessionValue.toUtf8(), [](const KeychainResult &result) {
            if (!result.ok())
                consoleLog(QStringLiteral("Jira session: the keychain could not keep the session: %1").arg(result.error));
        });
}

void JALoginObject::restoreSession(const QUrl &server, RestoreCallBack done)
{
    const QString name = zk::platform::standardSettings()->stringValue(kSessionNameDefaultsKey);
    // With no saved name the store is not asked, and done runs before restoreSession returns.
    if (name.isEmpty() || !server.isValid()) {
        done(QString());
        return;
    }
    zk::platform::currentSecretStore()->read(
        kSessionKeychainService, server.toString(), [name, done](const KeychainResult &result) {
            // Example: name "S" and stored bytes "abc" give "S=abc".
            if (result.ok() && !result.data.isEmpty()) {
                done(name + QLatin1Char('=') + QString::fromUtf8(result.data));
                return;
            }
            // A missing entry is the ordinary no-session case and is not logged; done is called
            // exactly once on every path.
            if (!result.ok() && result.status != KeychainResult::Status::NotFound)
                consoleLog(QStringLiteral("Jira session: the keychain could not be read: %1").arg(result.error));
            done(QString());
        });
}

void JALoginObject::resetSession(const QUrl &server)
{
    const auto settings = zk::platform::standardSettings();
    settings->remove(kSessionNameDefaultsKey);
    settings->remove(kSessionValueDefaultsKey);
    // The settings are cleared even for an invalid address, so a later restore answers null at
    // once.
    if (!server.isValid())
        return;
    zk::platform::currentSecretStore()->remove(
        kSessionKeychainService, server.toString(), [](const KeychainResult &result) {
            if (!result.ok())
                consoleLog(QStringLiteral("Jira session: the keychain could not remove the session: %1").arg(result.error));
        });
}

} // namespace tressok
