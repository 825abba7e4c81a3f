#pragma once
// A Jira server on 127.0.0.1 (port 0) for tests. It speaks the REST protocol of the resources the
// Jira client uses, as Jira documents them: the cookie session (log in, check, log out; 401 without
// a session), the current user with avatar addresses, an issue with its attachments, attachment
// upload as multipart form data behind the anti-XSRF header, attachment content, and error bodies
// with "errorMessages" and "errors". Users, issues and attachments live in memory; every request is
// recorded; the server can be told to fail, stall or drop a connection. A second instance plays a
// foreign host (static files such as avatars or attachment content elsewhere).
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace zk::test {

class JiraServer : public QObject {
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
    struct Request {
        QByteArray method;
        QByteArray target;                    // as sent, percent-encoded, with the query
        QString path;                         // decoded path, without the server's prefix
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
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

    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port><prefix>/"
    QString baseUrl() const;

    void addUser(const User &user);
    void addIssue(const QString &key, const QList<Attachment> &attachments = {});
    QList<Attachment> attachments(const QString &key) const;
    // Serves the bytes at the path (query ignored) to anyone, session or not.
    void setStaticFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString &pathContains) const;
    void clearRequests() { m_requests.clear(); }
    QList<Part> lastParts() const { return m_lastParts; }
    int sessionCount() const { return static_cast<int>(m_sessions.size()); }
    // Forgets every session, as a server restart or a time-out does.
    void expireSessions() { m_sessions.clear(); }

    // The next requests whose path contains the text get this answer instead (times: how many).
    void failNext(const QString &pathContains, int status, const QByteArray &body = {},
                  const QByteArray &contentType = "application/json", int times = 1);
    // ... are read and never answered.
    void stallNext(const QString &pathContains, int times = 1);
    // ... are read and their connection closed without an answer.
    void dropNext(const QString &pathContains, int times = 1);
    // ... get their headers and half of their body, then the connection closes.
    void truncateNext(const QString &pathContains, int times = 1);
    void clearFaults();
    // Attachment content goes out in chunks of this size, one per delay (0: all at once).
    void setContentPacing(int chunkBytes, int delayMs);

    // Jira's time stamp of a moment, such as 2017-03-15T10:20:30.123+0000.
    static QString jiraTime(const QDateTime &moment);

private:
    enum class FaultKind { Status, Stall, Drop, Truncate };
    struct Fault {
        QString pathContains;
        FaultKind kind;
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        int times = 1;
    };
    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool paced = false;
    };
    struct Connection {
        QByteArray buffer;
        bool busy = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    Response route(const Request &request);
    void write(QTcpSocket *socket, const Response &response, bool truncate);
    QString sessionUser(const Request &request) const;
    QJsonValue attachmentJson(const Attachment &attachment) const;
    QJsonValue userJson(const User &user) const;
    Response error(int status, const QString &message) const;
    Response json(int status, const QJsonValue &value) const;
    Response upload(const Request &request, const QString &key);

    QTcpServer m_server;
    QString m_prefix;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<Request> m_requests;
    QList<Part> m_lastParts;
    QList<Fault> m_faults;
    QMap<QString, User> m_users;
    QMap<QString, QList<Attachment>> m_issues;
    QMap<QString, QString> m_sessions;  // session value -> user name
    QMap<QString, QPair<QByteArray, QByteArray>> m_static;  // path -> (bytes, type)
    int m_nextId = 10000;
    int m_chunkBytes = 0;
    int m_chunkDelayMs = 0;
};

} // namespace zk::test
