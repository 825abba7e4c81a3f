#include "tests/support/DropboxServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QTcpServer>
#include <QUuid>

#include "platform/Settings.h"

namespace zk::test {

namespace {
// Keys of m_entries are the lower-cased path, so every lookup ignores the case of the path it is
// given.
QString lower(const QString &path)
{
    return path.toLower();
}

// A top-level path such as "/a" (slash at index 0), or one without a slash, gives an empty string,
// which ends ensureParents's climb; "/a/b" gives "/a".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

// A random UUID without braces or dashes, which is 32 hex digits.
QString freshToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
}

// Codes and refresh tokens as Dropbox makes them can hold characters that a form must encode.
QString freshSecret()
{
    // Each insert shifts the later text, so the result has 35 characters, with '+' at indices 8
    // and 24 and '/' at 16.
    return freshToken().insert(8, QLatin1Char('+')).insert(16, QLatin1Char('/')).insert(24, QLatin1Char('+'));
}

// A form body as servers read it: '+' is a space, then percent-decoding.
QHash<QString, QString> formOf(const QByteArray &body)
{
    QHash<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // A pair without '=' becomes a key with an empty value, and a repeated key replaces the
        // earlier one in the hash.
        QByteArray key = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Turning '+' into a space before percent-decoding keeps an encoded "%2B" as a literal
        // '+'.
        key.replace('+', ' ');
        value.replace('+', ' ');
        form.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)), QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return form;
}

// Dropbox promises the right casing only for the last component of "path_display"; the folders
// above it may come in the casing of another entry. Here they come in lower case.
QString displayPathOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/Notes/Sub/File.md" becomes "/notes/sub/File.md", while "/Top.md" (slash at 0) is returned
    // as it is.
    return slash <= 0 ? path : path.left(slash).toLower() + path.mid(slash);
}

// Listening on port 0 lets the system pick an unused port, which is read back before the probe
// closes on return; the number only goes into the registered redirect URI.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

QJsonObject DropboxServer::argOf(const Request &request)
{
    // Content routes send their parameters in the Dropbox-API-Arg header, the others in the body;
    // anything that is not a JSON object gives an empty object.
    const QByteArray header = request.header("Dropbox-API-Arg");
    return QJsonDocument::fromJson(header.isEmpty() ? request.body : header).object();
}

// The only registered redirect URI uses a port that was free when the server was built.
DropboxServer::DropboxServer(QObject *parent)
    : LoopbackHttpServer(parent)
    , registeredRedirectUris{QStringLiteral("http://127.0.0.1:%1/dropbox-auth").arg(freePort())}
{
}

// Hands answerNext a 307 carrying location, for requests whose path contains pathContains.
void DropboxServer::redirectNext(const QString &pathContains, const QString &location)
{
    Response response;
    response.status = 307;
    response.contentType = "text/plain";
    response.headers.append({"Location", location.toUtf8()});
    answerNext(pathContains, response);
}

DropboxServer::~DropboxServer() = default;

// Auth, API and content URLs all point at this server, and the redirect URI is the first
// registered one, or empty if the list has been emptied.
void DropboxServer::configureSettings() const
{
    auto settings = platform::standardSettings();
    settings->setValue(QStringLiteral("dropboxAppKey"), appKey);
    settings->setValue(QStringLiteral("dropboxAuthURL"), baseUrl() + QStringLiteral("/oauth2/authorize"));
    settings->setValue(QStringLiteral("dropboxAPIURL"), baseUrl());
    settings->setValue(QStringLiteral("dropboxContentURL"), baseUrl());
    settings->setValue(QStringLiteral("dropboxRedirectURI"), registeredRedirectUris.value(0));
}

// Each new token maps to true (valid); only issueAccessToken marks tokens valid, and tokens made
// here directly get no entry in m_familyOf.
QString DropboxServer::issueAccessToken()
{
    const QString token = freshToken();
    m_tokens.insert(token, true);
    m_lastIssuedAccessToken = token;
    return token;
}

// route() checks delays in the order they were added; times is how many matching responses are
// slowed.
void DropboxServer::delayNext(const QString &pathContains, int delayMs, int times)
{
    m_delays.append(Delay{pathContains, delayMs, times});
}

void DropboxServer::expireAccessTokens()
{
    // Tokens stay known but become false, so api answers expired_access_token for them rather than
    // invalid_access_token.
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        it.value() = false;
}

