#include "tests/support/GoogleServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>

namespace zk::test {

namespace {
// What Google's JSON answers carry, an empty one included.
const QByteArray kJsonType = "application/json; charset=UTF-8";

// Appends a 128-bit UUID written as 32 hex digits, with no braces or hyphens, so "ya29." yields
// "ya29." followed by 32 hex characters.
QString randomToken(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// Uses the URL-safe alphabet without '=' padding, so a 32-byte SHA-256 digest comes out as 43
// characters, the length authorize() demands of code_challenge.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool isLoopbackRedirect(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")) && url.port() > 0;
}

// Members named in a fields mask inside files(...), or Drive's default set.
QStringList fileMembers(const QString &fields)
{
    // Captures the text between "files(" and the first ')'. For example,
    // "nextPageToken,files(id,name)" gives ["id", "name"], while an empty mask or one without
    // files(...) gives the default four members.
    static const QRegularExpression inFiles(QStringLiteral("files\\(([^)]*)\\)"));
    const auto match = inFiles.match(fields);
    if (!match.hasMatch())
        return {QStringLiteral("kind"), QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("mimeType")};
    QStringList members;
    const QStringList parts = match.captured(1).split(QLatin1Char(','));
    for (const QString &part : parts)
        members.append(part.trimmed());
    return members;
}
} // namespace

GoogleServer::GoogleServer(QObject *parent)
    : LoopbackHttpServer(parent)
{
}

GoogleServer::~GoogleServer() = default;

QUrl GoogleServer::authUrl() const { return QUrl(origin() + QStringLiteral("/o/oauth2/v2/auth")); }
QUrl GoogleServer::tokenUrl() const { return QUrl(origin() + QStringLiteral("/token")); }
QUrl GoogleServer::userInfoUrl() const { return QUrl(origin() + QStringLiteral("/oauth2/v3/userinfo")); }
QUrl GoogleServer::apiUrl() const { return QUrl(origin() + QStringLiteral("/drive/v3/")); }
QUrl GoogleServer::uploadUrl() const { return QUrl(origin() + QStringLiteral("/upload/drive/v3/")); }
QUrl GoogleServer::successUrl() const { return QUrl(origin() + QStringLiteral("/signed-in")); }

// Generates an id "f<n>" only when the caller left it empty, so the counter advances only for
// generated ids. A file without parents is placed under "root".
QString GoogleServer::addFile(const File &file)
{
    File added = file;
    if (added.id.isEmpty())
        added.id = QStringLiteral("f%1").arg(m_nextId++);
    if (added.parents.isEmpty())
        added.parents = {QStringLiteral("root")};
    m_files.append(added);
    return added.id;
}

// Passing an empty parents list puts the folder under "root" through addFile().
QString GoogleServer::addFolder(const QString &name, const QStringList &parents)
{
    File folder;
    folder.name = name;
    folder.mimeType = QString::fromLatin1(kFolderType);
    folder.parents = parents;
    return addFile(folder);
}

// Searches linearly and returns the first match. When nothing matches it returns a default File
// whose empty id and mimeType let callers test for absence.
GoogleServer::File GoogleServer::file(const QString &id) const
{
    for (const File &f : m_files) {
        if (f.id == id)
            return f;
    }
    return {};
}

// Compares names exactly, trashed files included.
bool GoogleServer::hasFileNamed(const QString &name) const
{
    for (const File &f : m_files) {
        if (f.name == name)
            return true;
    }
    return false;
}

// The token stays accepted by authorized() for as long as it remains in m_accessTokens.
QString GoogleServer::issueAccessToken()
{
    m_accessTokens.append(randomToken("ya29."));
    return m_accessTokens.last();
}

QString GoogleServer::issueRefreshToken()
{
    m_refreshTokens.append(randomToken("1//"));
    return m_refreshTokens.last();
}

// Acts as the browser following the authorisation redirect. The GET runs asynchronously and this
// returns true before it ends, so m_landedOn is cleared first and holds the final URL only once
// the reply has finished; callers must let the event loop run before reading it.
bool GoogleServer::answerInBrowser(const QUrl &url)
{
    m_landedOn.clear();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_browser.get(request);
    // NoLessSafeRedirectPolicy follows the 302 to the loopback redirect but not from https to
    // http.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        m_landedOn = reply->url();
        reply->deleteLater();
    });
    return true;
}

void GoogleServer::failNext(const QString &pathContains, int status, int times)
{
    // Makes the injected answer look like a real Drive failure (reason "backendError") instead of
    // an arbitrary body.
    answerNext(pathContains, driveError(status, QStringLiteral("backendError"), QStringLiteral("Injected failure.")), times);
}

