#pragma once
// Google's side of a Drive sign-in and the Drive v3 files API on 127.0.0.1 (port 0), for tests. It
// speaks the shapes Google documents: the OAuth 2.0 authorization endpoint for installed
// applications (loopback redirect, state echoed, PKCE S256 checked at the code exchange), the token
// endpoint (authorization_code and refresh_token grants, errors as {"error", "error_description"}),
// userinfo for the e-mail, and the files resource: list (q, fields, pageSize, pageToken), get with
// alt=media, create for metadata (folders) and uploads (multipart or resumable). Drive calls need a
// valid bearer token; errors come as {"error": {"code", "message", "errors"}}. Files live in memory,
// every request is recorded, and the server can be told to fail, stall or drop a request.
//
// answerInBrowser() plays the user's browser: it follows the authorization address through the
// consent (granted, or denied when told) to the loopback redirect and on to the success page.
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include "tests/support/LoopbackHttpServer.h"

namespace zk::test {

class GoogleServer : public LoopbackHttpServer {
    Q_OBJECT
public:
    static constexpr const char *kFolderType = "application/vnd.google-apps.folder";

    struct File {
        QString id;          // given by the server when empty
        QString name;
        QString mimeType = QStringLiteral("application/octet-stream");
        QStringList parents; // empty: the server's root folder "root"
        QByteArray content;
        bool trashed = false;
    };

    explicit GoogleServer(QObject *parent = nullptr);
    ~GoogleServer() override;

    QUrl authUrl() const;      // /o/oauth2/v2/auth
    QUrl tokenUrl() const;     // /token
    QUrl userInfoUrl() const;  // /oauth2/v3/userinfo
    QUrl apiUrl() const;       // /drive/v3/
    QUrl uploadUrl() const;    // /upload/drive/v3/
    QUrl successUrl() const;   // /signed-in

    // The registered installed application and the account that signs in.
    QString clientId = QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
    QString clientSecret = QStringLiteral("GOCSPX-testsecret0123456");
    QString email = QStringLiteral("designer@example.com");
    bool sendIdToken = true;       // whether token answers carry an id_token with the e-mail
    int accessTokenLifetime = 3600; // seconds, as "expires_in"
    // The largest page Drive gives (a larger pageSize is refused), and the most files in one page
    // here (tests keep it small to see paging).
    static constexpr int kMaxPageSize = 1000;
    int pageSize = 100;
    // Where resumable upload sessions are said to live (the Location of the session): this
    // server's own origin when empty.
    QString sessionOrigin;

    QString addFile(const File &file);
    QString addFolder(const QString &name, const QStringList &parents = {});
    QList<File> files() const { return m_files; }
    File file(const QString &id) const;
    bool hasFileNamed(const QString &name) const;

    // Access tokens given so far stop working (as when they expire); refresh tokens go on working.
    void expireAccessTokens() { m_accessTokens.clear(); }
    // Refresh tokens given so far are refused (the user revoked the access).
    void revokeRefreshTokens() { m_refreshTokens.clear(); }
    // A valid access token, as a signed-in client would hold it.
    QString issueAccessToken();
    QString issueRefreshToken();

    // The next consent is denied (error=access_denied) / answered with another state.
    void denyNextConsent() { m_denyNext = true; }
    void tamperNextState() { m_tamperNext = true; }
    // The query of the last authorization request.
    QUrlQuery lastAuthorization() const { return m_lastAuthorization; }
    // Plays the browser for the authorization address; true when it reached the end of the chain.
    bool answerInBrowser(const QUrl &url);
    // The address the browser ended on (the success page when all went well).
    QUrl browserLandedOn() const { return m_landedOn; }

    // The next requests whose path contains the text get this status (with a Drive error body);
    // stallNext(), dropNext() and setContentPacing() (media content) as inherited.
    void failNext(const QString &pathContains, int status, int times = 1);

protected:
    Response route(const Request &request) override;

private:
    struct Grant {
        QString clientId;
        QString redirectUri;
        QString challenge;
    };
    struct Upload {
        QJsonObject metadata;
        qint64 length = -1;
    };

    Response authorize(const Request &request);
    Response token(const Request &request);
    Response listFiles(const Request &request);
    Response createFile(const QJsonObject &metadata, const QByteArray &content);
    bool authorized(const Request &request) const;
    QJsonObject fileJson(const File &file, const QStringList &members) const;
    static Response json(int status, const QJsonObject &object);
    static Response driveError(int status, const QString &reason, const QString &message);
    static Response oauthError(int status, const QString &error, const QString &description);

    QList<File> m_files;
    QHash<QString, Grant> m_codes;
    QHash<QString, Upload> m_uploads;
    QStringList m_accessTokens;
    QStringList m_refreshTokens;
    QUrlQuery m_lastAuthorization;
    QUrl m_landedOn;
    QNetworkAccessManager m_browser;
    bool m_denyNext = false;
    bool m_tamperNext = false;
    int m_nextId = 1;
};

} // namespace zk::test