void DropboxServer::ensureParents(const QString &path)
{
    // Climbs from the direct parent to the top-level folder and adds a folder for each missing
    // one, cased as in path. An existing entry, even a deleted one, is left untouched.
    for (QString parent = parentOf(path); !parent.isEmpty(); parent = parentOf(parent)) {
        if (!m_entries.contains(lower(parent)))
            m_entries.insert(lower(parent), Entry{parent, true, false, {}, QStringLiteral("id:%1").arg(m_nextId++)});
    }
}

void DropboxServer::addFolder(const QString &path)
{
    ensureParents(path);
    // Replaces whatever entry the path had, file or deleted, and gives it a new id from the shared
    // counter.
    m_entries.insert(lower(path), Entry{path, true, false, {}, QStringLiteral("id:%1").arg(m_nextId++)});
}

void DropboxServer::addFile(const QString &path, const QByteArray &content)
{
    ensureParents(path);
    m_entries.insert(lower(path), Entry{path, false, false, content, QStringLiteral("id:%1").arg(m_nextId++)});
}

// Deleted entries get no id and no parents; exists() treats them as absent and listFolder leaves
// them out.
void DropboxServer::addDeleted(const QString &path)
{
    m_entries.insert(lower(path), Entry{path, false, true, {}, QString()});
}

// The id becomes "id:sN" and the URL "<base>/s/sN/<percent-encoded name>". With a pathDisplay, the
// file also appears in the tree under that path with the same id and content.
QString DropboxServer::addSharedFile(const QString &name, const QByteArray &content, const QString &pathDisplay)
{
    const QString id = QStringLiteral("id:s%1").arg(m_nextId++);
    const QString url = baseUrl() + QStringLiteral("/s/") + id.mid(3) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
    m_shared.append(Shared{name, pathDisplay, content, url, id});
    if (!pathDisplay.isEmpty()) {
        ensureParents(pathDisplay);
        m_entries.insert(lower(pathDisplay), Entry{pathDisplay, false, false, content, id});
    }
    return url;
}

bool DropboxServer::exists(const QString &path) const
{
    const auto it = m_entries.constFind(lower(path));
    return it != m_entries.cend() && !it->deleted;
}

QByteArray DropboxServer::content(const QString &path) const
{
    // A missing path gives an empty array through the default-built Entry.
    return m_entries.value(lower(path)).content;
}

bool DropboxServer::isFolder(const QString &path) const
{
    return exists(path) && m_entries.value(lower(path)).folder;
}

// Sets only status and a compact JSON body; contentType keeps Response's default.
DropboxServer::Response DropboxServer::json(int status, const QJsonObject &object)
{
    Response response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

DropboxServer::Response DropboxServer::routeError(const QString &summary, const QJsonObject &error)
{
    // Every route error uses status 409 with an error_summary string and a tagged error object.
    return json(409, QJsonObject{{QStringLiteral("error_summary"), summary}, {QStringLiteral("error"), error}});
}

QJsonObject DropboxServer::metadata(const Entry &entry) const
{
    // The tag checks deleted before folder. name keeps the casing of the last component, while
    // path_display lower-cases the folders above it.
    QJsonObject object{{QStringLiteral(".tag"), entry.deleted ? QStringLiteral("deleted")
                                                : entry.folder ? QStringLiteral("folder")
                                                               : QStringLiteral("file")},
                       {QStringLiteral("name"), entry.pathDisplay.section(QLatin1Char('/'), -1)},
                       {QStringLiteral("path_display"), displayPathOf(entry.pathDisplay)},
                       {QStringLiteral("path_lower"), lower(entry.pathDisplay)}};
    // Deleted entries carry no id. Size, rev, the two timestamps and the sharing flag appear only
    // for live files, and each file gets the same fixed rev and times.
    if (!entry.deleted)
        object.insert(QStringLiteral("id"), entry.id);
    if (!entry.folder && !entry.deleted) {
        object.insert(QStringLiteral("size"), entry.content.size());
        object.insert(QStringLiteral("rev"), QStringLiteral("015a3b2c4d5e6f7"));
        object.insert(QStringLiteral("client_modified"), QStringLiteral("2017-03-15T10:20:30Z"));
        object.insert(QStringLiteral("server_modified"), QStringLiteral("2017-03-15T10:20:31Z"));
        object.insert(QStringLiteral("has_explicit_shared_members"), false);
    }
    return object;
}

QJsonObject DropboxServer::sharedMetadata(const Shared &shared) const
{
    QJsonObject object{{QStringLiteral("name"), shared.name},
                       {QStringLiteral("id"), shared.id},
                       {QStringLiteral("preview_url"), shared.url},
                       {QStringLiteral("access_type"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("viewer")}}},
                       {QStringLiteral("policy"), QJsonObject()},
                       {QStringLiteral("time_invited"), QStringLiteral("2017-03-15T10:20:30Z")},
                       {QStringLiteral("link_metadata"),
                        QJsonObject{{QStringLiteral("url"), shared.url},
                                    {QStringLiteral("audience_options"), QJsonArray()},
                                    {QStringLiteral("current_audience"),
                                     QJsonObject{{QStringLiteral(".tag"), QStringLiteral("public")}}}}}};
    // Only shared files that were also placed in the tree get paths, and here path_display keeps
    // its full casing, unlike in metadata().
    if (!shared.pathDisplay.isEmpty()) {
        object.insert(QStringLiteral("path_display"), shared.pathDisplay);
        object.insert(QStringLiteral("path_lower"), lower(shared.pathDisplay));
    }
    return object;
}

