/*
 * Signs a user in to Dropbox with an authorization code and PKCE, keeps the resulting tokens in
 * the keychain, and runs RPC, download and chunked upload requests against the Dropbox API. The
 * sign-in comes back either through a loopback listener that forwards the browser's redirect to
 * handleRedirectURL, or as a code the user pastes into finishWithPastedCode; both end in
 * exchangeCode, which stores the tokens. setupWithAppKey must run first: it reads the stored
 * authorization, and whenReady holds callers back until that read answers. Each request follows
 * the same path: authorized asks withAccessToken for a token, refreshing it when needed, then
 * calls the request's send function and hands the finished reply to its finished function,
 * retrying once after a 401. The generation counter moves on at every setup, sign-out and test
 * reset, so keychain reads and token answers that arrive afterwards store nothing.
 */
#include "sources/SourceProvider/Services/HBDropboxClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>

#include "platform/Browser.h"
#include "platform/Keychain.h"
#include "platform/LoopbackRedirect.h"
#include "platform/Log.h"
#include "platform/NetworkPolicy.h"
#include "platform/Settings.h"
#include "sources/SourceProvider/Services/HBService.h"

using zk::platform::consoleLog;

namespace {
// Names of the settings that override the three base addresses; endpoint() falls back to the
// matching default below when the setting is empty.
constexpr const char *kAuthURLKey = "dropboxAuthURL";
constexpr const char *kAPIURLKey = "dropboxAPIURL";
constexpr const char *kContentURLKey = "dropboxContentURL";
constexpr const char *kDefaultAuthURL = "https://www.dropbox.com/oauth2/authorize";
constexpr const char *kDefaultAPIURL = "https://api.dropboxapi.com";
constexpr const char *kDefaultContentURL = "https://content.dropboxapi.com";
// A token is refreshed this long before Dropbox says it runs out.
constexpr qint64 kRefreshMarginSeconds = 60;

// Fills bytes/4 32-bit words from the system generator and base64url-encodes them without padding:
// the 24 bytes of a state give 32 characters and the 48 bytes of a verifier give 64.
QString randomUrlSafeText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Kind::Client with status 0 marks a failure that arose on this side or before any HTTP status, as
// distinct from a server's answer.
HBDropboxRequestError clientError(const QString &text)
{
    return HBDropboxRequestError{HBDropboxRequestError::Kind::Client, 0, text};
}

// A response with only a request error set: no result and no route error.
HBDropboxResponse failed(const HBDropboxRequestError &error)
{
    HBDropboxResponse response;
    response.requestError = error;
    return response;
}

// Reads Dropbox's answer to a request: a result, a route error (409) or a request error.
HBDropboxResponse responseFrom(QNetworkReply *reply, const QByteArray &body, bool resultInHeader)
{
    HBDropboxResponse response;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came at all (no connection, a time-out or an abort), so the
    // reply's own error text is the only description.
    if (status == 0) {
        response.requestError = clientError(reply->errorString());
        return response;
    }
    // A body that is not a JSON object gives an empty object and an empty summary, which the 401
    // and 429 cases then carry.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    const QString summary = object.value(QLatin1String("error_summary")).toString();
    using Kind = HBDropboxRequestError::Kind;
    if (status == 200) {
        // Download routes put their JSON result in the Dropbox-API-Result header because the body
        // is the file itself; every other route answers in the body.
        const QByteArray json = resultInHeader ? reply->rawHeader("Dropbox-API-Result") : body;
        const QJsonDocument result = QJsonDocument::fromJson(json);
        // A route with no result answers with the literal null in its body; that is taken as an
        // empty result so the caller sees success rather than an unreadable answer.
        if (result.isObject())
            response.result = result.object();
        else if (!resultInHeader && body.trimmed() == "null")
            response.result = QJsonObject();
        else
            response.requestError = clientError(QStringLiteral("The server's answer could not be read."));
    } else if (status == 409) {
        // A 409 is a route error: the result stays empty and the caller inspects the route's error
        // object and summary.
        response.routeError = object.value(QLatin1String("error")).toObject();
        response.routeErrorSummary = summary;
    } else if (status >= 500) {
        // Server errors and 400s keep the raw body as text because these answers need not be JSON.
        response.requestError = HBDropboxRequestError{Kind::InternalServer, status, QString::fromUtf8(body)};
    } else if (status == 400) {
        response.requestError = HBDropboxRequestError{Kind::BadInput, status, QString::fromUtf8(body)};
    } else if (status == 401) {
        response.requestError = HBDropboxRequestError{Kind::Authentication, status, summary};
    } else if (status == 429) {
        response.requestError = HBDropboxRequestError{Kind::RateLimit, status, summary};
    } else {
        // Any other status, for example 403, gives "HTTP status 403" followed by the body.
        response.requestError =
            HBDropboxRequestError{Kind::Http, status, QStringLiteral("HTTP status %1 %2").arg(status).arg(QString::fromUtf8(body))};
    }
    return response;
}

// Prefers error_description, then error, then the fallback: a body of {"error":"invalid_grant"}
// gives "invalid_grant", and a non-JSON body gives the fallback.
QString oauthErrorText(const QByteArray &body, const QString &fallback)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QString description = object.value(QLatin1String("error_description")).toString();
    if (!description.isEmpty())
        return description;
    const QString error = object.value(QLatin1String("error")).toString();
    return error.isEmpty() ? fallback : error;
}
} // namespace

