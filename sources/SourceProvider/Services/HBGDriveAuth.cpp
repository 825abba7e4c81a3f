/*
 * Google Drive sign-in and token upkeep over OAuth. HBGDriveConfig reads the endpoints and client
 * credentials from settings, falling back to built-in defaults. HBGDriveAuthFlow opens the browser
 * with a PKCE challenge and a random state, checks the redirect, trades the code for tokens and
 * settles the account's e-mail, then calls its completion once. HBGDriveAuthorizer holds the
 * resulting HBGDriveAuthorization and hands out access tokens, refreshing with the refresh token
 * and keeping the record in the keychain as JSON. HBGDriveErrors turns network replies into
 * HBError values of the network, HTTP, OAuth or sign-in domain.
 */
#include "sources/SourceProvider/Services/HBGDriveAuth.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include "platform/Browser.h"
#include "platform/Keychain.h"
#include "platform/NetworkPolicy.h"
#include "platform/Settings.h"

namespace {

// The page the browser lands on when the sign-in is done: the user's Drive.
constexpr char16_t kSuccessURLString[] = u"https://drive.google.com/";

// An access token counts as run out this long before Google's own expiry, so a request never
// leaves with a token that dies on the way.
constexpr int kExpiryMarginSeconds = 60;

// A setting stored as an empty string counts as unset, so the default is used.
QString settingOr(const char16_t *key, const char16_t *fallback)
{
    const QString value = zk::platform::standardSettings()->stringValue(QString::fromUtf16(key));
    return value.isEmpty() ? QString::fromUtf16(fallback) : value;
}

// Draws the bytes from the system generator and encodes them as base64url without padding, so the
// text can go into a URL unchanged: 32 bytes give 43 characters (32 × 4 / 3 rounded up).
QString randomUrlSafe(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator *generator = QRandomGenerator::system();
    for (char &c : random)
        c = static_cast<char>(generator->bounded(256));
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Redirects are not followed and no cached answer is used, so a token request only ever talks to
// the configured address. A redirect then reaches fromReply as a non-2xx status and fails.
QNetworkRequest formRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(zk::platform::kShortTransferTimeoutMs);
    return request;
}

// Names and values are percent-encoded and joined with '&': the pairs ("a", "x y") and ("b", "1")
// give "a=x%20y&b=1". An empty list gives an empty body.
QByteArray formBody(const QList<QPair<QString, QString>> &items)
{
    QByteArray body;
    for (const auto &item : items) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return body;
}

// The e-mail claim of an ID token that came straight from the token endpoint over a checked
// connection (so its signature needs no second check).
QString emailOfIdToken(const QString &idToken)
{
    // A JWT has three dot-separated parts and the claims sit in the middle one. Any other shape
    // yields an empty e-mail, which makes the caller ask the userinfo endpoint instead.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    if (!decoded)
        return {};
    // A payload that is not a JSON object, or that has no "email", gives an empty string.
    return QJsonDocument::fromJson(*decoded).object().value(QStringLiteral("email")).toString();
}

// Fills in the token fields of a token endpoint answer; false when it holds no access token.
bool takeTokens(const QJsonObject &answer, HBGDriveAuthorization *authorization)
{
    const QString access = answer.value(QStringLiteral("access_token")).toString();
    // Nothing is written when the access token is missing, so a failed answer leaves the
    // authorization as it was.
    if (access.isEmpty())
        return false;
    authorization->accessToken = access;
    // An answer without a refresh token keeps the one already held, so a refresh that returns only
    // a new access token doesn't lose it.
    if (const QString refresh = answer.value(QStringLiteral("refresh_token")).toString(); !refresh.isEmpty())
        authorization->refreshToken = refresh;
    const qint64 lifetime = answer.value(QStringLiteral("expires_in")).toVariant().toLongLong();
    // For example, "expires_in": 3599 gives now + 3599 s. A missing or non-positive lifetime
    // leaves the expiry invalid, which hasFreshAccessToken treats as never running out.
    authorization->expiresAt = lifetime > 0 ? QDateTime::currentDateTimeUtc().addSecs(lifetime) : QDateTime();
    if (const QString scope = answer.value(QStringLiteral("scope")).toString(); !scope.isEmpty())
        authorization->scope = scope;
    return true;
}

} // namespace