GoogleServer::Response GoogleServer::json(int status, const QJsonObject &object)
{
    Response response;
    response.status = status;
    response.contentType = kJsonType;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

GoogleServer::Response GoogleServer::driveError(int status, const QString &reason, const QString &message)
{
    const QJsonObject detail{{QStringLiteral("domain"), QStringLiteral("global")},
                             {QStringLiteral("reason"), reason},
                             {QStringLiteral("message"), message}};
    // Nested shape: {"error": {"errors": [{domain, reason, message}], "code": status, "message":
    // message}}.
    return json(status, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("errors"), QJsonArray{detail}},
                                                                          {QStringLiteral("code"), status},
                                                                          {QStringLiteral("message"), message}}}});
}

GoogleServer::Response GoogleServer::oauthError(int status, const QString &error, const QString &description)
{
    // The OAuth endpoints answer with a flat {"error", "error_description"} object instead of
    // Drive's nested one.
    return json(status, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}});
}

bool GoogleServer::authorized(const Request &request) const
{
    const QByteArray value = request.header("authorization");
    // The scheme must be written exactly "Bearer " (7 characters), and the rest must be an issued
    // access token.
    return value.startsWith("Bearer ") && m_accessTokens.contains(QString::fromLatin1(value.mid(7)));
}

// --- OAuth ----------------------------------------------------------------------------------

GoogleServer::Response GoogleServer::route(const Request &request)
{
    const QString &path = request.path;
    // The OAuth routes and the sign-in page are matched before the credential check because the
    // client has no token yet when it calls them.
    if (path == QLatin1String("/o/oauth2/v2/auth") && request.method == "GET")
        return authorize(request);
    if (path == QLatin1String("/token") && request.method == "POST")
        return token(request);
    if (path == QLatin1String("/signed-in")) {
        Response page;
        page.contentType = "text/html";
        page.body = "<html><body>Signed in.</body></html>";
        return page;
    }
    // Every route below requires a valid bearer token; a missing or unknown one gets 401 along
    // with a WWW-Authenticate challenge.
    if (!authorized(request)) {
        Response response = driveError(401, QStringLiteral("authError"), QStringLiteral("Invalid Credentials"));
        response.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"https://accounts.google.com/\"")));
        return response;
    }
    // The userinfo route is answered for any method and always reports the address in email as
    // verified.
    if (path == QLatin1String("/oauth2/v3/userinfo"))
        return json(200, QJsonObject{{QStringLiteral("sub"), QStringLiteral("1234567890")},
                                     {QStringLiteral("email"), email},
                                     {QStringLiteral("email_verified"), true}});
    if (path == QLatin1String("/drive/v3/files") && request.method == "GET")
        return listFiles(request);
    // A metadata-only create stores the file with empty content.
    if (path == QLatin1String("/drive/v3/files") && request.method == "POST")
        return createFile(QJsonDocument::fromJson(request.body).object(), {});
    if (path.startsWith(QLatin1String("/drive/v3/files/")) && request.method == "GET") {
        // 16 is the length of "/drive/v3/files/", so whatever follows it, slashes included, is
        // taken as the id.
        const QString id = path.mid(16);
        const File found = file(id);
        if (found.id.isEmpty())
            return driveError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id));
        if (request.query.queryItemValue(QStringLiteral("alt")) != QLatin1String("media"))
            return json(200, fileJson(found, fileMembers({})));
        Response media;
        media.contentType = found.mimeType.toUtf8();
        media.body = found.content;
        // Marks the body for the inherited content pacing, so setDownloadPacing-style slow
        // downloads apply to media only.
        media.paced = true;
        return media;
    }
    if (path == QLatin1String("/upload/drive/v3/files")) {
        const QString type = request.query.queryItemValue(QStringLiteral("uploadType"));
        if (type == QLatin1String("multipart") && request.method == "POST") {
            // Accepts the boundary both quoted and bare.
            static const QRegularExpression boundaryRe(QStringLiteral("boundary=\"?([^\";]+)\"?"));
            const auto match = boundaryRe.match(QString::fromLatin1(request.header("content-type")));
            if (!request.header("content-type").startsWith("multipart/related") || !match.hasMatch())
                return driveError(400, QStringLiteral("badContent"), QStringLiteral("Expected multipart/related."));
            // Each part is cut between two consecutive delimiters, and the header block before the
            // first blank line is dropped along with the CRLF before the next delimiter. For
            // example, "--b\r\nContent-Type:
            // application/json\r\n\r\n{..}\r\n--b\r\n\r\nDATA\r\n--b--" yields "{..}" and "DATA";
            // the closing "--b--" starts with the delimiter, so it ends the last part.
            const QByteArray boundary = "--" + match.captured(1).toLatin1();
            QList<QByteArray> parts;
            qsizetype at = request.body.indexOf(boundary);
            while (at >= 0) {
                const qsizetype next = request.body.indexOf(boundary, at + boundary.size());
                if (next < 0)
                    break;
                QByteArray part = request.body.mid(at + boundary.size(), next - at - boundary.size());
                const qsizetype split = part.indexOf("\r\n\r\n");
                if (split >= 0)
                    parts.append(part.mid(split + 4).chopped(part.endsWith("\r\n") ? 2 : 0));
                at = next;
            }
            // Exactly two parts are expected, metadata first and then content.
            if (parts.size() != 2)
                return driveError(400, QStringLiteral("badContent"), QStringLiteral("Expected two parts."));
            return createFile(QJsonDocument::fromJson(parts[0]).object(), parts[1]);
        }
        if (type == QLatin1String("resumable") && request.method == "POST") {
            const QString id = randomToken("up-");
            const QByteArray announced = request.header("x-upload-content-length");
            // A missing X-Upload-Content-Length is stored as -1, which turns off the length check
            // at the PUT.
            m_uploads.insert(id, {QJsonDocument::fromJson(request.body).object(),
                                  announced.isEmpty() ? -1 : announced.toLongLong()});
            Response response;
            response.contentType = kJsonType;
            // The session URL may point at sessionOrigin instead of this server, so a test can
            // send the PUT elsewhere.
            const QString session = (sessionOrigin.isEmpty() ? origin() : sessionOrigin) +
                                    QStringLiteral("/upload/drive/v3/files?uploadType=resumable&upload_id=") + id;
            response.headers.append(qMakePair(QByteArray("Location"), session.toUtf8()));
            return response;
        }
        if (type == QLatin1String("resumable") && request.method == "PUT") {
            const QString id = request.query.queryItemValue(QStringLiteral("upload_id"));
            if (!m_uploads.contains(id))
                return driveError(404, QStringLiteral("notFound"), QStringLiteral("No such upload session."));
            // take() ends the session, so a repeated PUT to the same upload_id gets 404; the whole
            // content has to arrive in this one PUT.
            const Upload upload = m_uploads.take(id);
            if (upload.length >= 0 && upload.length != request.body.size())
                return driveError(400, QStringLiteral("badContent"), QStringLiteral("Length differs from the announced one."));
            return createFile(upload.metadata, request.body);
        }
    }
    return driveError(404, QStringLiteral("notFound"), QStringLiteral("Not found."));
}

