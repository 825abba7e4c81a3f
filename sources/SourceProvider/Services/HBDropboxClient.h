#pragma once
// A Dropbox HTTP API v2 client, one per process, on the main thread: the app key in use, the
// authorisation (kept in the keychain, refreshed when it runs out), the browser sign-in (OAuth 2
// code flow with PKCE and a state check; the browser comes back to a listener on 127.0.0.1), and
// the routes the Dropbox service calls. Every response and progress callback runs on the main
// thread, never inside the call that started the request; a cancelled task calls nothing back.
//
// Settings (the host's defaults): "dropboxAppKey", and the service addresses "dropboxAuthURL",
// "dropboxAPIURL", "dropboxContentURL" (https, or http for a loopback host only).
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QOAuthHttpServerReplyHandler;
class QUrlQuery;

// How a request failed before its route could answer, tested in this order.
struct HBDropboxRequestError {
    enum class Kind { InternalServer, BadInput, Authentication, RateLimit, Http, Client };
    Kind kind = Kind::Client;
    int status = 0;  // the HTTP status; 0 when there was no answer
    QString text;    // readable content of the error
};

// What a route answered: its result, its own error (HTTP 409), or a request error.
struct HBDropboxResponse {
    std::optional<QJsonObject> result;
    std::optional<QJsonObject> routeError;  // the "error" member of the route's answer
    QString routeErrorSummary;              // its "error_summary"
    std::optional<HBDropboxRequestError> requestError;
};

struct HBDropboxSigninResult {
    enum class Kind { Success, Cancel, Error };
    Kind kind = Kind::Error;
    QString errorDescription;
};

struct HBDropboxAuthorization {
    QString accessToken;
    QString refreshToken;
    QString accountId;
    QDateTime expiresAt;  // invalid: does not expire
    QByteArray toJson() const;
    static std::optional<HBDropboxAuthorization> fromJson(const QByteArray &json);
};

// One running request (an upload in chunks is one task over several HTTP requests).
class HBDropboxTask {
public:
    // Stops the request; none of its callbacks runs afterwards.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class HBDropboxClient;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

class HBDropboxClient : public QObject {
    Q_OBJECT
public:
    using ResponseCallback = std::function<void(const HBDropboxResponse &)>;
    using ProgressCallback = std::function<void(qint64 chunk, qint64 done, qint64 expected)>;
    using SigninCallback = std::function<void(const HBDropboxSigninResult &)>;
    using URLHandler = std::function<void(const QUrl &)>;
    using BrowserOpener = std::function<bool(const QUrl &)>;

    static HBDropboxClient &shared();

    // The app key in use; empty before set-up.
    QString appKey() const { return m_appKey; }
    // Set-up for a desktop application: keeps the key and restores the stored authorisation.
    void setupWithAppKey(const QString &appKey);
    // How many times the client was set up (once per process).
    int setupCount() const { return m_setupCount; }
    // Runs the handler once the stored authorisation has been read (at once when it has).
    void whenReady(std::function<void()> handler);
    bool isReady() const { return m_ready; }
    // Whether an authorised client is there.
    bool hasAuthorizedClient() const { return m_authorization.has_value(); }

    // Starts a browser sign-in: a listener on 127.0.0.1 for the redirect, then the authorisation
    // page is handed to openURL. A sign-in still pending is replaced. False with a reason when the
    // listener can't start.
    bool authorizeFromController(const URLHandler &openURL, QString *error);
    // Turns a redirect of the pending sign-in into a result (a code is exchanged for tokens first);
    // false, with nothing called, for a URL that is no redirect of the pending sign-in.
    bool handleRedirectURL(const QUrl &url, SigninCallback done);
    // Forgets the authorisation (revoked at Dropbox, removed from the keychain) and any pending
    // sign-in.
    void unlinkAndResetClients();

    // Where redirects that reach the listener go (the URL event). The owner's own registration is
    // the only one that removeURLEventHandler takes away.
    void setURLEventHandler(const void *owner, URLHandler handler);
    void removeURLEventHandler(const void *owner);
    // Opens a URL in the system browser (tests replace it). Returns the one set before.
    BrowserOpener setBrowserOpener(BrowserOpener opener);
    bool openInBrowser(const QUrl &url) const;

    // An RPC route of the API host ("users/get_current_account"); arg = none sends no body.
    std::shared_ptr<HBDropboxTask> rpc(const QString &route, const std::optional<QJsonObject> &arg,
                                       ResponseCallback done);
    // A download route of the content host into destinationPath. An older file there is replaced
    // only by a complete download.
    std::shared_ptr<HBDropboxTask> download(const QString &route, const QJsonObject &arg, const QString &destinationPath,
                                            ProgressCallback progress, ResponseCallback done);
    // Uploads the local file to the Dropbox path (mode add, no automatic renaming): in one request,
    // or in an upload session of chunks for a file larger than the chunk size.
    std::shared_ptr<HBDropboxTask> upload(const QString &dropboxPath, const QString &localPath,
                                          ProgressCallback progress, ResponseCallback done);
    qint64 uploadChunkSize() const { return m_chunkSize; }
    void setUploadChunkSize(qint64 bytes) { m_chunkSize = bytes; }

    // Forgets everything of the process (tests): key, authorisation, sign-in, handlers.
    void resetForTesting();

private:
    struct PendingSignin {
        QString state;
        QString verifier;
        QString redirectUri;
    };
    struct UploadState;

    HBDropboxClient();
    QNetworkAccessManager *network();
    QString keychainService() const;
    void saveAuthorization();
    // Calls back with a usable access token (refreshed first when it runs out) or a request error.
    void withAccessToken(std::function<void(const QString &, const std::optional<HBDropboxRequestError> &)> next);
    void refreshAccessToken();
    using TokenAnswer = std::function<void(int status, const QByteArray &body, const QString &networkError)>;
    // Posts a form to the token endpoint; the answer gets the status (0: no answer) and the body.
    void postTokenForm(const QUrl &url, const QUrlQuery &form, TokenAnswer answer);
    void exchangeCode(const QString &code, const PendingSignin &pending, SigninCallback done);
    std::optional<QUrl> endpoint(const char *settingKey, const char *fallback, const QString &path, QString *error) const;
    void startRpc(const std::shared_ptr<HBDropboxTask> &task, const QUrl &url, const QString &token,
                  const std::optional<QJsonObject> &arg, ResponseCallback done);
    void uploadStep(const std::shared_ptr<HBDropboxTask> &task, const std::shared_ptr<UploadState> &state);
    void finishReply(QNetworkReply *reply, const std::shared_ptr<HBDropboxTask> &task, bool resultInHeader,
                     const ResponseCallback &done);

    QPointer<QNetworkAccessManager> m_network;
    QString m_appKey;
    int m_setupCount = 0;
    bool m_ready = false;
    quint64 m_generation = 0;
    QList<std::function<void()>> m_readyWaiters;
    std::optional<HBDropboxAuthorization> m_authorization;
    bool m_refreshing = false;
    QList<std::function<void(const QString &, const std::optional<HBDropboxRequestError> &)>> m_tokenWaiters;
    std::optional<PendingSignin> m_pending;
    QPointer<QOAuthHttpServerReplyHandler> m_listener;
    const void *m_urlHandlerOwner = nullptr;
    URLHandler m_urlHandler;
    BrowserOpener m_browserOpener;
    qint64 m_chunkSize = 8 * 1024 * 1024;
};

// The JSON of a Dropbox-API-Arg header: non-ASCII characters escaped, as HTTP headers need.
QByteArray hbDropboxHeaderJson(const QJsonObject &object);