// --- configuration --------------------------------------------------------------------------

HBGDriveConfig HBGDriveConfig::fromSettings()
{
    namespace key = HBGDriveSettingsKey;
    // Each field takes its own setting when that setting is non-empty, and otherwise the default
    // written next to it.
    HBGDriveConfig config;
    config.authUrl = QUrl(settingOr(key::authUrl, u"https://accounts.google.com/o/oauth2/v2/auth"));
    config.tokenUrl = QUrl(settingOr(key::tokenUrl, u"https://oauth2.googleapis.com/token"));
    config.userInfoUrl = QUrl(settingOr(key::userInfoUrl, u"https://openidconnect.googleapis.com/v1/userinfo"));
    config.apiUrl = QUrl(settingOr(key::apiUrl, u"https://www.googleapis.com/drive/v3/"));
    config.uploadUrl = QUrl(settingOr(key::uploadUrl, u"https://www.googleapis.com/upload/drive/v3/"));
    config.successPage = QUrl(settingOr(key::successPage, kSuccessURLString));
    config.clientId = settingOr(key::clientId, kHBAppIDOnGoogleDrive);
    config.clientSecret = settingOr(key::clientSecret, kHBAppClientSecretGoogleDrive);
    return config;
}

// --- errors ---------------------------------------------------------------------------------

HBError HBGDriveErrors::make(const char16_t *domain, qint64 code, const QString &description)
{
    return HBError{QString::fromUtf16(domain), code, description};
}

HBOptionalError HBGDriveErrors::fromReply(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Success needs both no network error and a 2xx status. A 3xx left unfollowed by the manual
    // redirect policy is therefore an error.
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
        return std::nullopt;
    // Status 0 means no HTTP answer arrived (no connection, timeout), so the error carries Qt's
    // network error code and text.
    if (status == 0)
        return make(kHBGDriveNetworkErrorDomain, reply->error(), reply->errorString());
    // This reads the body away, so callers only read it themselves when no error came back.
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonValue error = body.value(QStringLiteral("error"));
    if (error.isObject()) {  // Drive: {"error": {"code", "message", "errors"}}
        const QString message = error.toObject().value(QStringLiteral("message")).toString();
        return make(kHBGDriveHTTPErrorDomain, status,
                    message.isEmpty() ? QStringLiteral("The server answered with status %1.").arg(status) : message);
    }
    // For example, {"error": "invalid_grant", "error_description": "Bad Request"} becomes
    // "invalid_grant: Bad Request". finishRefresh detects a revoked grant by this leading error
    // string.
    if (error.isString()) {  // OAuth: {"error", "error_description"}
        const QString description = body.value(QStringLiteral("error_description")).toString();
        return make(kHBGDriveOAuthErrorDomain, status,
                    description.isEmpty() ? error.toString() : error.toString() + QStringLiteral(": ") + description);
    }
    // A body that is not JSON, or has neither shape, keeps only the status.
    return make(kHBGDriveHTTPErrorDomain, status, QStringLiteral("The server answered with status %1.").arg(status));
}

// --- authorization --------------------------------------------------------------------------

bool HBGDriveAuthorization::canAuthorize() const
{
    // A refresh token is enough on its own, since it can fetch a new access token after the old
    // one has expired.
    return !refreshToken.isEmpty() || hasFreshAccessToken();
}

bool HBGDriveAuthorization::hasFreshAccessToken() const
{
    if (accessToken.isEmpty())
        return false;
    // With the 60-second margin, a token expiring at 12:00:00 is stale from 11:59:00 on: at
    // 11:59:30, 11:59:30 + 60 s = 12:00:30 is not before 12:00:00. An invalid expiry always counts
    // as fresh.
    return !expiresAt.isValid() || QDateTime::currentDateTimeUtc().addSecs(kExpiryMarginSeconds) < expiresAt;
}

