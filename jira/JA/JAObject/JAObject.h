#pragma once
// Base of the Jira model objects: each is made in one step from a parsed JSON reply and never
// changes afterwards. A reply that is not a JSON object gives an object whose fields are all empty.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace tressok {

// JSON member names of the replies.
inline const QString kLoginInfo = QStringLiteral("loginInfo");
inline const QString kFailedLoginCount = QStringLiteral("failedLoginCount");
inline const QString kLoginCount = QStringLiteral("loginCount");
inline const QString kLastFailedLoginTime = QStringLiteral("lastFailedLoginTime");
inline const QString kPreviousLoginTime = QStringLiteral("previousLoginTime");
inline const QString kSession = QStringLiteral("session");
inline const QString kSessionName = QStringLiteral("name");
inline const QString kSessionValue = QStringLiteral("value");
inline const QString kAvatarUrls = QStringLiteral("avatarUrls");
inline const QString kAvatarUrl48 = QStringLiteral("48x48");
inline const QString kDispayName = QStringLiteral("displayName");
inline const QString kEmailAddress = QStringLiteral("emailAddress");
inline const QString kKey = QStringLiteral("key");
inline const QString kName = QStringLiteral("name");
inline const QString kTimeZone = QStringLiteral("timeZone");

class JAObject {
public:
    virtual ~JAObject() = default;

protected:
    JAObject() = default;
    JAObject(const JAObject &) = default;
    JAObject &operator=(const JAObject &) = default;

    // The object member of a JSON value, or an empty object.
    static QJsonObject objectOf(const QJsonValue &value) { return value.isObject() ? value.toObject() : QJsonObject(); }
    // The string member of an object, or a null text when it is absent, null or not a string.
    static QString textOf(const QJsonObject &object, const QString &key);
};

} // namespace tressok