QByteArray hbDropboxHeaderJson(const QJsonObject &object)
{
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QByteArray out;
    // The JSON's length is the least the output needs; each escape adds five bytes more.
    out.reserve(json.size());
    for (const QChar c : json) {
        if (c.unicode() < 0x80 && c.unicode() != 0x7f)
            out.append(static_cast<char>(c.unicode()));
        else
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

// The expiry is written only when known, as seconds since the epoch, which fromJson reads back
// into the same field.
QByteArray HBDropboxAuthorization::toJson() const
{
    QJsonObject object{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("account_id"), accountId}};
    if (expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), expiresAt.toSecsSinceEpoch());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Missing keys leave empty strings and a missing expires_at leaves the expiry unknown; unreadable
// JSON becomes an empty object, and a record with neither token counts as no authorization.
std::optional<HBDropboxAuthorization> HBDropboxAuthorization::fromJson(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    HBDropboxAuthorization authorization;
    authorization.accessToken = object.value(QLatin1String("access_token")).toString();
    authorization.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    authorization.accountId = object.value(QLatin1String("account_id")).toString();
    if (object.contains(QLatin1String("expires_at")))
        authorization.expiresAt = QDateTime::fromSecsSinceEpoch(object.value(QLatin1String("expires_at")).toInteger());
    if (authorization.accessToken.isEmpty() && authorization.refreshToken.isEmpty())
        return std::nullopt;
    return authorization;
}

// The flag is set before the abort so that the finished handlers, which run as the aborted reply
// finishes, see the task cancelled and call nothing back. m_reply is the reply of the latest
// attempt, set by authorized.
void HBDropboxTask::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

HBDropboxClient::HBDropboxClient() = default;

// Created on first use and parented to the application object, so it is deleted with it; every
// later call returns the same client.
HBDropboxClient &HBDropboxClient::shared()
{
    static HBDropboxClient *client = [] {
        auto *made = new HBDropboxClient;
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *client;
}

// Created on first use; every request of the client goes through this one manager.
QNetworkAccessManager *HBDropboxClient::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // The bearer token travels with every request: a redirect may only stay on the same host.
        zk::platform::applyNetworkPolicy(*m_network);
    }
    return m_network;
}

QString HBDropboxClient::keychainService() const
{
    return QStringLiteral("com.zakrel.hobrin.dropbox");
}

// The app key is also the keychain account name. m_ready stays false until the keychain answers,
// and the generation captured here makes a read started by an earlier setup do nothing when it
// answers late.
void HBDropboxClient::setupWithAppKey(const QString &appKey)
{
    m_appKey = appKey;
    ++m_setupCount;
    m_ready = false;
    const quint64 generation = ++m_generation;
    QPointer<HBDropboxClient> self(this);
    // The QPointer guards against the client being gone when the keychain answers.
    zk::platform::currentSecretStore()->read(keychainService(), appKey, [self, generation](const zk::platform::KeychainResult &result) {
        if (!self || self->m_generation != generation)
            return;
        if (result.ok())
            self->m_authorization = HBDropboxAuthorization::fromJson(result.data);
        else if (result.status != zk::platform::KeychainResult::Status::NotFound)
            consoleLog(QStringLiteral("Dropbox authorization could not be read from the keychain: %1").arg(result.error));
        // Waiters are released whether an authorization was found, none was stored, or the read
        // failed; a missing entry is not logged.
        self->m_ready = true;
        // The list is taken out before the calls so that a waiter that registers again runs at
        // once, as m_ready is already true, instead of changing the list under iteration.
        const auto waiters = std::exchange(self->m_readyWaiters, {});
        for (const auto &waiter : waiters)
            waiter();
    });
}

// Empty handlers are dropped; once ready, the handler runs inside this call rather than later.
void HBDropboxClient::whenReady(std::function<void()> handler)
{
    if (!handler)
        return;
    if (m_ready)
        handler();
    else
        m_readyWaiters.append(std::move(handler));
}

// Saving is asynchronous and a failure is only logged: the authorization in memory stays in use
// either way.
void HBDropboxClient::saveAuthorization()
{
    if (!m_authorization)
        return;
    zk::platform::currentSecretStore()->write(keychainService(), m_appKey, m_authorization->toJson(),
                                              [](const zk::platform::KeychainResult &result) {
                                                  if (!result.ok())
                                                      consoleLog(QStringLiteral("Dropbox authorization could not be saved in the keychain: %1")
                                                                     .arg(result.error));
                                              });
}