QByteArray HBGDriveAuthorization::toJson() const
{
    // All four strings are written even when empty. The expiry is stored as seconds since the
    // epoch, and only when it is known.
    QJsonObject object{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("scope"), scope},
                       {QStringLiteral("email"), email}};
    if (expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), expiresAt.toSecsSinceEpoch());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HBGDriveAuthorization> HBGDriveAuthorization::fromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Unparsable data, or JSON that is not an object, gives no authorization.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    HBGDriveAuthorization authorization;
    authorization.accessToken = object.value(QStringLiteral("access_token")).toString();
    authorization.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    authorization.scope = object.value(QStringLiteral("scope")).toString();
    authorization.email = object.value(QStringLiteral("email")).toString();
    if (object.contains(QStringLiteral("expires_at")))
        authorization.expiresAt = QDateTime::fromSecsSinceEpoch(object.value(QStringLiteral("expires_at")).toVariant().toLongLong(), Qt::UTC);
    // Rejected only when it holds neither a refresh token nor any access token. An expired access
    // token without a refresh token is still returned.
    if (!authorization.canAuthorize() && authorization.accessToken.isEmpty())
        return std::nullopt;
    return authorization;
}

HBGDriveAuthorizer::HBGDriveAuthorizer(const HBGDriveAuthorization &authorization, QNetworkAccessManager *network)
    : m_authorization(authorization)
    , m_network(network)
{
}

// A fresh token is handed back at once unless forceRefresh is set. Otherwise the handler waits for
// a refresh, and every handler that arrives meanwhile joins the same refresh.
void HBGDriveAuthorizer::accessToken(TokenHandler handler, bool forceRefresh)
{
    if (!forceRefresh && m_authorization.hasFreshAccessToken()) {
        handler(m_authorization.accessToken, std::nullopt);
        return;
    }
    // Without a refresh token or a network manager nothing can be renewed, so the caller gets a
    // 401 in the OAuth domain right away and is not queued.
    if (m_authorization.refreshToken.isEmpty() || !m_network) {
        handler({}, HBGDriveErrors::make(kHBGDriveOAuthErrorDomain, 401,
                                         QStringLiteral("The Google Drive authorization has expired. Please sign in again.")));
        return;
    }
    m_waiting.append(std::move(handler));
    // Only one refresh runs at a time. The queued handler is answered by the refresh already in
    // flight.
    if (m_refreshing)
        return;
    const HBGDriveConfig config = HBGDriveConfig::fromSettings();
    if (!zk::platform::isAllowedAddress(config.tokenUrl)) {
        // The queue is swapped out before any handler runs, so a handler that asks again starts a
        // new queue instead of being called twice. m_refreshing stays false here.
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &waiter : waiting)
            waiter({}, HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -1, QStringLiteral("The Google token address is not a secure address.")));
        return;
    }
    m_refreshing = true;
    QNetworkReply *reply = m_network->post(
        formRequest(config.tokenUrl),
        formBody({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                  {QStringLiteral("refresh_token"), m_authorization.refreshToken},
                  {QStringLiteral("client_id"), config.clientId},
                  {QStringLiteral("client_secret"), config.clientSecret}}));
    // The connection has this object as context, so the reply is dropped unanswered if the
    // authorizer is destroyed first.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishRefresh(reply); });
}

void HBGDriveAuthorizer::finishRefresh(QNetworkReply *reply)
{
    // deleteLater keeps the reply readable for the rest of this function.
    reply->deleteLater();
    // Cleared before the waiters run, so a waiter that calls accessToken again can start a new
    // refresh.
    m_refreshing = false;
    HBOptionalError error = HBGDriveErrors::fromReply(reply);
    if (!error) {
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // Saved only when new tokens were taken, so the keychain copy follows the in-memory one.
        if (takeTokens(answer, &m_authorization))
            saveToKeychain();
        else
            error = HBGDriveErrors::make(kHBGDriveOAuthErrorDomain, -1, QStringLiteral("The token answer holds no access token."));
    } else if (error->localizedDescription.startsWith(QLatin1String("invalid_grant"))) {
        // The user took the access back: the authorization is worthless from now on, here and in
        // the keychain (or every later session would start "signed in" and fail).
        m_authorization.refreshToken.clear();
        m_authorization.accessToken.clear();
        removeFromKeychain();
        error = HBGDriveErrors::make(kHBGDriveOAuthErrorDomain, 401, QString::fromUtf16(kHBSignInAgainText));
    }
    // Every waiter gets the same result: the new access token, or the same error with an empty
    // token.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &waiter : waiting)
        waiter(error ? QString() : m_authorization.accessToken, error);
}

