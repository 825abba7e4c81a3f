/*
 * Holds the current user, as read from the Jira JSON: avatar address, display name, mail, key,
 * name and time zone.
 */
#pragma once
// The current user.
#include "jira/JA/JAObject/JAObject.h"

namespace tressok {

class JAUser : public JAObject {
public:
    // Each field is read once here; the getters only return it.
    explicit JAUser(const QJsonValue &json);

    // Absolute address of the 48 x 48 avatar image.
    const QString &avatarUrl() const { return m_avatarUrl; }
    const QString &displayName() const { return m_displayName; }
    const QString &email() const { return m_email; }
    const QString &key() const { return m_key; }
    const QString &name() const { return m_name; }
    const QString &timeZone() const { return m_timeZone; }

private:
    QString m_avatarUrl;
    QString m_displayName;
    QString m_email;
    QString m_key;
    QString m_name;
    QString m_timeZone;
};

} // namespace tressok