// The base address comes from the setting or the fallback and must pass isAllowedAddress. Trailing
// slashes of its path are trimmed before path is appended, so a base path "/proxy/" with
// "/2/users" gives "/proxy/2/users" instead of "/proxy//2/users".
std::optional<QUrl> HBDropboxClient::endpoint(const char *settingKey, const char *fallback, const QString &path,
                                              QString *error) const
{
    const QString configured = zk::platform::standardSettings()->stringValue(QLatin1String(settingKey));
    QUrl url(configured.isEmpty() ? QLatin1String(fallback) : configured);
    if (!zk::platform::isAllowedAddress(url)) {
        if (error)
            *error = QStringLiteral("The Dropbox address %1 is not a secure address.").arg(url.toString());
        return std::nullopt;
    }
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

// One handler at a time: setting again replaces the earlier owner and handler. The owner pointer
// is only compared, never followed.
void HBDropboxClient::setURLEventHandler(const void *owner, URLHandler handler)
{
    m_urlHandlerOwner = owner;
    m_urlHandler = std::move(handler);
}

// Only the current owner can remove the handler; a call from an owner that was already replaced
// changes nothing.
void HBDropboxClient::removeURLEventHandler(const void *owner)
{
    if (m_urlHandlerOwner != owner)
        return;
    m_urlHandlerOwner = nullptr;
    m_urlHandler = nullptr;
    // Nobody is left to take the browser's answer: the listener must not outlive its service.
    cancelSignin();
}

// The setting overrides the built-in redirect address; the result is checked by
// authorizeFromController, not here.
QUrl HBDropboxClient::redirectAddress()
{
    const QString configured = zk::platform::standardSettings()->stringValue(QStringLiteral("dropboxRedirectURI"));
    return QUrl(configured.isEmpty() ? QString::fromUtf16(kHBDropboxDefaultRedirectURI) : configured);
}

// Dropping the pending sign-in makes any later redirect or pasted code be refused. The listener is
// deleted later because this also runs from inside the listener's own timedOut signal.
void HBDropboxClient::cancelSignin()
{
    m_pending.reset();
    if (m_listener) {
        m_listener->stop();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
}

// The state ties the browser's redirect to this sign-in; the verifier stays here, and only its
// SHA-256, base64url-encoded, goes out as the challenge, so the code is worth nothing without the
// verifier that exchangeCode later sends.
void HBDropboxClient::startPending(const QString &redirectUri, const URLHandler &openURL, const QUrl &authorize)
{
    PendingSignin pending;
    pending.state = randomUrlSafeText(24);
    pending.verifier = randomUrlSafeText(48);
    pending.redirectUri = redirectUri;
    const QByteArray challenge = QCryptographicHash::hash(pending.verifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_pending = pending;
    // The listener answers only a redirect that carries this state.
    if (m_listener)
        m_listener->setExpectedState(pending.state);

    QUrl url = authorize;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), m_appKey);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Offline access asks for a refresh token besides the short-lived access token.
    query.addQueryItem(QStringLiteral("token_access_type"), QStringLiteral("offline"));
    // The pasted-code sign-in has neither a redirect address nor a state; the user copies the code
    // from the browser instead.
    if (!redirectUri.isEmpty()) {
        query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
        query.addQueryItem(QStringLiteral("state"), pending.state);
    }
    url.setQuery(query);
    if (openURL)
        openURL(url);
}

// Steps in order: drop any earlier sign-in, check the authorization address, check that the
// redirect address is a fixed loopback address, then start listening on it. A listener that cannot
// start is deleted at once, and a busy address is reported as AddressInUse, apart from the other
// failures.
HBDropboxClient::SigninStart HBDropboxClient::authorizeFromController(const URLHandler &openURL, QString *error,
                                                                      SigninCallback abandoned)
{
    cancelSignin();
    QString addressError;
    const std::optional<QUrl> authorize = endpoint(kAuthURLKey, kDefaultAuthURL, QString(), &addressError);
    if (!authorize) {
        if (error)
            *error = addressError;
        return SigninStart::Failed;
    }
    const QUrl redirect = redirectAddress();
    if (!zk::platform::LoopbackRedirect::isUsableFixedAddress(redirect)) {
        if (error)
            *error = QStringLiteral("The Dropbox redirect address %1 must be an http address on 127.0.0.1 with a port.")
                         .arg(redirect.toString());
        return SigninStart::Failed;
    }
    auto *listener = new zk::platform::LoopbackRedirect(QUrl(), this);
    listener->setFixedAddress(redirect);
    listener->setTimeLimit(m_signinTimeLimitMs);
    QString listenError;
    if (!listener->start(&listenError)) {
        delete listener;
        if (error)
            *error = QStringLiteral("Dropbox sends the sign-in back to %1, but another program is using that address (%2).")
                         .arg(redirect.toString(), listenError);
        return SigninStart::AddressInUse;
    }
    m_listener = listener;
    // Rebuilds the full redirect address from the query the listener received and passes it to the
    // URL event handler; nothing happens when none is set.
    connect(listener, &zk::platform::LoopbackRedirect::redirectReceived, this, [this, redirect](const QUrlQuery &query) {
        QUrl url = redirect;
        url.setQuery(query);
        if (m_urlHandler)
            m_urlHandler(url);
    });
    // A time-out from a listener that was already replaced does nothing; only the current one
    // cancels the sign-in and tells abandoned.
    connect(listener, &zk::platform::LoopbackRedirect::timedOut, this, [this, listener, abandoned] {
        if (listener != m_listener)
            return;
        cancelSignin();
        if (abandoned)
            abandoned({HBDropboxSigninResult::Kind::Error,
                       QStringLiteral("The sign-in was given up: no answer came back from the browser in time.")});
    });
    // The fully encoded text is stored in the pending sign-in: handleRedirectURL compares incoming
    // redirects with it, and exchangeCode sends it again, so it must stay exactly as sent here.
    startPending(redirect.toString(QUrl::FullyEncoded), openURL, *authorize);
    return SigninStart::Started;
}

// The empty redirect address marks the pending sign-in as a pasted-code one: handleRedirectURL
// refuses it and finishWithPastedCode accepts it.
bool HBDropboxClient::authorizeWithoutRedirect(const URLHandler &openURL, QString *error)
{
    cancelSignin();
    QString addressError;
    const std::optional<QUrl> authorize = endpoint(kAuthURLKey, kDefaultAuthURL, QString(), &addressError);
    if (!authorize) {
        if (error)
            *error = addressError;
        return false;
    }
    startPending(QString(), openURL, *authorize);
    return true;
}

// A refusal is delivered through the event loop so done never runs inside this call; it happens
// without a pending sign-in, for a redirect sign-in, or for a blank code.
void HBDropboxClient::finishWithPastedCode(const QString &code, SigninCallback done)
{
    if (!m_pending || !m_pending->redirectUri.isEmpty() || code.trimmed().isEmpty()) {
        QTimer::singleShot(0, this, [done] {
            if (done)
                done({HBDropboxSigninResult::Kind::Error, QStringLiteral("There is no sign-in waiting for a code.")});
        });
        return;
    }
    // Taking the pending sign-in out means a code can be used once; a second paste is refused.
    const PendingSignin pending = *std::exchange(m_pending, std::nullopt);
    exchangeCode(code.trimmed(), pending, std::move(done));
}

// Returns false for an address that belongs to no pending redirect sign-in, matched on scheme,
// host, port, path and state, and leaves the sign-in waiting; true means the address was taken and
// done will be called.
bool HBDropboxClient::handleRedirectURL(const QUrl &url, SigninCallback done)
{
    if (!m_pending || m_pending->redirectUri.isEmpty())
        return false;
    const QUrl expected(m_pending->redirectUri);
    const QUrlQuery query(url);
    if (url.scheme() != expected.scheme() || url.host() != expected.host() || url.port() != expected.port() ||
        url.path() != expected.path() || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_pending->state)
        return false;

    // The redirect is this sign-in's: it can be used once. The listener has already answered the
    // browser and stopped; its page goes out even though the listener goes now.
    const PendingSignin pending = *m_pending;
    cancelSignin();

    // Results are posted to the application object so done runs later, not inside this call.
    const auto report = [done](HBDropboxSigninResult result) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done, result] {
            if (done)
                done(result);
        });
    };
    const QString oauthError = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (!oauthError.isEmpty()) {
        // The user declining in the browser is a cancel with no text; any other OAuth error
        // reports its description, or its code when there is none.
        if (oauthError == QLatin1String("access_denied"))
            report({HBDropboxSigninResult::Kind::Cancel, {}});
        else {
            const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
            report({HBDropboxSigninResult::Kind::Error, description.isEmpty() ? oauthError : description});
        }
        return true;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        report({HBDropboxSigninResult::Kind::Error, QStringLiteral("Dropbox sent no authorization code.")});
        return true;
    }
    // The pending sign-in was copied before cancelSignin dropped it, so the exchange still has its
    // verifier and redirect address.
    exchangeCode(code, pending, std::move(done));
    return true;
}