void HBGDriveAuthorizer::saveToKeychain() const
{
    // A failure to save only costs the next run its sign-in.
    zk::platform::currentSecretStore()->write(QString::fromUtf16(kHBKeychainItemNameGoogleDrive),
                                              QString::fromUtf16(kHBKeychainAccountGoogleDrive),
                                              m_authorization.toJson(), {});
}

// A failed read, or data fromJson rejects, reaches the handler as no authorization.
void HBGDriveAuthorizer::restoreFromKeychain(std::function<void(std::optional<HBGDriveAuthorization>)> handler)
{
    zk::platform::currentSecretStore()->read(
        QString::fromUtf16(kHBKeychainItemNameGoogleDrive), QString::fromUtf16(kHBKeychainAccountGoogleDrive),
        [handler = std::move(handler)](const zk::platform::KeychainResult &result) {
            handler(result.ok() ? HBGDriveAuthorization::fromJson(result.data) : std::nullopt);
        });
}

void HBGDriveAuthorizer::removeFromKeychain()
{
    zk::platform::currentSecretStore()->remove(QString::fromUtf16(kHBKeychainItemNameGoogleDrive),
                                               QString::fromUtf16(kHBKeychainAccountGoogleDrive), {});
}

// --- sign-in flow ---------------------------------------------------------------------------

HBGDriveAuthFlow::HBGDriveAuthFlow(const HBGDriveConfig &config, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_network(network)
    , m_state(randomUrlSafe(32))
    , m_codeVerifier(randomUrlSafe(32))  // 43 characters, as PKCE asks
{
}

// Returns false with the reason in problem, and without calling the completion, when an address
// fails the check or the browser won't open. The completion is stored only once the URL is built.
bool HBGDriveAuthFlow::present(const QUrl &redirectUrl, Completion completion, QString *problem)
{
    if (!zk::platform::isAllowedAddress(m_config.authUrl) || !zk::platform::isAllowedAddress(m_config.tokenUrl)) {
        *problem = QStringLiteral("The Google sign-in addresses are not secure addresses.");
        return false;
    }
    m_redirectUrl = redirectUrl;
    // The PKCE S256 challenge is base64url(SHA-256(verifier)) without padding: 32 hash bytes give
    // 43 characters. Only the verifier, sent later with the code, can match it.
    const QByteArray challenge = QCryptographicHash::hash(m_codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QUrlQuery query;
    const auto add = [&query](const QString &name, const QString &value) {
        // Each value is percent-encoded first, so characters such as '&' or '=' in the redirect
        // URL can't split the query.
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("client_id"), m_config.clientId);
    add(QStringLiteral("redirect_uri"), redirectUrl.toString());
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("scope"), QString::fromUtf16(kHBGDriveScopes));
    add(QStringLiteral("state"), m_state);
    add(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    m_authorizationUrl = m_config.authUrl;
    m_authorizationUrl.setQuery(query);
    m_completion = std::move(completion);
    if (!zk::platform::openInBrowser(m_authorizationUrl)) {
        // Clearing the completion makes handleRedirect ignore any answer to a sign-in that never
        // opened.
        m_completion = {};
        *problem = QStringLiteral("The web browser could not be opened.");
        return false;
    }
    return true;
}

void HBGDriveAuthFlow::handleRedirect(const QUrlQuery &query)
{
    // With no sign-in pending (not yet presented, or already finished), a redirect changes
    // nothing.
    if (!m_completion)
        return;
    // An answer that doesn't carry this flow's state did not come from this sign-in.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
        finish(std::nullopt, HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -4,
                                                  QStringLiteral("The sign-in answer did not match the request.")));
        return;
    }
    // "access_denied" is reported as a cancellation. Any other error code is shown as it came,
    // both with code -3.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        finish(std::nullopt, HBGDriveErrors::make(kHBGDriveOAuthErrorDomain, -3,
                                                  error == QLatin1String("access_denied")
                                                      ? QStringLiteral("The sign-in was cancelled or access was denied.")
                                                      : QStringLiteral("The sign-in failed: %1").arg(error)));
        return;
    }
    // An answer without a code is passed on as an empty string.
    exchangeCode(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
}

