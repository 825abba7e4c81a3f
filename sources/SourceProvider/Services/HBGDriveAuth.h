#pragma once
// Google sign-in for an installed application (OAuth 2.0 with a loopback redirect, PKCE S256 and a
// state check) and the authorization it yields: tokens kept in the keychain only, the access token
// renewed with the refresh token when it runs out.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

#include "sources/SourceProvider/Services/HBService.h"

class QNetworkAccessManager;
class QNetworkReply;

// Error domains of the Drive service's reports.
inline constexpr char16_t kHBGDriveOAuthErrorDomain[] = u"org.openid.appauth.oauth_token";
inline constexpr char16_t kHBGDriveSignInErrorDomain[] = u"org.openid.appauth.general";
inline constexpr char16_t kHBGDriveHTTPErrorDomain[] = u"com.google.HTTPStatus";
inline constexpr char16_t kHBGDriveNetworkErrorDomain[] = u"com.zakrel.hobrin.network";

// Where the Drive service talks to and as which application. Every value is a user default with
// Google's production value as its default, so a test (or an administrator) can point the service
// at another server. Only https addresses are used, or plain http on a loopback host.
struct HBGDriveConfig {
    QUrl authUrl;      // the consent page
    QUrl tokenUrl;     // code exchange and refresh
    QUrl userInfoUrl;  // the e-mail when the token answer carries none
    QUrl apiUrl;       // Drive v3, ending in "/"
    QUrl uploadUrl;    // Drive v3 uploads, ending in "/"
    QUrl successPage;  // where the browser lands when the sign-in is done
    QString clientId;
    QString clientSecret;

    // The current user defaults (read afresh on every call).
    static HBGDriveConfig fromSettings();
};

// The user-default keys of the configuration.
namespace HBGDriveSettingsKey {
inline constexpr char16_t authUrl[] = u"HBGoogleDriveAuthURL";
inline constexpr char16_t tokenUrl[] = u"HBGoogleDriveTokenURL";
inline constexpr char16_t userInfoUrl[] = u"HBGoogleDriveUserInfoURL";
inline constexpr char16_t apiUrl[] = u"HBGoogleDriveAPIURL";
inline constexpr char16_t uploadUrl[] = u"HBGoogleDriveUploadURL";
inline constexpr char16_t successPage[] = u"HBGoogleDriveSuccessURL";
inline constexpr char16_t clientId[] = u"HBGoogleDriveClientID";
inline constexpr char16_t clientSecret[] = u"HBGoogleDriveClientSecret";
} // namespace HBGDriveSettingsKey

// The application's registration at Google (installed-application type): placeholders of the
// registration's shape, which the product replaces with its own. They are the defaults of the user
// defaults HBGoogleDriveClientID and HBGoogleDriveClientSecret, which is where the registration in
// use is read from. The secret of such a registration is not confidential by Google's own terms.
inline constexpr char16_t kHBAppIDOnGoogleDrive[] =
    u"000000000000-zk000000000000000000000000000000.apps.googleusercontent.com";
inline constexpr char16_t kHBAppClientSecretGoogleDrive[] = u"ZKhobrinInstalledApp0000";

// The keychain item of the stored authorization; it must never change, or stored sign-ins are lost.
inline constexpr char16_t kHBKeychainItemNameGoogleDrive[] = u"Zakrel: Google Drive";
inline constexpr char16_t kHBKeychainAccountGoogleDrive[] = u"OAuth";

// The scopes asked for at sign-in: full access to the user's Drive files, and the e-mail address.
inline constexpr char16_t kHBGDriveScopes[] = u"https://www.googleapis.com/auth/drive email";

// What a sign-in yields.
struct HBGDriveAuthorization {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;  // UTC; invalid when the token answer gave no lifetime
    QString scope;
    QString email;

    // Whether requests can be authorized with it (now or after a refresh).
    bool canAuthorize() const;
    // Whether the access token is still good for a while.
    bool hasFreshAccessToken() const;
    QByteArray toJson() const;
    static std::optional<HBGDriveAuthorization> fromJson(const QByteArray &json);
};

// Authorizes requests with a stored authorization, renewing the access token when needed. The
// Drive client holds one for the whole process.
class HBGDriveAuthorizer : public QObject {
    Q_OBJECT
public:
    using TokenHandler = std::function<void(const QString &accessToken, const HBOptionalError &error)>;

    HBGDriveAuthorizer(const HBGDriveAuthorization &authorization, QNetworkAccessManager *network);

    bool canAuthorize() const { return m_authorization.canAuthorize(); }
    QString userEmail() const { return m_authorization.email; }
    HBGDriveAuthorization authorization() const { return m_authorization; }

    // An access token for a request: at once when the current one is fresh, otherwise after a
    // refresh (forceRefresh: the server refused the current one). Runs on the main thread.
    void accessToken(TokenHandler handler, bool forceRefresh = false);

    void saveToKeychain() const;
    // Reads the stored authorization; the handler gets none when there is none or it can't be read.
    static void restoreFromKeychain(std::function<void(std::optional<HBGDriveAuthorization>)> handler);
    static void removeFromKeychain();

private:
    void finishRefresh(QNetworkReply *reply);

    HBGDriveAuthorization m_authorization;
    QPointer<QNetworkAccessManager> m_network;
    QList<TokenHandler> m_waiting;
    bool m_refreshing = false;
};

// One interactive sign-in: the consent page in the system browser, the answer on the loopback
// listener, the code exchanged for tokens, the e-mail looked up.
class HBGDriveAuthFlow : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const std::optional<HBGDriveAuthorization> &, const HBOptionalError &)>;

    HBGDriveAuthFlow(const HBGDriveConfig &config, QNetworkAccessManager *network, QObject *parent = nullptr);

    // Opens the consent page for the redirect address; the completion runs at most once. False
    // (and no completion) when the configuration or the browser doesn't allow it.
    bool present(const QUrl &redirectUrl, Completion completion, QString *problem);
    // The browser's answer, from the loopback listener.
    void handleRedirect(const QUrlQuery &query);
    // Ends a sign-in that is still waiting for its answer with this reason as its error.
    void giveUp(const QString &reason);

    // The values of this flow's request; the state is fixed when the flow is made, so the listener
    // can be told which answer to take before the browser is opened.
    QString state() const { return m_state; }
    QUrl authorizationUrl() const { return m_authorizationUrl; }

private:
    void finish(const std::optional<HBGDriveAuthorization> &authorization, const HBOptionalError &error);
    void exchangeCode(const QString &code);
    void lookUpEmail(HBGDriveAuthorization authorization);

    HBGDriveConfig m_config;
    QPointer<QNetworkAccessManager> m_network;
    QUrl m_redirectUrl;
    QUrl m_authorizationUrl;
    QString m_state;
    QString m_codeVerifier;
    Completion m_completion;
};

// Helpers shared by the Drive client.
namespace HBGDriveErrors {
HBError make(const char16_t *domain, qint64 code, const QString &description);
// The error of a finished reply (Drive's or OAuth's error body when there is one), or none.
HBOptionalError fromReply(QNetworkReply *reply);
} // namespace HBGDriveErrors