// Sends the code with the verifier; redirect_uri is added only when the authorization request
// carried one, since both must match.
void HBDropboxClient::exchangeCode(const QString &code, const PendingSignin &pending, SigninCallback done)
{
    QString addressError;
    const std::optional<QUrl> url = endpoint(kAPIURLKey, kDefaultAPIURL, QStringLiteral("/oauth2/token"), &addressError);
    if (!url) {
        // An address failure is reported through the event loop, like the network answer would be.
        QTimer::singleShot(0, this, [done, addressError] { done({HBDropboxSigninResult::Kind::Error, addressError}); });
        return;
    }
    QList<QPair<QString, QString>> form{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                        {QStringLiteral("code"), code},
                                        {QStringLiteral("client_id"), m_appKey},
                                        {QStringLiteral("code_verifier"), pending.verifier}};
    if (!pending.redirectUri.isEmpty())
        form.append({QStringLiteral("redirect_uri"), pending.redirectUri});
    // A setup, sign-out or test reset while the exchange runs moves the generation on; the new
    // tokens are then neither stored nor saved, and done is called either way.
    const quint64 generation = m_generation;
    postTokenForm(*url, form, [this, done, generation](int status, const QByteArray &body, const QString &networkError) {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QString accessToken = object.value(QLatin1String("access_token")).toString();
        if (status != 200 || accessToken.isEmpty()) {
            // Status 0 means no HTTP answer, so the network error text is the fallback; otherwise
            // the server's OAuth error text is preferred.
            const QString fallback = status == 0 ? networkError : QStringLiteral("The sign-in was refused.");
            if (done)
                done({HBDropboxSigninResult::Kind::Error, oauthErrorText(body, fallback)});
            return;
        }
        if (generation == m_generation) {
            HBDropboxAuthorization authorization;
            authorization.accessToken = accessToken;
            authorization.refreshToken = object.value(QLatin1String("refresh_token")).toString();
            authorization.accountId = object.value(QLatin1String("account_id")).toString();
            // expires_in is relative, so it becomes an absolute UTC time: 14400 means four hours
            // from now.
            if (object.contains(QLatin1String("expires_in")))
                authorization.expiresAt =
                    QDateTime::currentDateTimeUtc().addSecs(object.value(QLatin1String("expires_in")).toInteger());
            m_authorization = authorization;
            saveAuthorization();
        }
        if (done)
            done({HBDropboxSigninResult::Kind::Success, {}});
    });
}

// The answer gets the HTTP status, 0 when no answer came, with the body and the reply's error
// text.
void HBDropboxClient::postTokenForm(const QUrl &url, const QList<QPair<QString, QString>> &form, TokenAnswer answer)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A token request carries the refresh token or the code: it goes to the token endpoint only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The client's transfer time-out applies to token requests as to API requests.
    request.setTransferTimeout(m_transferTimeoutMs);
    // Every value is percent-encoded, '+' included: a form decodes a bare '+' as a space.
    QByteArray body;
    for (const auto &item : form) {
        if (!body.isEmpty())
            body += '&';
        // Each name and value is percent-encoded on its own: a value "a+b c" is sent as
        // "a%2Bb%20c".
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QNetworkReply *reply = network()->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [reply, answer] {
        // deleteLater waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        answer(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->errorString());
    });
}