// Ends a pending sign-in with code -4 in the sign-in domain. With nothing pending, finish does
// nothing.
void HBGDriveAuthFlow::giveUp(const QString &reason)
{
    finish(std::nullopt, HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -4, reason));
}

void HBGDriveAuthFlow::exchangeCode(const QString &code)
{
    if (!m_network) {
        finish(std::nullopt, HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -1, QStringLiteral("The sign-in was interrupted.")));
        return;
    }
    // The same redirect_uri as in the authorization URL goes with the code, along with the
    // verifier behind the challenge sent by present.
    QNetworkReply *reply = m_network->post(
        formRequest(m_config.tokenUrl),
        formBody({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                  {QStringLiteral("code"), code},
                  {QStringLiteral("redirect_uri"), m_redirectUrl.toString()},
                  {QStringLiteral("client_id"), m_config.clientId},
                  {QStringLiteral("client_secret"), m_config.clientSecret},
                  {QStringLiteral("code_verifier"), m_codeVerifier}}));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (const HBOptionalError error = HBGDriveErrors::fromReply(reply)) {
            finish(std::nullopt, error);
            return;
        }
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        HBGDriveAuthorization authorization;
        if (!takeTokens(answer, &authorization)) {
            finish(std::nullopt, HBGDriveErrors::make(kHBGDriveOAuthErrorDomain, -1,
                                                      QStringLiteral("The token answer holds no access token.")));
            return;
        }
        // The e-mail is taken from the ID token when it has one. The userinfo request is made only
        // when it doesn't.
        authorization.email = emailOfIdToken(answer.value(QStringLiteral("id_token")).toString());
        if (authorization.email.isEmpty())
            lookUpEmail(authorization);
        else
            finish(authorization, std::nullopt);
    });
}

// Takes the authorization by value so the reply handler can fill in the e-mail of its own copy.
void HBGDriveAuthFlow::lookUpEmail(HBGDriveAuthorization authorization)
{
    if (!zk::platform::isAllowedAddress(m_config.userInfoUrl) || !m_network) {
        finish(std::nullopt, HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -1,
                                                  QStringLiteral("The account's e-mail address could not be read.")));
        return;
    }
    QNetworkRequest request(m_config.userInfoUrl);
    // The just-issued access token authorizes the request, since no stored authorization exists
    // yet.
    request.setRawHeader("Authorization", "Bearer " + authorization.accessToken.toLatin1());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(zk::platform::kShortTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, authorization]() mutable {
        reply->deleteLater();
        if (const HBOptionalError error = HBGDriveErrors::fromReply(reply)) {
            finish(std::nullopt, error);
            return;
        }
        authorization.email = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("email")).toString();
        // A sign-in without an e-mail fails even though it holds valid tokens.
        if (authorization.email.isEmpty())
            finish(std::nullopt, HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -1,
                                                      QStringLiteral("The account's e-mail address could not be read.")));
        else
            finish(authorization, std::nullopt);
    });
}

void HBGDriveAuthFlow::finish(const std::optional<HBGDriveAuthorization> &authorization, const HBOptionalError &error)
{
    // Exchanging the completion out before calling it means it runs at most once. Any later
    // redirect, giveUp or reply finds it empty and is ignored.
    if (Completion completion = std::exchange(m_completion, {}))
        completion(authorization, error);
}