GoogleServer::Response GoogleServer::authorize(const Request &request)
{
    const QUrlQuery &q = request.query;
    // Keeps the whole request query so tests can inspect what the client sent.
    m_lastAuthorization = q;
    const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // Any bad parameter yields an HTML error page with no redirect, the way Google shows it in the
    // browser. The challenge must be 43 characters long, the length of a base64url SHA-256 digest.
    if (q.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != clientId || !isLoopbackRedirect(redirect) ||
        q.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code") ||
        q.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
        q.queryItemValue(QStringLiteral("code_challenge")).size() != 43) {
        Response page;
        page.status = 400;
        page.contentType = "text/html";
        page.body = "<html><body>Error 400: invalid_request</body></html>";
        return page;
    }
    QUrlQuery answer;
    // m_denyNext is one-shot: a single authorisation is refused with access_denied, and later ones
    // proceed normally.
    if (m_denyNext) {
        m_denyNext = false;
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        const QString code = randomToken("4/");
        // The code is stored raw and bound to the redirect URI and the challenge that token()
        // checks at exchange time.
        m_codes.insert(code, {clientId, redirect.toString(), q.queryItemValue(QStringLiteral("code_challenge"))});
        // The code contains '/', so it goes out percent-encoded; the client has to decode it for
        // token() to find it, because token() compares the decoded form value.
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        answer.addQueryItem(QStringLiteral("scope"), q.queryItemValue(QStringLiteral("scope")));
    }
    QString state = q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // One-shot: the echoed state is replaced so that the client's state check can be exercised.
    if (m_tamperNext) {
        m_tamperNext = false;
        state = QStringLiteral("forged");
    }
    answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
    QUrl back = redirect;
    // setQuery replaces any query the registered redirect URI carried with the answer's
    // parameters.
    back.setQuery(answer);
    Response response;
    response.status = 302;
    response.contentType = "text/html";
    response.headers.append(qMakePair(QByteArray("Location"), back.toEncoded()));
    return response;
}