// Revoking is started and left to run: no result is reported and every failure is silent. An
// address failure stops it before anything is sent.
void HBDropboxClient::revoke(const HBDropboxAuthorization &authorization)
{
    QString addressError;
    const auto url = endpoint(kAPIURLKey, kDefaultAPIURL, QStringLiteral("/2/auth/token/revoke"), &addressError);
    if (!url)
        return;
    QPointer<HBDropboxClient> self(this);
    const auto send = [self, url](const QString &token) {
        if (!self || token.isEmpty())
            return;
        QNetworkReply *reply = self->network()->post(self->apiRequest(*url, token), QByteArray());
        // No one reads the revoke answer; the reply only frees itself when it finishes.
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    };
    // The same test as in withAccessToken: a token within 60 seconds of its expiry counts as dead.
    const bool expiring = authorization.expiresAt.isValid() &&
                          QDateTime::currentDateTimeUtc().addSecs(kRefreshMarginSeconds) >= authorization.expiresAt;
    // Without a refresh token there is no way to a fresh one, so the stored access token is tried
    // as it is.
    if (!expiring || authorization.refreshToken.isEmpty()) {
        send(authorization.accessToken);
        return;
    }
    // A dead access token can't revoke anything: a fresh one revokes the whole authorisation.
    const auto tokenUrl = endpoint(kAPIURLKey, kDefaultAPIURL, QStringLiteral("/oauth2/token"), &addressError);
    if (!tokenUrl)
        return;
    postTokenForm(*tokenUrl,
                  {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                   {QStringLiteral("refresh_token"), authorization.refreshToken},
                   {QStringLiteral("client_id"), m_appKey}},
                  [send](int status, const QByteArray &body, const QString &) {
                      // Only a successful refresh leads to a revoke; the fresh token is never
                      // stored.
                      if (status == 200)
                          send(QJsonDocument::fromJson(body).object().value(QLatin1String("access_token")).toString());
                  });
}

// Moving the generation on makes refreshes and code exchanges still in flight store nothing.
// m_ready becomes true and waiters are released, since nothing is left to read.
void HBDropboxClient::forgetAuthorization()
{
    m_authorization.reset();
    ++m_generation;
    m_ready = true;
    const auto waiters = std::exchange(m_readyWaiters, {});
    for (const auto &waiter : waiters)
        waiter();
    // Removal from the keychain is asynchronous; a failure is only logged.
    zk::platform::currentSecretStore()->remove(keychainService(), m_appKey, [](const zk::platform::KeychainResult &result) {
        if (!result.ok())
            consoleLog(QStringLiteral("Dropbox authorization could not be removed from the keychain: %1").arg(result.error));
    });
}

// revoke must run before forgetAuthorization, which resets the authorization that revoke is given
// by reference.
void HBDropboxClient::unlinkAndResetClients()
{
    cancelSignin();
    // Revoking is a courtesy to the account: the sign-out does not wait for it.
    if (m_authorization)
        revoke(*m_authorization);
    forgetAuthorization();
}

// Puts the shared client back to its defaults: 8 MiB upload chunks, the standard transfer time-out
// and ten minutes for a sign-in; the generation moves on so answers still in flight store nothing.
void HBDropboxClient::resetForTesting()
{
    m_appKey.clear();
    m_setupCount = 0;
    m_ready = false;
    ++m_generation;
    m_readyWaiters.clear();
    m_authorization.reset();
    m_refreshing = false;
    m_tokenWaiters.clear();
    cancelSignin();
    m_urlHandlerOwner = nullptr;
    m_urlHandler = nullptr;
    m_chunkSize = 8 * 1024 * 1024;
    m_transferTimeoutMs = zk::platform::kTransferTimeoutMs;
    m_signinTimeLimitMs = 10 * 60 * 1000;
}

// A POST with the bearer token that is never answered from a cache.
QNetworkRequest HBDropboxClient::apiRequest(const QUrl &url, const QString &token) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

// The answer always comes through the event loop or a refresh, never inside this call. Not signed
// in gives a 401 Authentication error.
void HBDropboxClient::withAccessToken(TokenNext next, bool renew)
{
    if (!m_authorization) {
        QTimer::singleShot(0, this, [next] {
            next(QString(), HBDropboxRequestError{HBDropboxRequestError::Kind::Authentication, 401,
                                                  QStringLiteral("not signed in")});
        });
        return;
    }
    // Example: an expiry at 12:00:30 checked at 12:00:00 gives 12:01:00, which is past it, so the
    // token is refreshed first.
    const bool expiring = m_authorization->expiresAt.isValid() &&
                          QDateTime::currentDateTimeUtc().addSecs(kRefreshMarginSeconds) >= m_authorization->expiresAt;
    // The stored token is handed out when it is neither expiring nor forced to renew, and also
    // when there is no refresh token to renew it with.
    if (!(expiring || renew) || m_authorization->refreshToken.isEmpty()) {
        const QString token = m_authorization->accessToken;
        QTimer::singleShot(0, this, [next, token] { next(token, std::nullopt); });
        return;
    }
    // Callers queue while a refresh runs: only one token request is in flight, and every waiter
    // gets its outcome.
    m_tokenWaiters.append(std::move(next));
    if (!m_refreshing)
        refreshAccessToken();
}

