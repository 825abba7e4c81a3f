#pragma once
// An issue with its attachments, in the reply's order.
#include "jira/JA/JAAttachmentObject/JAAttachmentObject.h"

#include <QList>
#include <memory>

namespace tressok {

class JAIssueObject : public JAObject {
public:
    explicit JAIssueObject(const QJsonValue &json);

    const QList<std::shared_ptr<const JAAttachmentObject>> &attachments() const { return m_attachments; }

private:
    QList<std::shared_ptr<const JAAttachmentObject>> m_attachments;
};

} // namespace tressok
