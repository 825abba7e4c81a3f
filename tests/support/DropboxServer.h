#pragma once
// A Dropbox server on 127.0.0.1 (port 0) for tests, speaking the shapes of the HTTP API v2 routes the
// Dropbox client uses: the OAuth 2 authorisation page (code flow with PKCE, answered by a redirect)
// and token endpoint (code exchange and refresh), token revocation, the current account, folder
// listing with paging, received shared files with paging, downloads and uploads through the content
// routes (Dropbox-API-Arg header, Dropbox-API-Result header), upload sessions, folder creation, and
// the error shapes (400 text, 401/409/429 JSON with "error_summary" and "error"). One instance
// serves the API and the content host. Files live in memory; every request is recorded.
//
// It is as strict as Dropbox: the redirect URI must be one registered for the app, character for
// character (a loopback port is not ignored), and "state" must come with it; without a redirect the
// authorisation page shows the code instead. Token forms must be form-encoded, and a bare '+' in
// them reads as a space; codes and refresh tokens hold '+' and '/'. Revoking a token ends its whole
// authorisation. RPC routes accept only JSON content types (no "Content-Type" at all without an
// argument). Like Dropbox, "path_display" of a nested entry may be cased differently from its
// folder's: only "path_lower" and the last component can be relied on.
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "tests/support/LoopbackHttpServer.h"

namespace zk::test {

class DropboxServer : public LoopbackHttpServer {
    Q_OBJECT
public:
    enum class AuthorizeAnswer { Approve, Deny, Fail };

    explicit DropboxServer(QObject *parent = nullptr);
    ~DropboxServer() override;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const { return origin(); }
    // Points the client's settings (app key, addresses, redirect address) at this server; the
    // redirect address is the first registered one.
    void configureSettings() const;
    // The redirect URIs registered for the app: a free loopback port of its own at first.
    QStringList registeredRedirectUris;

    QString appKey = QStringLiteral("testappkey00001");
    QString email = QStringLiteral("ada@example.com");
    bool emailVerified = true;
    AuthorizeAnswer authorizeAnswer = AuthorizeAnswer::Approve;
    int accessTokenLifetime = 14400;  // seconds, as "expires_in"
    int pageSize = 1000;              // entries per files/list_folder page
    int sharedPageSize = 100;         // entries per sharing/list_received_files page

    // A valid access token, as if the user had signed in.
    QString issueAccessToken();
    // Every access token handed out so far stops working ("expired_access_token").
    void expireAccessTokens();
    bool isTokenValid(const QString &token) const { return m_tokens.value(token); }

    void addFolder(const QString &path);
    void addFile(const QString &path, const QByteArray &content);
    // A deleted entry that a listing including deleted entries would show.
    void addDeleted(const QString &path);
    // A file shared with the user; its link URL is returned. pathDisplay: where the user added it
    // to their own folders, where the folder listing shows it too, under the same id.
    QString addSharedFile(const QString &name, const QByteArray &content, const QString &pathDisplay = {});
    bool exists(const QString &path) const;
    QByteArray content(const QString &path) const;
    bool isFolder(const QString &path) const;

    // The next requests whose path contains the text get this answer instead (times: how many);
    // stallNext() and the other faults as inherited.
    using LoopbackHttpServer::answerNext;
    using LoopbackHttpServer::failNext;
    // The next request whose path contains the text is sent on to this address (307).
    void redirectNext(const QString &pathContains, const QString &location);
    // The answers to the next requests whose path contains the text are held back this long, so
    // that later answers overtake them (times: how many).
    void delayNext(const QString &pathContains, int delayMs, int times = 1);
    // The access token handed out last (by a sign-in, a refresh or issueAccessToken()).
    QString lastIssuedAccessToken() const { return m_lastIssuedAccessToken; }
    // Refresh tokens issued so far that still work.
    bool isRefreshTokenValid(const QString &token) const { return m_refreshTokens.contains(token); }
    int refreshCount() const { return m_refreshCount; }
    // The code the authorisation page showed last (sign-in without a redirect).
    QString lastShownCode() const { return m_lastShownCode; }
    // Downloads go out in chunks of this size, one per delay (0: all at once).
    void setDownloadPacing(int chunkBytes, int delayMs) { setContentPacing(chunkBytes, delayMs); }

protected:
    Response route(const Request &request) override;

private:
    struct Entry {
        QString pathDisplay;
        bool folder = false;
        bool deleted = false;
        QByteArray content;
        QString id;
    };
    struct Shared {
        QString name;
        QString pathDisplay;
        QByteArray content;
        QString url;
        QString id;
    };
    struct Grant {
        QString challenge;
        QString redirectUri;
    };

    struct Delay {
        QString pathContains;
        int delayMs = 0;
        int times = 1;
    };

    Response routeNow(const Request &request);
    // The route's argument: the Dropbox-API-Arg header or the JSON body.
    static QJsonObject argOf(const Request &request);
    Response authorize(const Request &request);
    Response token(const Request &request);
    Response api(const Request &request, const QString &route);
    Response listFolder(int offset);
    Response listShared(int offset);
    Response download(const QByteArray &content, const QJsonObject &metadata);
    Response commitUpload(const QJsonObject &commit, const QByteArray &content);
    static Response json(int status, const QJsonObject &object);
    static Response routeError(const QString &summary, const QJsonObject &error);
    QJsonObject metadata(const Entry &entry) const;
    QJsonObject sharedMetadata(const Shared &shared) const;
    void ensureParents(const QString &path);

    QMap<QString, Entry> m_entries;  // by lower-case path
    QList<Shared> m_shared;
    QHash<QString, bool> m_tokens;         // access token -> still valid
    QHash<QString, QString> m_refreshTokens;
    QHash<QString, QString> m_familyOf;    // access token -> the refresh token it came from
    int m_refreshCount = 0;
    QString m_lastIssuedAccessToken;
    QList<Delay> m_delays;
    QString m_lastShownCode;
    QHash<QString, Grant> m_codes;
    QHash<QString, QByteArray> m_sessions;  // upload session id -> bytes so far
    int m_nextId = 1;
};

} // namespace zk::test