void HBDropboxClient::refreshAccessToken()
{
    // The flag is cleared and the list taken out before the calls, so a waiter that asks for a
    // token again starts a new refresh with a fresh list.
    const auto finish = [this](const QString &token, const std::optional<HBDropboxRequestError> &error) {
        m_refreshing = false;
        const auto waiters = std::exchange(m_tokenWaiters, {});
        for (const auto &waiter : waiters)
            waiter(token, error);
    };
    QString addressError;
    const std::optional<QUrl> url = endpoint(kAPIURLKey, kDefaultAPIURL, QStringLiteral("/oauth2/token"), &addressError);
    if (!url) {
        // An address failure never sets m_refreshing and is reported to the waiters through the
        // event loop.
        QTimer::singleShot(0, this, [finish, addressError] { finish(QString(), clientError(addressError)); });
        return;
    }
    m_refreshing = true;
    // A refresh that answers after a sign-out, setup or reset discards its token and reports not
    // signed in.
    const quint64 generation = m_generation;
    postTokenForm(*url,
                  {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                   {QStringLiteral("refresh_token"), m_authorization->refreshToken},
                   {QStringLiteral("client_id"), m_appKey}},
                  [this, finish, generation](int status, const QByteArray &body, const QString &networkError) {
        using Kind = HBDropboxRequestError::Kind;
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QString token = object.value(QLatin1String("access_token")).toString();
        if (generation != m_generation || !m_authorization) {
            finish(QString(), HBDropboxRequestError{Kind::Authentication, 401, QStringLiteral("not signed in")});
            return;
        }
        // A refused refresh token cannot recover: the authorization is dropped from memory and
        // keychain, and waiters are told to sign in again.
        if (status == 400 && object.value(QLatin1String("error")).toString() == QLatin1String("invalid_grant")) {
            // The user took the app's access away (or it ran out for good): keeping the dead
            // authorisation would make every later session start "signed in" and fail.
            consoleLog(QStringLiteral("Dropbox refused the stored authorization; it is forgotten."));
            forgetAuthorization();
            finish(QString(), HBDropboxRequestError{Kind::Authentication, 401, QString::fromUtf16(kHBSignInAgainText)});
            return;
        }
        if (status != 200 || token.isEmpty()) {
            // Status 0 is Client, 5xx is InternalServer, and every other failure, 429 included, is
            // Authentication.
            const Kind kind = status == 0 ? Kind::Client : (status >= 500 ? Kind::InternalServer : Kind::Authentication);
            finish(QString(), HBDropboxRequestError{kind, status, oauthErrorText(body, networkError)});
            return;
        }
        // The refresh token is kept as it was. The expiry changes only when the answer gives
        // expires_in; otherwise the earlier expiry stays.
        m_authorization->accessToken = token;
        if (object.contains(QLatin1String("expires_in")))
            m_authorization->expiresAt =
                QDateTime::currentDateTimeUtc().addSecs(object.value(QLatin1String("expires_in")).toInteger());
        saveAuthorization();
        finish(token, std::nullopt);
    });
}

// Carries one request through: token, then send, which builds and posts the request, then finished
// with the reply. A null reply from send means send already reported its own failure. Because a
// retry calls send again, each send must be able to start over, as download and upload do.
void HBDropboxClient::authorized(const std::shared_ptr<HBDropboxTask> &task, Send send,
                                 std::function<void(QNetworkReply *)> finished, ResponseCallback done, bool renewed)
{
    withAccessToken(
        [this, task, send, finished, done, renewed](const QString &token, const std::optional<HBDropboxRequestError> &error) {
            // A task cancelled while waiting for a token sends nothing and calls nothing back.
            if (task->isCancelled())
                return;
            if (error) {
                if (done)
                    done(failed(*error));
                return;
            }
            QNetworkReply *reply = send(token);
            if (!reply)
                return;
            // Recorded so that cancel() aborts the attempt that runs now.
            task->m_reply = reply;
            connect(reply, &QNetworkReply::finished, this, [this, reply, task, send, finished, done, renewed] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Retries at most once: only the first attempt, not cancelled, and only with a
                // refresh token to renew with; otherwise the 401 reaches finished like any answer.
                if (status == 401 && !renewed && !task->isCancelled() && m_authorization &&
                    !m_authorization->refreshToken.isEmpty()) {
                    // Dropbox ended the token before its time: renew it once and try once more.
                    reply->deleteLater();
                    authorized(task, send, finished, done, true);
                    return;
                }
                finished(reply);
            });
        },
        renewed);
}

// A cancelled task gets no callback; the reply is still freed.
void HBDropboxClient::finishReply(QNetworkReply *reply, const std::shared_ptr<HBDropboxTask> &task, bool resultInHeader,
                                  const ResponseCallback &done)
{
    reply->deleteLater();
    if (task->isCancelled())
        return;
    const HBDropboxResponse response = responseFrom(reply, reply->readAll(), resultInHeader);
    if (done)
        done(response);
}

// The task is returned at once, even when the address fails; that failure is reported later unless
// cancelled.
std::shared_ptr<HBDropboxTask> HBDropboxClient::rpc(const QString &route, const std::optional<QJsonObject> &arg,
                                                    ResponseCallback done)
{
    auto task = std::make_shared<HBDropboxTask>();
    QString addressError;
    const std::optional<QUrl> url = endpoint(kAPIURLKey, kDefaultAPIURL, QStringLiteral("/2/") + route, &addressError);
    if (!url) {
        QTimer::singleShot(0, this, [task, done, addressError] {
            if (!task->isCancelled() && done)
                done(failed(clientError(addressError)));
        });
        return task;
    }
    const Send send = [this, url, arg](const QString &token) {
        QNetworkRequest request = apiRequest(*url, token);
        QByteArray body;
        // Without an argument the POST has an empty body and no content type.
        if (arg) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            body = QJsonDocument(*arg).toJson(QJsonDocument::Compact);
        }
        return network()->post(request, body);
    };
    authorized(task, send, [this, task, done](QNetworkReply *reply) { finishReply(reply, task, false, done); }, done);
    return task;
}

