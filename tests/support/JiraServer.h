#pragma once
// A Jira server on 127.0.0.1 (port 0) for tests. It speaks the REST protocol of the resources the
// Jira client uses, as Jira documents them: the cookie session (log in, check, log out; 401 without
// a session), the current user with avatar addresses, an issue with its attachments, attachment
// upload as multipart form data behind the anti-XSRF header, attachment content, and error bodies
// with "errorMessages" and "errors". Users, issues and attachments live in memory; every request is
// recorded; the server can be told to fail, stall or drop a connection. A second instance plays a
// foreign host (static files such as avatars or attachment content elsewhere).
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "tests/support/LoopbackHttpServer.h"

namespace zk::test {

class JiraServer : public LoopbackHttpServer {
    Q_OBJECT
public:
    struct User {
        QString name;
        QString password;
        QString displayName;
        QString email;
        QString key;
        QString timeZone = QStringLiteral("Europe/Berlin");
        QString avatarUrl;  // empty: an avatar served by this server
    };
    struct Attachment {
        QString id;          // given by the server when empty
        QString filename;
        QByteArray content;
        QString created;     // Jira's time stamp; now when empty
        QJsonValue size;     // the "size" member as sent; the content's length when null
        QString contentUrl;  // the "content" address; this server's when empty
        QString mimeType = QStringLiteral("application/octet-stream");
    };
    // A file part of a multipart request, as the server read it.
    struct Part {
        QString name;
        QString filename;
        QByteArray contentType;
        QByteArray data;
    };

    // pathPrefix: where the server's REST root lies, such as "/jira" (empty: at "/").
    explicit JiraServer(const QString &pathPrefix = {}, QObject *parent = nullptr);
    ~JiraServer() override;

    // "http://127.0.0.1:<port><prefix>/"
    QString baseUrl() const;

    void addUser(const User &user);
    void addIssue(const QString &key, const QList<Attachment> &attachments = {});
    QList<Attachment> attachments(const QString &key) const;
    // Serves the bytes at the path (query ignored) to anyone, session or not.
    void setStaticFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType);

    QList<Part> lastParts() const { return m_lastParts; }
    int sessionCount() const { return static_cast<int>(m_sessions.size()); }
    // Forgets every session, as a server restart or a time-out does.
    void expireSessions() { m_sessions.clear(); }

    // The next requests whose path (without the prefix) contains the text get this answer instead;
    // stallNext(), dropNext(), truncateNext() and setContentPacing() (attachment content) as inherited.
    using LoopbackHttpServer::failNext;
    // The next requests whose path contains the text are sent on to the address (302), as Jira Cloud
    // sends attachment content to its media host (times: how many).
    void redirectNext(const QString &pathContains, const QString &location, int times = 1);

    // Jira's time stamp of a moment, such as 2017-03-15T10:20:30.123+0000.
    static QString jiraTime(const QDateTime &moment);

    // The file name of a part as Jira reads it from the Content-Disposition value (what follows
    // "Content-Disposition:"), with Commons FileUpload's parameter parser: the value ends at a ";"
    // outside quote marks, one pair of enclosing quote marks goes, backslashes stay as they are,
    // RFC 2047 encoded words and RFC 2231 "filename*" values are decoded. Nothing when the part
    // names no file.
    static std::optional<QString> fileNameOf(const QByteArray &contentDisposition);
    // The "name" parameter of a form-data part, read the same way.
    static QString fieldNameOf(const QByteArray &contentDisposition);

protected:
    Response route(const Request &request) override;
    // The decoded path without the prefix; a path outside it is marked so that no route matches.
    QString requestPath(const QByteArray &target) const override;

private:
    QString sessionUser(const Request &request) const;
    QJsonValue attachmentJson(const Attachment &attachment) const;
    QJsonValue userJson(const User &user) const;
    Response error(int status, const QString &message) const;
    Response json(int status, const QJsonValue &value) const;
    Response upload(const Request &request, const QString &key);

    QString m_prefix;
    QList<Part> m_lastParts;
    QMap<QString, User> m_users;
    QMap<QString, QList<Attachment>> m_issues;
    QMap<QString, QString> m_sessions;  // session value -> user name
    QMap<QString, QPair<QByteArray, QByteArray>> m_static;  // path -> (bytes, type)
    int m_nextId = 10000;
};

} // namespace zk::test
