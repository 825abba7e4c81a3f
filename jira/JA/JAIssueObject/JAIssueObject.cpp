/*
 * Turns an issue reply into its attachment list: each element of fields.attachment becomes one
 * shared, read-only attachment. Without such an array the list stays empty.
 */
#include "jira/JA/JAIssueObject/JAIssueObject.h"

#include <QJsonArray>

namespace tressok {

JAIssueObject::JAIssueObject(const QJsonValue &json)
{
    const QJsonObject fields = objectOf(objectOf(json).value(QStringLiteral("fields")));
    const QJsonArray list = fields.value(QStringLiteral("attachment")).toArray();
    for (const QJsonValue &element : list)
        m_attachments.append(std::make_shared<const JAAttachmentObject>(element));
}

} // namespace tressok