GoogleServer::Response GoogleServer::token(const Request &request)
{
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("Bad content type."));
    // The form is parsed from the body as a URL query, and each value is read fully decoded.
    const QUrlQuery form(QString::fromUtf8(request.body));
    auto value = [&form](const char *name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    // The client secret is required as well as the id; a mismatch in either gives 401
    // invalid_client.
    if (value("client_id") != clientId || value("client_secret") != clientSecret)
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    QJsonObject answer{{QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), accessTokenLifetime},
                       {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/drive openid "
                                                                "https://www.googleapis.com/auth/userinfo.email")}};
    const QString grant = value("grant_type");
    if (grant == QLatin1String("authorization_code")) {
        const QString code = value("code");
        if (!m_codes.contains(code))
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
        // The code is removed before the checks below, so a failed redirect or verifier check also
        // uses it up, and a retry gets invalid_grant.
        const Grant granted = m_codes.take(code);  // a code is good for one exchange only
        // Applies the S256 rule: base64url(SHA-256(code_verifier)) must equal the challenge stored
        // by authorize(). The redirect URI is compared first, so a wrong URI is reported even when
        // the verifier is also wrong.
        const QByteArray challenge = base64Url(QCryptographicHash::hash(value("code_verifier").toLatin1(), QCryptographicHash::Sha256));
        if (granted.redirectUri != value("redirect_uri"))
            return oauthError(400, QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
        if (QString::fromLatin1(challenge) != granted.challenge)
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));
        // Only a code exchange issues a refresh token; a refresh answer carries none, so the
        // client keeps its existing one.
        answer.insert(QStringLiteral("refresh_token"), issueRefreshToken());
        if (sendIdToken) {
            const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                                     {QStringLiteral("aud"), clientId},
                                     {QStringLiteral("email"), email},
                                     {QStringLiteral("email_verified"), true}};
            // The id_token has JWT form (header.claims.signature), but its signature is the
            // literal text "signature", so only its claims can be read.
            answer.insert(QStringLiteral("id_token"),
                          QString::fromLatin1(base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.' +
                                              base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' +
                                              base64Url("signature")));
        }
    } else if (grant == QLatin1String("refresh_token")) {
        // Any refresh token issued so far is accepted. A successful refresh adds a new access
        // token, and earlier access tokens keep working.
        if (!m_refreshTokens.contains(value("refresh_token")))
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
    } else {
        return oauthError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Invalid grant_type."));
    }
    answer.insert(QStringLiteral("access_token"), issueAccessToken());
    return json(200, answer);
}

// --- files ----------------------------------------------------------------------------------

QJsonObject GoogleServer::fileJson(const File &f, const QStringList &members) const
{
    // Builds every member and then keeps only the requested ones, so unknown names in the mask are
    // dropped without error.
    QJsonObject all{{QStringLiteral("kind"), QStringLiteral("drive#file")},
                    {QStringLiteral("id"), f.id},
                    {QStringLiteral("name"), f.name},
                    {QStringLiteral("mimeType"), f.mimeType},
                    {QStringLiteral("trashed"), f.trashed},
                    {QStringLiteral("parents"), QJsonArray::fromStringList(f.parents)},
                    {QStringLiteral("webViewLink"), origin() + QStringLiteral("/file/d/") + f.id + QStringLiteral("/view")}};
    // Folders get no size. For a folder, members ["id", "size"] therefore give only "id".
    if (f.mimeType != QLatin1String(kFolderType))
        all.insert(QStringLiteral("size"), QString::number(f.content.size()));  // int64 travels as a string
    QJsonObject picked;
    for (const QString &member : members) {
        if (all.contains(member))
            picked.insert(member, all.value(member));
    }
    return picked;
}