DropboxServer::Response DropboxServer::route(const Request &request)
{
    // The answer is built first, then the first queued delay whose pathContains matches sets
    // delayMs. Its count drops by one and it is removed at zero, so delayNext("download", 500, 2)
    // slows the next two matching downloads. The break means at most one delay is used per
    // request.
    Response response = routeNow(request);
    for (qsizetype i = 0; i < m_delays.size(); ++i) {
        if (!request.path.contains(m_delays[i].pathContains))
            continue;
        response.delayMs = m_delays[i].delayMs;
        if (--m_delays[i].times <= 0)
            m_delays.removeAt(i);
        break;
    }
    return response;
}

DropboxServer::Response DropboxServer::routeNow(const Request &request)
{
    // Only the authorize page accepts GET, so any other method on any other path gets 405 before
    // 404 is considered.
    if (request.path == QLatin1String("/oauth2/authorize") && request.method == "GET")
        return authorize(request);
    if (request.method != "POST") {
        Response response;
        response.status = 405;
        response.contentType = "text/plain";
        response.body = "Method not allowed";
        return response;
    }
    if (request.path == QLatin1String("/oauth2/token"))
        return token(request);
    if (request.path.startsWith(QLatin1String("/2/")))
        return api(request, request.path.mid(3));
    Response response;
    response.status = 404;
    response.contentType = "text/plain";
    response.body = "Unknown route";
    return response;
}

DropboxServer::Response DropboxServer::authorize(const Request &request)
{
    const QUrlQuery &q = request.query;
    const QString redirect = q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    Response bad;
    bad.status = 400;
    bad.contentType = "text/plain";
    // Checks run in order: client_id, PKCE fields, redirect URI, then state. The first one that
    // fails answers 400 in plain text.
    if (q.queryItemValue(QStringLiteral("client_id")) != appKey) {
        bad.body = "Invalid client_id";
        return bad;
    }
    // token() compares the challenge with an unpadded base64url SHA-256, which is 43 characters
    // long, so shorter challenges are refused here.
    if (q.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code") ||
        q.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
        q.queryItemValue(QStringLiteral("code_challenge")).size() < 43) {
        bad.body = "Invalid authorization request";
        return bad;
    }
    // A redirect_uri that is present, even an empty one, must match a registered URI exactly once
    // fully decoded. Leaving it out selects the code-display page.
    if (q.hasQueryItem(QStringLiteral("redirect_uri")) && !registeredRedirectUris.contains(redirect)) {
        bad.body = "Invalid redirect_uri. It must exactly match one of the redirect URIs you've pre-configured for your app "
                   "(including the path).";
        return bad;
    }
    // With a redirect, state is required because it is echoed back in the answer.
    if (!redirect.isEmpty() && q.queryItemValue(QStringLiteral("state")).isEmpty()) {
        bad.body = "Invalid authorization request: missing state";
        return bad;
    }
    if (redirect.isEmpty()) {
        // No redirect: the page shows the code for the user to copy into the app.
        Response page;
        page.contentType = "text/html; charset=utf-8";
        // Deny and Fail both get the same refusal page, with the status left at Response's
        // default.
        if (authorizeAnswer != AuthorizeAnswer::Approve) {
            page.body = "<html><body><p>Access was not given.</p></body></html>";
            return page;
        }
        m_lastShownCode = freshSecret();
        // The grant stores an empty redirect URI, so token() then needs an exchange that sends no
        // redirect_uri at all.
        m_codes.insert(m_lastShownCode, Grant{q.queryItemValue(QStringLiteral("code_challenge")), QString()});
        page.body = "<html><body><p>Enter this code into the app:</p><input id=\"auth-code\" value=\"" +
                    m_lastShownCode.toUtf8() + "\"></body></html>";
        return page;
    }
    // setQuery replaces any query the redirect URI had, so the client gets only code or error plus
    // the echoed state.
    QUrl location(redirect);
    QUrlQuery answer;
    switch (authorizeAnswer) {
    case AuthorizeAnswer::Approve: {
        const QString code = freshSecret();
        // Each code is stored with its challenge and redirect URI and can be used only once,
        // because token() takes it out of m_codes.
        m_codes.insert(code, Grant{q.queryItemValue(QStringLiteral("code_challenge")), redirect});
        answer.addQueryItem(QStringLiteral("code"), code);
        break;
    }
    case AuthorizeAnswer::Deny:
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        answer.addQueryItem(QStringLiteral("error_description"), QStringLiteral("The user chose not to give your app access."));
        break;
    case AuthorizeAnswer::Fail:
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("server_error"));
        answer.addQueryItem(QStringLiteral("error_description"), QStringLiteral("Something went wrong at Dropbox."));
        break;
    }
    answer.addQueryItem(QStringLiteral("state"), q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    location.setQuery(answer);
    Response response;
    response.status = 302;
    response.contentType = "text/html";
    response.headers.append({"Location", location.toEncoded()});
    return response;
}

