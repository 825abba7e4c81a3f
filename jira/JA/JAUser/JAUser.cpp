/*
 * Fills the current user's fields from a JSON object; the avatar address comes from the nested
 * avatar map.
 */
#include "jira/JA/JAUser/JAUser.h"

namespace tressok {

JAUser::JAUser(const QJsonValue &json)
{
    const QJsonObject root = objectOf(json);
    m_avatarUrl = textOf(objectOf(root.value(kAvatarUrls)), kAvatarUrl48);
    m_displayName = textOf(root, kDispayName);
    m_email = textOf(root, kEmailAddress);
    m_key = textOf(root, kKey);
    m_name = textOf(root, kName);
    m_timeZone = textOf(root, kTimeZone);
}

} // namespace tressok
