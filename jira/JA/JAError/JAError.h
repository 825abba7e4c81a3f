#pragma once
// The error object of the Jira client: a domain, a code, optional details (the server's JSON error
// object) and a readable description.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace tressok {

// Domains of the client's errors.
inline const QString kInvalidSessionDomain = QStringLiteral("invalid sessioin");  // refused request, code = HTTP status
inline const QString kFatalErrorDomain = QStringLiteral("Fatal error");           // an answer that isn't what was asked for
inline const QString kTransportErrorDomain = QStringLiteral("Network error");     // no answer (code = QNetworkReply error)
inline const QString kInputErrorDomain = QStringLiteral("Jira input");            // nothing was sent (see JAError::InputCode)
inline const QString kFileErrorDomain = QStringLiteral("File error");             // a local file could not be read or written

class JAError {
public:
    // Codes of kInputErrorDomain.
    enum InputCode {
        NoServer = 1,             // no server address, or one the client can't use
        PlainHttpNotConfirmed,    // plain http to a host that is not this machine, not confirmed by the user
        InvalidIssueKey,          // the issue key has other characters than letters, digits, "-" and "_"
        InvalidAddress,           // an address that is not http or https
    };

    JAError() = default;
    JAError(QString domain, int code, QJsonObject details = {}, QString message = {});

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QJsonObject &details() const { return m_details; }
    bool isCancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }

    // The message the error carries; else the server's "errorMessages" and "errors" from the
    // details; else the default text for the domain and the code.
    QString description() const;

private:
    QString m_domain;
    int m_code = 0;
    QJsonObject m_details;
    QString m_message;
    bool m_cancelled = false;
};

using JAErrorOpt = std::optional<JAError>;

} // namespace tressok