DropboxServer::Response DropboxServer::token(const Request &request)
{
    // Only form-encoded bodies are read; any other type is refused before the client id is looked
    // at.
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                     {QStringLiteral("error_description"), QStringLiteral("unsupported content type")}});
    const QHash<QString, QString> fields = formOf(request.body);
    const auto field = [&fields](const QString &name) { return fields.value(name); };
    const auto invalid = [](const QString &description) {
        return json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                     {QStringLiteral("error_description"), description}});
    };
    if (field(QStringLiteral("client_id")) != appKey)
        return json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client")}});
    const QString grantType = field(QStringLiteral("grant_type"));
    QString refresh;
    if (grantType == QLatin1String("authorization_code")) {
        const QString code = field(QStringLiteral("code"));
        if (!m_codes.contains(code))
            return invalid(QStringLiteral("code doesn't exist or has expired"));
        // The code is removed before the verifier check, so a failed exchange still uses it up.
        const Grant grant = m_codes.take(code);
        const QByteArray verifier = field(QStringLiteral("code_verifier")).toLatin1();
        // PKCE S256: the SHA-256 of the verifier, in base64url without padding, must equal the
        // stored challenge.
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (QString::fromLatin1(challenge) != grant.challenge)
            return invalid(QStringLiteral("invalid code verifier"));
        // The value and its presence must both match. A grant with a redirect needs the same
        // redirect_uri, and one from the code page must not send the parameter, not even empty.
        if (field(QStringLiteral("redirect_uri")) != grant.redirectUri ||
            fields.contains(QStringLiteral("redirect_uri")) != !grant.redirectUri.isEmpty())
            return invalid(QStringLiteral("redirect_uri mismatch"));
        refresh = freshSecret();
        m_refreshTokens.insert(refresh, appKey);
    } else if (grantType == QLatin1String("refresh_token")) {
        // A refresh keeps the same refresh token, adds one to m_refreshCount, and its answer
        // carries no refresh_token.
        refresh = field(QStringLiteral("refresh_token"));
        if (!m_refreshTokens.contains(refresh))
            return invalid(QStringLiteral("refresh token is invalid or revoked"));
        ++m_refreshCount;
    } else {
        return json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
    }
    const QString access = issueAccessToken();
    // Linking each access token to its refresh token lets auth/token/revoke end every access token
    // of one authorisation.
    m_familyOf.insert(access, refresh);
    QJsonObject answer{{QStringLiteral("access_token"), access},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("expires_in"), accessTokenLifetime},
                       {QStringLiteral("scope"), QStringLiteral("account_info.read files.content.read files.content.write")},
                       {QStringLiteral("account_id"), QStringLiteral("dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc")},
                       {QStringLiteral("uid"), QStringLiteral("12345")}};
    if (grantType == QLatin1String("authorization_code"))
        answer.insert(QStringLiteral("refresh_token"), refresh);
    return json(200, answer);
}

