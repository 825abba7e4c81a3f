/*
 * Builds the readable text of an error. An explicit message comes first, then the server's JSON
 * details, and last a generic sentence with the domain and code.
 */
#include "jira/JA/JAError/JAError.h"

#include <QJsonArray>
#include <QStringList>

namespace tressok {

JAError::JAError(QString domain, int code, QJsonObject details, QString message)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_details(std::move(details))
    , m_message(std::move(message))
{
}

QString JAError::description() const
{
    if (!m_message.isEmpty())
        return m_message;
    QStringList parts;
    // Non-string and empty entries are skipped. For details {"errorMessages":["No
    // issue"],"errors":{"summary":"required"}} the result is "No issue summary: required".
    for (const QJsonValue &line : m_details.value(QStringLiteral("errorMessages")).toArray()) {
        if (line.isString() && !line.toString().isEmpty())
            parts.append(line.toString());
    }
    const QJsonObject fieldErrors = m_details.value(QStringLiteral("errors")).toObject();
    for (auto it = fieldErrors.begin(); it != fieldErrors.end(); ++it) {
        if (it.value().isString())
            parts.append(it.key() + QStringLiteral(": ") + it.value().toString());
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

} // namespace tressok