// The argument travels in the Dropbox-API-Arg header and the POST body is empty; the file content
// comes back as the body and the result in a header.
std::shared_ptr<HBDropboxTask> HBDropboxClient::download(const QString &route, const QJsonObject &arg,
                                                         const QString &destinationPath, ProgressCallback progress,
                                                         ResponseCallback done)
{
    auto task = std::make_shared<HBDropboxTask>();
    QString addressError;
    const std::optional<QUrl> url = endpoint(kContentURLKey, kDefaultContentURL, QStringLiteral("/2/") + route, &addressError);
    if (!url) {
        QTimer::singleShot(0, this, [task, done, addressError] {
            if (!task->isCancelled() && done)
                done(failed(clientError(addressError)));
        });
        return task;
    }
    // Each attempt writes into a temporary file beside the destination that replaces it only when
    // the download is complete.
    auto file = std::make_shared<std::unique_ptr<QSaveFile>>();
    auto writeFailed = std::make_shared<bool>(false);
    const Send send = [this, url, arg, destinationPath, progress, task, file, writeFailed, done](const QString &token) -> QNetworkReply * {
        *file = std::make_unique<QSaveFile>(destinationPath);
        *writeFailed = false;
        if (!(*file)->open(QIODevice::WriteOnly)) {
            const QString reason = (*file)->errorString();
            QTimer::singleShot(0, this, [task, done, destinationPath, reason] {
                if (!task->isCancelled() && done)
                    done(failed(clientError(QStringLiteral("%1 could not be written: %2").arg(destinationPath, reason))));
            });
            return nullptr;
        }
        QNetworkRequest request = apiRequest(*url, token);
        request.setRawHeader("Dropbox-API-Arg", hbDropboxHeaderJson(arg));
        QNetworkReply *reply = network()->post(request, QByteArray());
        // Counts the bytes of this attempt only, starting again at 0 on a retry.
        auto written = std::make_shared<qint64>(0);
        QSaveFile *target = file->get();
        connect(reply, &QNetworkReply::readyRead, this, [reply, target, written, writeFailed, task, progress] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                return;  // an error's body is read when the reply has finished
            const QByteArray chunk = reply->readAll();
            if (*writeFailed || target->write(chunk) != chunk.size()) {
                *writeFailed = true;
                return;
            }
            *written += chunk.size();
            // Without a Content-Length, the size field of the result header is used; if that is
            // missing too, expected is 0.
            qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (expected <= 0) {
                const QJsonObject result = QJsonDocument::fromJson(reply->rawHeader("Dropbox-API-Result")).object();
                expected = static_cast<qint64>(result.value(QLatin1String("size")).toDouble());
            }
            if (progress && !task->isCancelled())
                progress(chunk.size(), *written, expected);
        });
        return reply;
    };
    const auto finished = [file, writeFailed, task, done, destinationPath](QNetworkReply *reply) {
        reply->deleteLater();
        QSaveFile *target = file->get();
        // A cancelled download discards its temporary file and calls nothing back.
        if (task->isCancelled()) {
            target->cancelWriting();
            file->reset();
            return;
        }
        // A body cut off before its end sets a reply error, so it is never committed even with
        // status 200.
        const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                        reply->error() == QNetworkReply::NoError;
        const QByteArray rest = ok ? reply->readAll() : QByteArray();
        // On success the body is file content, so the result is read from the header with an empty
        // body; on failure the body is read for the error details.
        HBDropboxResponse response = responseFrom(reply, ok ? QByteArray() : reply->readAll(), true);
        // A write or commit failure overrides the server's success with a Client error; the
        // destination keeps whatever it held.
        if (ok && (*writeFailed || target->write(rest) != rest.size() || !target->commit())) {
            response = failed(clientError(
                QStringLiteral("%1 could not be written: %2").arg(destinationPath, target->errorString())));
        } else if (!ok) {
            target->cancelWriting();
        }
        file->reset();
        if (done)
            done(response);
    };
    authorized(task, send, finished, done);
    return task;
}

// Shared by every step of one upload. offset counts the bytes Dropbox has accepted so far, and
// sessionId stays empty until the session start answers.
struct HBDropboxClient::UploadState {
    QString dropboxPath;
    QString localPath;
    qint64 size = 0;
    qint64 offset = 0;
    QString sessionId;
    QUrl contentBase;
    ProgressCallback progress;
    ResponseCallback done;
};

// The size is read once at the start; a missing file reads as 0 and takes the single-request path,
// where opening it fails and is reported.
std::shared_ptr<HBDropboxTask> HBDropboxClient::upload(const QString &dropboxPath, const QString &localPath,
                                                       ProgressCallback progress, ResponseCallback done)
{
    auto task = std::make_shared<HBDropboxTask>();
    QString addressError;
    // Routes are appended to this base without a leading slash: "/2/" and "files/upload" give
    // "/2/files/upload".
    const std::optional<QUrl> base = endpoint(kContentURLKey, kDefaultContentURL, QStringLiteral("/2/"), &addressError);
    if (!base) {
        QTimer::singleShot(0, this, [task, done, addressError] {
            if (!task->isCancelled() && done)
                done(failed(clientError(addressError)));
        });
        return task;
    }
    auto state = std::make_shared<UploadState>();
    state->dropboxPath = dropboxPath;
    state->localPath = localPath;
    state->size = QFileInfo(localPath).size();
    state->contentBase = *base;
    state->progress = progress;
    state->done = done;
    uploadStep(task, state);
    return task;
}