DropboxServer::Response DropboxServer::api(const Request &request, const QString &route)
{
    const QByteArray authorization = request.header("Authorization");
    // mid(7) skips "Bearer ". A missing or unknown token gives invalid_access_token, and a known
    // token set to false gives expired_access_token.
    const QString token = QString::fromLatin1(authorization.mid(7));
    if (!authorization.startsWith("Bearer ") || !m_tokens.contains(token)) {
        return json(401, QJsonObject{{QStringLiteral("error_summary"), QStringLiteral("invalid_access_token/...")},
                                     {QStringLiteral("error"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("invalid_access_token")}}}});
    }
    if (!m_tokens.value(token)) {
        return json(401, QJsonObject{{QStringLiteral("error_summary"), QStringLiteral("expired_access_token/...")},
                                     {QStringLiteral("error"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("expired_access_token")}}}});
    }
    Response bad;
    bad.status = 400;
    bad.contentType = "text/plain; charset=utf-8";
    // These routes carry their arguments in the Dropbox-API-Arg header, which must be pure ASCII
    // and parse as a JSON object.
    const bool content = route.startsWith(QLatin1String("files/download")) || route.startsWith(QLatin1String("files/upload")) ||
                         route == QLatin1String("sharing/get_shared_link_file");
    if (content) {
        const QByteArray header = request.header("Dropbox-API-Arg");
        for (const char c : header) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                bad.body = "Error in call to API function \"" + route.toUtf8() + "\": Dropbox-API-Arg header is not ASCII";
                return bad;
            }
        }
        if (!QJsonDocument::fromJson(header).isObject()) {
            bad.body = "Error in call to API function \"" + route.toUtf8() + "\": Bad Dropbox-API-Arg header";
            return bad;
        }
        // Content routes take the bytes as they are: a form or JSON type is refused.
        const QByteArray type = request.header("Content-Type");
        static const QList<QByteArray> contentTypes{"application/octet-stream", "application/octet-stream; charset=utf-8",
                                                    "text/plain", "text/plain; charset=utf-8",
                                                    "text/plain; charset=dropbox-cors-hack"};
        const bool uploads = route.startsWith(QLatin1String("files/upload"));
        // Uploads must name one of the listed types exactly. Downloads may leave out Content-Type,
        // but if they send it, it must be one of them.
        if (uploads ? !contentTypes.contains(type) : (request.headers.contains("content-type") && !contentTypes.contains(type))) {
            bad.body = "Error in call to API function \"" + route.toUtf8() + "\": Bad HTTP \"Content-Type\" header: \"" + type +
                       "\".  Expecting one of \"application/octet-stream\", \"text/plain; charset=dropbox-cors-hack\".";
            return bad;
        }
    } else {
        const QByteArray type = request.header("Content-Type");
        const bool jsonType = type == "application/json" || type == "application/json; charset=utf-8" ||
                              type == "text/plain; charset=dropbox-cors-hack";
        // RPC routes that send a Content-Type must use a JSON type; without one, the body must be
        // empty.
        if (request.headers.contains("content-type") ? !jsonType : !request.body.isEmpty()) {
            bad.body = "Error in call to API function \"" + route.toUtf8() + "\": Bad HTTP \"Content-Type\" header: \"" + type +
                       "\".  Expecting one of \"application/json\", \"application/json; charset=utf-8\", "
                       "\"text/plain; charset=dropbox-cors-hack\".";
            return bad;
        }
    }
    // Runs only after the header checks pass; for RPC routes without the header an empty body
    // gives an empty object.
    const QJsonObject arg = argOf(request);

    if (route == QLatin1String("auth/token/revoke")) {
        // The whole authorisation ends: its refresh token and every access token made from it.
        const QString family = m_familyOf.value(token);
        m_tokens.remove(token);
        if (!family.isEmpty()) {
            m_refreshTokens.remove(family);
            for (auto it = m_familyOf.cbegin(); it != m_familyOf.cend(); ++it) {
                if (it.value() == family)
                    m_tokens.remove(it.key());
            }
        }
        // The answer is the body "null" with Response's default status and type.
        Response response;
        response.body = "null";
        return response;
    }
    if (route == QLatin1String("users/get_current_account")) {
        return json(200, QJsonObject{{QStringLiteral("account_id"), QStringLiteral("dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc")},
                                     {QStringLiteral("name"), QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Ada Lovelace")}}},
                                     {QStringLiteral("email"), email},
                                     {QStringLiteral("email_verified"), emailVerified},
                                     {QStringLiteral("disabled"), false},
                                     {QStringLiteral("country"), QStringLiteral("GB")},
                                     {QStringLiteral("locale"), QStringLiteral("en")}});
    }
    if (route == QLatin1String("files/list_folder")) {
        // Only a recursive listing of the root (empty path) is served; any other request is
        // answered as an unsupported path.
        if (!arg.value(QLatin1String("path")).toString().isEmpty() || !arg.value(QLatin1String("recursive")).toBool())
            return routeError(QStringLiteral("path/unsupported_request/"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")}});
        return listFolder(0);
    }
    if (route == QLatin1String("files/list_folder/continue") || route == QLatin1String("sharing/list_received_files/continue")) {
        const QString cursor = arg.value(QLatin1String("cursor")).toString();
        const bool shared = route.startsWith(QLatin1String("sharing"));
        // Cursors are "f:N" for folder listings and "s:N" for shared ones, N being the next
        // offset, for example "f:25". A cursor of the other kind, or an empty one, answers reset.
        if (!cursor.startsWith(shared ? QLatin1String("s:") : QLatin1String("f:")))
            return routeError(QStringLiteral("reset/"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("reset")}});
        const int offset = cursor.mid(2).toInt();
        return shared ? listShared(offset) : listFolder(offset);
    }
    if (route == QLatin1String("sharing/list_received_files"))
        return listShared(0);
    if (route == QLatin1String("files/download")) {
        const QString path = arg.value(QLatin1String("path")).toString();
        // Missing paths, deleted entries and folders all give path/not_found.
        if (!exists(path) || isFolder(path)) {
            return routeError(QStringLiteral("path/not_found/"),
                              QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")},
                                          {QStringLiteral("path"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("not_found")}}}});
        }
        const Entry entry = m_entries.value(lower(path));
        return download(entry.content, metadata(entry));
    }
    if (route == QLatin1String("sharing/get_shared_link_file")) {
        const QString url = arg.value(QLatin1String("url")).toString();
        // Shared links are matched by exact URL, and the first match wins.
        for (const Shared &shared : std::as_const(m_shared)) {
            if (shared.url == url) {
                QJsonObject meta{{QStringLiteral(".tag"), QStringLiteral("file")},
                                 {QStringLiteral("name"), shared.name},
                                 {QStringLiteral("url"), shared.url},
                                 {QStringLiteral("size"), shared.content.size()}};
                return download(shared.content, meta);
            }
        }
        return routeError(QStringLiteral("shared_link_not_found/"),
                          QJsonObject{{QStringLiteral(".tag"), QStringLiteral("shared_link_not_found")}});
    }
    if (route == QLatin1String("files/upload"))
        return commitUpload(arg, request.body);
    if (route == QLatin1String("files/upload_session/start")) {
        // Session ids share the m_nextId counter with entry ids, and the body of start becomes the
        // session's first bytes.
        const QString id = QStringLiteral("session-%1").arg(m_nextId++);
        m_sessions.insert(id, request.body);
        return json(200, QJsonObject{{QStringLiteral("session_id"), id}});
    }
    if (route == QLatin1String("files/upload_session/append_v2") || route == QLatin1String("files/upload_session/finish")) {
        const QJsonObject cursor = arg.value(QLatin1String("cursor")).toObject();
        const QString id = cursor.value(QLatin1String("session_id")).toString();
        if (!m_sessions.contains(id))
            return routeError(QStringLiteral("lookup_failed/not_found/"),
                              QJsonObject{{QStringLiteral(".tag"), QStringLiteral("lookup_failed")}});
        const qint64 offset = cursor.value(QLatin1String("offset")).toInteger();
        // The offset must equal the bytes held so far. After a 10-byte start, an append at offset
        // 10 is accepted, while one at 0 answers incorrect_offset with correct_offset 10.
        if (offset != m_sessions.value(id).size()) {
            return routeError(QStringLiteral("lookup_failed/incorrect_offset/"),
                              QJsonObject{{QStringLiteral(".tag"), QStringLiteral("lookup_failed")},
                                          {QStringLiteral("correct_offset"), m_sessions.value(id).size()}});
        }
        m_sessions[id] += request.body;
        if (route.endsWith(QLatin1String("append_v2"))) {
            Response response;
            response.body = "null";
            return response;
        }
        // finish appends its own body first, then commits the whole session and drops it; its
        // commit object takes the place of a plain upload's argument.
        return commitUpload(arg.value(QLatin1String("commit")).toObject(), m_sessions.take(id));
    }
    if (route == QLatin1String("files/create_folder_v2")) {
        const QString path = arg.value(QLatin1String("path")).toString();
        // The path must start with '/' and must not end with one. A live file or folder there
        // conflicts, and a deleted entry is replaced.
        if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')))
            return routeError(QStringLiteral("path/malformed_path/"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")}});
        if (exists(path))
            return routeError(QStringLiteral("path/conflict/folder/"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")}});
        addFolder(path);
        return json(200, QJsonObject{{QStringLiteral("metadata"), metadata(m_entries.value(lower(path)))}});
    }
    Response response;
    response.status = 400;
    response.contentType = "text/plain";
    response.body = "Unknown API function: \"" + route.toUtf8() + "\"";
    return response;
}

// Pages follow QHash iteration order, which is not sorted, so which page an entry lands on depends
// on the hash.
DropboxServer::Response DropboxServer::listFolder(int offset)
{
    QList<Entry> all;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.deleted)
            all.append(entry);
    }
    QJsonArray entries;
    for (int i = offset; i < all.size() && i < offset + pageSize; ++i)
        entries.append(metadata(all.at(i)));
    // With pageSize 2 and 5 live entries, offset 0 gives two entries, cursor "f:2" and has_more
    // true; offset 4 gives one entry, cursor "f:6" and has_more false. A cursor comes back even on
    // the last page.
    const bool more = offset + pageSize < all.size();
    return json(200, QJsonObject{{QStringLiteral("entries"), entries},
                                 {QStringLiteral("cursor"), QStringLiteral("f:%1").arg(offset + pageSize)},
                                 {QStringLiteral("has_more"), more}});
}

DropboxServer::Response DropboxServer::listShared(int offset)
{
    QJsonArray entries;
    for (qsizetype i = offset; i < m_shared.size() && i < offset + sharedPageSize; ++i)
        entries.append(sharedMetadata(m_shared.at(i)));
    QJsonObject answer{{QStringLiteral("entries"), entries}};
    // Unlike listFolder, a cursor is sent only while more shared files remain, and there is no
    // has_more. With sharedPageSize 2 and 3 files, offset 0 gives "s:2", and offset 2 gives no
    // cursor.
    if (offset + sharedPageSize < m_shared.size())
        answer.insert(QStringLiteral("cursor"), QStringLiteral("s:%1").arg(offset + sharedPageSize));
    return json(200, answer);
}

DropboxServer::Response DropboxServer::download(const QByteArray &content, const QJsonObject &meta)
{
    Response response;
    response.contentType = "application/octet-stream";
    // The raw bytes form the body and the metadata travels in the Dropbox-API-Result header; paced
    // marks the response as paced for LoopbackHttpServer.
    response.body = content;
    response.headers.append({"Dropbox-API-Result", QJsonDocument(meta).toJson(QJsonDocument::Compact)});
    response.paced = true;
    return response;
}

DropboxServer::Response DropboxServer::commitUpload(const QJsonObject &commit, const QByteArray &content)
{
    const QString path = commit.value(QLatin1String("path")).toString();
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')))
        return routeError(QStringLiteral("path/malformed_path/"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")}});
    // mode may be an object such as {".tag": "overwrite"} or a plain string; if it is missing,
    // "add" is used.
    const QString mode = commit.value(QLatin1String("mode")).toObject().value(QLatin1String(".tag")).toString(
        commit.value(QLatin1String("mode")).toString(QStringLiteral("add")));
    // Any live path conflicts unless mode is overwrite and the target is a file. An overwrite
    // replaces the content and gives a new id.
    if (exists(path) && (mode != QLatin1String("overwrite") || isFolder(path)))
        return routeError(QStringLiteral("path/conflict/file/"),
                          QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")},
                                      {QStringLiteral("reason"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("conflict")}}}});
    addFile(path, content);
    // The file's metadata is the whole answer here, not wrapped in a metadata field as
    // create_folder_v2 does.
    return json(200, metadata(m_entries.value(lower(path))));
}

} // namespace zk::test
