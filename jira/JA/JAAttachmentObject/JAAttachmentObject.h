#pragma once
// One attachment of an issue.
#include "jira/JA/JAObject/JAObject.h"

#include <QDateTime>
#include <optional>

namespace tressok {

class JAAttachmentObject : public JAObject {
public:
    explicit JAAttachmentObject(const QJsonValue &json);

    // Absolute address of the attachment's bytes.
    const QString &downloadLink() const { return m_downloadLink; }
    const QString &name() const { return m_name; }
    quint64 size() const { return m_size; }
    // The "created" text as the server sent it.
    const QString &time() const { return m_time; }
    const QJsonValue &ID() const { return m_ID; }
    // The creation time, when "created" has Jira's form with milliseconds and a numeric offset.
    const std::optional<QDateTime> &date() const { return m_date; }

    // Reads Jira's time stamps, such as 2017-03-15T10:20:30.123+0300; the result is in UTC.
    static std::optional<QDateTime> parseDate(const QString &text);

private:
    QString m_downloadLink;
    QString m_name;
    quint64 m_size = 0;
    QString m_time;
    QJsonValue m_ID;
    std::optional<QDateTime> m_date;
};

} // namespace tressok