GoogleServer::Response GoogleServer::listFiles(const Request &request)
{
    // The subset of the search syntax that clients of this server use, joined by "and".
    QList<std::function<bool(const File &)>> tests;
    const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    if (!q.trimmed().isEmpty()) {
        static const QRegularExpression inParents(QStringLiteral("^'([^']*)' in parents$"));
        static const QRegularExpression trashed(QStringLiteral("^trashed\\s*=\\s*(true|false)$"));
        static const QRegularExpression equals(QStringLiteral("^(name|mimeType)\\s*=\\s*'([^']*)'$"));
        // Clauses are ANDed together. Each one must match a pattern as a whole, and anything else
        // makes the whole query fail with 400. With no q at all, every file is listed, trashed
        // ones included.
        const QStringList clauses = q.split(QStringLiteral(" and "));
        for (const QString &raw : clauses) {
            const QString clause = raw.trimmed();
            if (auto m = inParents.match(clause); m.hasMatch()) {
                const QString parent = m.captured(1);
                tests.append([parent](const File &f) { return f.parents.contains(parent); });
            } else if (auto t = trashed.match(clause); t.hasMatch()) {
                const bool wanted = t.captured(1) == QLatin1String("true");
                tests.append([wanted](const File &f) { return f.trashed == wanted; });
            } else if (auto e = equals.match(clause); e.hasMatch()) {
                const bool byName = e.captured(1) == QLatin1String("name");
                const QString text = e.captured(2);
                tests.append([byName, text](const File &f) { return (byName ? f.name : f.mimeType) == text; });
            } else {
                return driveError(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value"));
            }
        }
    }
    QList<File> matching;
    for (const File &f : m_files) {
        bool keep = true;
        for (const auto &test : tests)
            keep = keep && test(f);
        if (keep)
            matching.append(f);
    }
    // Drive lists 100 files a page unless asked for more, and at most 1000.
    int size = pageSize;
    if (request.query.hasQueryItem(QStringLiteral("pageSize"))) {
        bool ok = false;
        size = request.query.queryItemValue(QStringLiteral("pageSize")).toInt(&ok);
        if (!ok || size < 1 || size > kMaxPageSize)
            return driveError(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value"));
        // An explicit pageSize is first checked against 1..kMaxPageSize and then capped by the
        // pageSize member, so the server may return fewer than asked. For example, asking for 500
        // with a member of 100 gives pages of 100.
        size = qMin(size, pageSize);
    }
    const QString tokenText = request.query.queryItemValue(QStringLiteral("pageToken"));
    qsizetype offset = 0;
    if (!tokenText.isEmpty()) {
        bool ok = false;
        // A token is "page-" followed by an offset; mid(5) skips the prefix. An offset equal to
        // the match count is allowed and yields an empty page.
        offset = tokenText.mid(5).toLongLong(&ok);
        if (!tokenText.startsWith(QLatin1String("page-")) || !ok || offset < 0 || offset > matching.size())
            return driveError(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value"));
    }
    const QStringList members = fileMembers(request.query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded));
    QJsonArray page;
    for (qsizetype i = offset; i < matching.size() && i < offset + size; ++i)
        page.append(fileJson(matching[i], members));
    QJsonObject answer{{QStringLiteral("kind"), QStringLiteral("drive#fileList")},
                       {QStringLiteral("incompleteSearch"), false},
                       {QStringLiteral("files"), page}};
    // With 250 matches and a size of 100, the tokens are page-100 and page-200; the third page
    // holds 50 files and carries no token.
    if (offset + size < matching.size())
        answer.insert(QStringLiteral("nextPageToken"), QStringLiteral("page-%1").arg(offset + size));
    return json(200, answer);
}

GoogleServer::Response GoogleServer::createFile(const QJsonObject &metadata, const QByteArray &content)
{
    File created;
    // A missing name or mimeType falls back to "Untitled" or "application/octet-stream".
    created.name = metadata.value(QStringLiteral("name")).toString(QStringLiteral("Untitled"));
    created.mimeType = metadata.value(QStringLiteral("mimeType")).toString(QStringLiteral("application/octet-stream"));
    const QJsonArray parents = metadata.value(QStringLiteral("parents")).toArray();
    for (const QJsonValue &parent : parents) {
        const QString id = parent.toString();
        // Each parent must be "root" or an existing folder. An unknown id finds a default File
        // with an empty mimeType, so it fails here with 404.
        if (id != QLatin1String("root") && file(id).mimeType != QLatin1String(kFolderType))
            return driveError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id));
        created.parents.append(id);
    }
    created.content = content;
    // No parents in the metadata leaves created.parents empty, and addFile() then files the new
    // file under "root".
    const QString id = addFile(created);
    // The answer always has this fixed member set, whatever fields mask the request sent.
    return json(200, fileJson(file(id), {QStringLiteral("kind"), QStringLiteral("id"), QStringLiteral("name"),
                                         QStringLiteral("mimeType"), QStringLiteral("parents")}));
}

} // namespace zk::test
