#pragma once
// A Dropbox HTTP API v2 client, one per process, on the main thread: the app key in use, the
// authorisation (kept in the keychain, refreshed when it runs out or when Dropbox refuses the access
// token, forgotten when Dropbox says it was revoked), the browser sign-in (OAuth 2 code flow with
// PKCE and a state check; the browser comes back to a listener on the fixed loopback address
// registered for the app, or, when that address is taken, Dropbox shows a code that the user pastes),
// and the routes the Dropbox service calls. Every response and progress callback runs on the main
// thread, never inside the call that started the request; a cancelled task calls nothing back.
// Requests follow redirects only on their own origin (token requests none at all) and give up when
// the line stays silent.
//
// Settings (the host's defaults): "dropboxAppKey", "dropboxRedirectURI" (the redirect address
// registered for the app; http on 127.0.0.1 with a fixed port), and the service addresses
// "dropboxAuthURL", "dropboxAPIURL", "dropboxContentURL" (https, or http for a loopback host only).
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

#include "platform/NetworkPolicy.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrlQuery;

namespace zk::platform {
class LoopbackRedirect;
}

// The redirect address registered for the app at Dropbox, unless "dropboxRedirectURI" says another.
inline constexpr char16_t kHBDropboxDefaultRedirectURI[] = u"http://127.0.0.1:47816/dropbox-auth";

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
    enum class SigninStart { Started, AddressInUse, Failed };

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

    // Starts a browser sign-in: a listener on the registered redirect address, then the
    // authorisation page is handed to openURL. A sign-in still pending is replaced. AddressInUse
    // (with a reason) when another program holds the redirect address: the sign-in without a
    // redirect is the way left. abandoned runs when the sign-in ends without an answer (time limit).
    SigninStart authorizeFromController(const URLHandler &openURL, QString *error, SigninCallback abandoned = {});
    // Starts a sign-in without a redirect: Dropbox shows the user a code to paste into
    // finishWithPastedCode().
    bool authorizeWithoutRedirect(const URLHandler &openURL, QString *error);
    void finishWithPastedCode(const QString &code, SigninCallback done);
    // Gives up the pending sign-in (its listener closes); nothing is called back.
    void cancelSignin();
    bool hasPendingSignin() const { return m_pending.has_value(); }
    // Turns a redirect of the pending sign-in into a result (a code is exchanged for tokens first);
    // false, with nothing called, for a URL that is no redirect of the pending sign-in.
    bool handleRedirectURL(const QUrl &url, SigninCallback done);
    // The redirect address in use: the setting, or the default.
    static QUrl redirectAddress();
    // Forgets the authorisation (revoked at Dropbox, removed from the keychain) and any pending
    // sign-in.
    void unlinkAndResetClients();

    // Where redirects that reach the listener go (the URL event). The owner's own registration is
    // the only one that removeURLEventHandler takes away; with it goes a pending sign-in.
    void setURLEventHandler(const void *owner, URLHandler handler);
    void removeURLEventHandler(const void *owner);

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
    // How long a request may stay silent, and how long a sign-in may wait for the browser (tests).
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    void setSigninTimeLimit(int milliseconds) { m_signinTimeLimitMs = milliseconds; }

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
    // Forgets the authorisation here and in the keychain.
    void forgetAuthorization();
    using TokenNext = std::function<void(const QString &, const std::optional<HBDropboxRequestError> &)>;
    // Calls back with a usable access token (refreshed first when it runs out, or when renew says
    // Dropbox refused the current one) or a request error.
    void withAccessToken(TokenNext next, bool renew = false);
    void refreshAccessToken();
    // Sends a request with a usable token; a 401 is answered by one refresh and one more try.
    using Send = std::function<QNetworkReply *(const QString &token)>;
    void authorized(const std::shared_ptr<HBDropboxTask> &task, Send send, std::function<void(QNetworkReply *)> finished,
                    ResponseCallback done, bool renewed = false);
    QNetworkRequest apiRequest(const QUrl &url, const QString &token) const;
    void revoke(const HBDropboxAuthorization &authorization);
    void startPending(const QString &redirectUri, const URLHandler &openURL, const QUrl &authorize);
    using TokenAnswer = std::function<void(int status, const QByteArray &body, const QString &networkError)>;
    // Posts a form to the token endpoint; the answer gets the status (0: no answer) and the body.
    void postTokenForm(const QUrl &url, const QList<QPair<QString, QString>> &form, TokenAnswer answer);
    void exchangeCode(const QString &code, const PendingSignin &pending, SigninCallback done);
    std::optional<QUrl> endpoint(const char *settingKey, const char *fallback, const QString &path, QString *error) const;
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
    QPointer<zk::platform::LoopbackRedirect> m_listener;
    const void *m_urlHandlerOwner = nullptr;
    URLHandler m_urlHandler;
    qint64 m_chunkSize = 8 * 1024 * 1024;
    int m_transferTimeoutMs = zk::platform::kTransferTimeoutMs;
    int m_signinTimeLimitMs = 10 * 60 * 1000;
};

// The JSON of a Dropbox-API-Arg header: non-ASCII characters escaped, as HTTP headers need.
QByteArray hbDropboxHeaderJson(const QJsonObject &object);