// One request of an upload: the whole file at once, or the next chunk of an upload session
// (start, append, finish with the commit).
void HBDropboxClient::uploadStep(const std::shared_ptr<HBDropboxTask> &task, const std::shared_ptr<UploadState> &state)
{
    // Mode "add" without renaming: a package of that name already there is never replaced.
    const QJsonObject commit{{QStringLiteral("path"), state->dropboxPath},
                             {QStringLiteral("mode"), QStringLiteral("add")},
                             {QStringLiteral("autorename"), false},
                             {QStringLiteral("mute"), false},
                             {QStringLiteral("strict_conflict"), false}};
    // A file no larger than one chunk goes in one request. With 8 MiB chunks a 20 MiB file goes as
    // a session: start with 0 to 8 MiB, append 8 to 16 MiB, then finish with the last 4 MiB and
    // the commit.
    const bool single = state->size <= m_chunkSize;
    QString route;
    QJsonObject arg;
    QByteArray chunk;
    bool last = false;
    if (single) {
        route = QStringLiteral("files/upload");
        arg = commit;
    } else {
        QFile file(state->localPath);
        // Each step reopens the file and seeks to the accepted offset; the chunk is read now,
        // before a token is asked for, and kept in memory for a retry.
        if (!file.open(QIODevice::ReadOnly) || !file.seek(state->offset)) {
            const QString reason = file.errorString();
            QTimer::singleShot(0, this, [task, state, reason] {
                if (!task->isCancelled() && state->done)
                    state->done(failed(clientError(QStringLiteral("%1 could not be read: %2").arg(state->localPath, reason))));
            });
            return;
        }
        chunk = file.read(m_chunkSize);
        // The chunk that reaches the end of the size read at the start is the last and goes to
        // finish with the commit.
        last = state->offset + chunk.size() >= state->size;
        // The cursor tells Dropbox which session the chunk belongs to and at which byte it starts.
        const QJsonObject cursor{{QStringLiteral("session_id"), state->sessionId},
                                 {QStringLiteral("offset"), state->offset}};
        if (state->sessionId.isEmpty()) {
            route = QStringLiteral("files/upload_session/start");
            arg = QJsonObject{{QStringLiteral("close"), false}};
        } else if (!last) {
            route = QStringLiteral("files/upload_session/append_v2");
            arg = QJsonObject{{QStringLiteral("cursor"), cursor}, {QStringLiteral("close"), false}};
        } else {
            route = QStringLiteral("files/upload_session/finish");
            arg = QJsonObject{{QStringLiteral("cursor"), cursor}, {QStringLiteral("commit"), commit}};
        }
    }

    QUrl url = state->contentBase;
    url.setPath(url.path() + route);
    // Captured so progress counts from the start of the file: 3 MiB sent of the second 8 MiB chunk
    // reports 11 MiB.
    const qint64 offset = state->offset;
    const Send send = [this, url, arg, chunk, single, task, state, offset](const QString &token) -> QNetworkReply * {
        QNetworkRequest request = apiRequest(url, token);
        request.setRawHeader("Dropbox-API-Arg", hbDropboxHeaderJson(arg));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        QNetworkReply *reply = nullptr;
        if (single) {
            // The single upload streams the file from disk; opening it inside send means a retry
            // reopens it, and parenting it to the reply frees it with the reply.
            auto *file = new QFile(state->localPath);
            if (!file->open(QIODevice::ReadOnly)) {
                const QString reason = file->errorString();
                delete file;
                QTimer::singleShot(0, this, [task, state, reason] {
                    if (!task->isCancelled() && state->done)
                        state->done(failed(clientError(QStringLiteral("%1 could not be read: %2").arg(state->localPath, reason))));
                });
                return nullptr;
            }
            reply = network()->post(request, file);
            file->setParent(reply);
        } else {
            reply = network()->post(request, chunk);
        }
        // Progress reports the bytes of this request, the total so far and the file's size;
        // zero-byte reports are skipped.
        connect(reply, &QNetworkReply::uploadProgress, this, [task, state, offset](qint64 sent, qint64) {
            if (state->progress && !task->isCancelled() && sent > 0)
                state->progress(sent, offset + sent, state->size);
        });
        return reply;
    };
    // Captured now, since the finished handler runs after the state has moved on.
    const qint64 chunkSize = chunk.size();
    const bool sessionStart = !single && state->sessionId.isEmpty();
    const auto finished = [this, task, state, single, last, chunkSize, sessionStart](QNetworkReply *reply) {
        reply->deleteLater();
        if (task->isCancelled())
            return;
        const HBDropboxResponse response = responseFrom(reply, reply->readAll(), false);
        // A single upload, the finish step or any error ends the upload with this response; only a
        // successful intermediate step goes on.
        if (single || last || !response.result) {
            if (state->done)
                state->done(response);
            return;
        }
        // The session id from the start answer is needed by every later step; an answer without
        // one ends the upload.
        if (sessionStart) {
            state->sessionId = response.result->value(QLatin1String("session_id")).toString();
            if (state->sessionId.isEmpty()) {
                if (state->done)
                    state->done(failed(clientError(QStringLiteral("Dropbox started no upload session."))));
                return;
            }
        }
        // Only after Dropbox accepted the chunk does the offset move on and the next step start.
        state->offset += chunkSize;
        uploadStep(task, state);
    };
    // Token errors go straight to the upload's done.
    authorized(task, send, finished, state->done);
}
