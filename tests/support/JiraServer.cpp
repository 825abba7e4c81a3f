/*
 * Plays a Jira server for tests, optionally behind a path prefix. It offers cookie sessions on
 * /rest/auth/1/session, the current user, issues with their attachments, attachment downloads,
 * multipart attachment uploads and static files such as a generated PNG avatar. requestPath()
 * strips the prefix, so route() matches paths without it. route() serves static GETs first, then
 * the session resource, and refuses any other /rest/ path when no session cookie is present.
 * Uploads read each part's Content-Disposition with the parameter parser below, so stored file
 * names follow that parser's decoding. Issues, users and sessions live in memory, and attachment
 * ids come from one counter.
 */
#include "tests/support/JiraServer.h"

#include <QBuffer>
#include <QStringDecoder>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

namespace zk::test {

namespace {
// How a Jira server reads the parameters of a part's Content-Disposition: Apache Commons FileUpload's
// ParameterParser, with the decoding of its newer versions, written from its published algorithm so
// that a name sent in a form the real server reads differently is stored here just as differently.
// (FileUpload then trims the file name, and Jira's REST layer keeps only what follows its last "/";
// no form of sending can keep those, so this server does not apply them.)

// java.lang.Character.isWhitespace for one UTF-16 unit.
bool isJavaWhitespace(QChar c)
{
    // The three no-break spaces are excluded first because their category is Separator_Space,
    // which would otherwise count them.
    const ushort u = c.unicode();
    if (u == 0x00A0 || u == 0x2007 || u == 0x202F)
        return false;
    // Tab through carriage return and the four separators 0x1C–0x1F count as white space even
    // though their categories are not separators.
    if ((u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x1F))
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// A charset name of a MIME text, or nothing when this server (like a JVM without it) has no decoder.
std::optional<QStringConverter::Encoding> charsetNamed(const QString &name)
{
    // Names match in lower case. The ASCII aliases map to Latin1, which decodes ASCII bytes the
    // same way, and "utf8" is mapped explicitly.
    const QString lower = name.toLower();
    if (lower == QLatin1String("us-ascii") || lower == QLatin1String("x-us-ascii"))
        return QStringConverter::Latin1;
    if (lower == QLatin1String("utf8"))
        return QStringConverter::Utf8;
    // An unknown name gives an empty optional, which every caller treats as a charset it cannot
    // decode.
    return QStringConverter::encodingForName(lower.toLatin1().constData());
}

// One RFC 2047 encoded word; nothing with parseError set when the word is not one (it then stays as
// it is), nothing without when its charset or encoding is unknown (the whole value then stays).
std::optional<QString> decodeWord(const QString &word, bool *parseError)
{
    *parseError = true;
    // The search starts at 2 to skip the leading "=?". Example: in "=?UTF-8?Q?a_b?=", charsetEnd
    // is 7, encodingEnd is 9 and textEnd is 13, so the encoding is "Q" and the text "a_b" decodes
    // to "a b".
    const qsizetype charsetEnd = word.indexOf(QLatin1Char('?'), 2);
    if (charsetEnd < 0)
        return std::nullopt;
    const qsizetype encodingEnd = word.indexOf(QLatin1Char('?'), charsetEnd + 1);
    if (encodingEnd < 0)
        return std::nullopt;
    const qsizetype textEnd = word.indexOf(QLatin1String("?="), encodingEnd + 1);
    if (textEnd < 0)
        return std::nullopt;
    *parseError = false;
    // Past this point the word has the encoded-word shape, so any failure below keeps the whole
    // value rather than just this word.
    const QString encoding = word.mid(charsetEnd + 1, encodingEnd - charsetEnd - 1);
    const QByteArray text = word.mid(encodingEnd + 1, textEnd - encodingEnd - 1).toLatin1();
    // An empty text returns an empty string before the charset is looked up, so even an unknown
    // charset passes in this case.
    if (text.isEmpty())
        return QString();
    QByteArray bytes;
    // The encoding letter is compared case-sensitively, so a lower-case "b" or "q" counts as
    // unknown.
    if (encoding == QLatin1String("B")) {
        // Invalid Base64 aborts the decoding instead of skipping the bad characters.
        const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    } else if (encoding == QLatin1String("Q")) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '_') {
                bytes += ' ';
            } else if (text[i] == '=') {
                bool ok = false;
                const int value = text.mid(i + 1, 2).toInt(&ok, 16);
                // An escape needs two hex digits after "=". The size test rejects an escape cut
                // short at the end, such as "a=4", where toInt alone would still succeed on "4".
                if (!ok || i + 2 >= text.size())
                    return std::nullopt;
                bytes += static_cast<char>(value);
                i += 2;
            } else {
                bytes += text[i];
            }
        }
    } else {
        return std::nullopt;
    }
    // The charset is the text between "=?" and the first "?" after it.
    const auto charset = charsetNamed(word.mid(2, charsetEnd - 2));
    if (!charset)
        return std::nullopt;
    QStringDecoder decoder(*charset);
    return QString(decoder.decode(bytes));
}

// MimeUtility.decodeText: the encoded words of a text decoded, the white space between two of them
// dropped; nothing when a word can't be decoded (the caller keeps the value as it was).
std::optional<QString> decodeMimeText(const QString &text)
{
    // Text without "=?" is returned unchanged, with its white space intact.
    if (!text.contains(QLatin1String("=?")))
        return text;
    const auto isLinearWhitespace = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    QString decoded;
    QString whitespace;
    bool pendingWhitespace = false;
    bool previousEncoded = false;
    qsizetype offset = 0;
    while (offset < text.size()) {
        // A run of white space is held back. It is written before a plain word, or before an
        // encoded word that follows a plain one. Between two encoded words it is dropped, so
        // "=?UTF-8?Q?a?= =?UTF-8?Q?b?=" gives "ab", while "x =?UTF-8?Q?a?=" gives "x a".
        if (isLinearWhitespace(text[offset])) {
            const qsizetype start = offset;
            while (offset < text.size() && isLinearWhitespace(text[offset]))
                ++offset;
            whitespace = text.mid(start, offset - start);
            // White space at the very end is never pending, so trailing white space is lost from
            // any text that contains "=?".
            pendingWhitespace = offset < text.size();
            continue;
        }
        const qsizetype start = offset;
        while (offset < text.size() && !isLinearWhitespace(text[offset]))
            ++offset;
        const QString word = text.mid(start, offset - start);
        if (word.startsWith(QLatin1String("=?"))) {
            bool parseError = false;
            const auto plain = decodeWord(word, &parseError);
            // Some words have the encoded-word shape but an unknown charset or encoding, or bad
            // Base64 or Q data. Such a word makes the whole text undecodable. A word starting with
            // "=?" that lacks the shape falls through and is kept as plain text.
            if (!parseError && !plain)
                return std::nullopt;
            if (plain) {
                if (!previousEncoded && pendingWhitespace)
                    decoded += whitespace;
                pendingWhitespace = false;
                previousEncoded = true;
                decoded += *plain;
                continue;
            }
        }
        if (pendingWhitespace)
            decoded += whitespace;
        pendingWhitespace = false;
        previousEncoded = false;
        decoded += word;
    }
    return decoded;
}

// RFC2231Utility.decodeText: "charset'language'percent-encoded bytes".
std::optional<QString> decodeRfc2231(const QString &text)
{
    // Without two apostrophes the text is not in the extended form and is returned as it is.
    const qsizetype first = text.indexOf(QLatin1Char('\''));
    if (first < 0)
        return text;
    const qsizetype second = text.indexOf(QLatin1Char('\''), first + 1);
    if (second < 0)
        return text;
    QByteArray bytes;
    const QString encoded = text.mid(second + 1);
    for (qsizetype i = 0; i < encoded.size();) {
        const QChar c = encoded[i++];
        if (c == QLatin1Char('%')) {
            // A "%" with fewer than two characters after it ends the decoding and drops the rest.
            // For example, "abc%4" keeps "abc".
            if (i > encoded.size() - 2)
                break;
            bool ok = false;
            const int value = encoded.mid(i, 2).toInt(&ok, 16);
            // Non-hex digits after "%" give a zero byte instead of an error, and both characters
            // are still consumed.
            bytes += static_cast<char>(ok ? value : 0);
            i += 2;
        } else {
            // Any other character keeps only its low eight bits as the byte.
            bytes += static_cast<char>(c.unicode() & 0xFF);
        }
    }
    // The language between the apostrophes is ignored. An unknown charset makes the caller keep
    // the raw value, apostrophes included.
    const auto charset = charsetNamed(text.left(first));
    if (!charset)
        return std::nullopt;
    QStringDecoder decoder(*charset);
    return QString(decoder.decode(bytes));
}

// ParameterParser.parse(text, ';') with lower-case names. A parameter without "=" maps to a null text.
QMap<QString, QString> parseParameters(const QString &text)
{
    QMap<QString, QString> parameters;
    qsizetype pos = 0;
    // getToken: white space trimmed, then, for a value, one pair of enclosing quote marks taken away.
    const auto token = [&text](qsizetype from, qsizetype to, bool quoted) {
        while (from < to && isJavaWhitespace(text[from]))
            ++from;
        while (to > from && isJavaWhitespace(text[to - 1]))
            --to;
        // Quote marks are removed only when both ends carry one after trimming. Backslash escapes
        // inside stay as sent.
        if (quoted && to - from >= 2 && text[from] == QLatin1Char('"') && text[to - 1] == QLatin1Char('"')) {
            ++from;
            --to;
        }
        // An empty or all-space token is a null QString, so "filename=" and a bare "filename" both
        // map to a null value.
        return to > from ? text.mid(from, to - from) : QString();
    };
    while (pos < text.size()) {
        const qsizetype nameStart = pos;
        // A name runs to the first "=" or ";", so a name cannot contain either.
        while (pos < text.size() && text[pos] != QLatin1Char('=') && text[pos] != QLatin1Char(';'))
            ++pos;
        QString name = token(nameStart, pos, false);
        QString value;
        if (pos < text.size() && text[pos] == QLatin1Char('=')) {
            ++pos;
            // parseQuotedToken: ";" ends the value only outside quote marks; a quote mark right after
            // a backslash neither opens nor closes them. Nothing is unescaped.
            const qsizetype valueStart = pos;
            bool quoted = false;
            bool escaped = false;
            while (pos < text.size()) {
                const QChar c = text[pos];
                if (!quoted && c == QLatin1Char(';'))
                    break;
                if (!escaped && c == QLatin1Char('"'))
                    quoted = !quoted;
                // Only a backslash that is not itself escaped sets escaped. After a doubled
                // backslash, a quote mark toggles quoting again.
                escaped = !escaped && c == QLatin1Char('\\');
                ++pos;
            }
            value = token(valueStart, pos, true);
            // Null values skip decoding. Names ending in "*" get RFC 2231 decoding and the others
            // get encoded-word decoding. When decoding fails, the raw value stays.
            if (!value.isNull()) {
                const bool extended = name.endsWith(QLatin1Char('*'));
                const auto decoded = extended ? decodeRfc2231(value) : decodeMimeText(value);
                if (decoded)
                    value = *decoded;
            }
        }
        if (pos < text.size() && text[pos] == QLatin1Char(';'))
            ++pos;
        // Parameters with an empty name are dropped. Because "filename*" and "filename" share the
        // key "filename", whichever comes later replaces the other.
        if (!name.isEmpty()) {
            if (name.endsWith(QLatin1Char('*')))
                name.chop(1);
            parameters.insert(name.toLower(), value);
        }
    }
    return parameters;
}
} // namespace

std::optional<QString> JiraServer::fileNameOf(const QByteArray &contentDisposition)
{
    // The header bytes are read as UTF-8 before any parameter decoding.
    const QString text = QString::fromUtf8(contentDisposition).trimmed();
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("form-data")) && !lower.startsWith(QLatin1String("attachment")))
        return std::nullopt;
    // The disposition type itself parses as a parameter with a null value, such as "form-data",
    // and is never looked up here.
    const QMap<QString, QString> parameters = parseParameters(text);
    const auto found = parameters.constFind(QStringLiteral("filename"));
    if (found == parameters.constEnd())
        return std::nullopt;
    // A "filename" without a value is still a file part, of an empty name.
    return found->isNull() ? QString(QLatin1String("")) : *found;
}

// Only form-data parts have a field name. Other parts, and parts without a name parameter, give an
// empty or null string, which upload() never treats as "file".
QString JiraServer::fieldNameOf(const QByteArray &contentDisposition)
{
    const QString text = QString::fromUtf8(contentDisposition).trimmed();
    if (!text.toLower().startsWith(QLatin1String("form-data")))
        return {};
    return parseParameters(text).value(QStringLiteral("name"));
}

// A trailing slash is cut from the prefix, so baseUrl() and requestPath() can add "/" themselves.
// For example, "/jira/" becomes "/jira".
JiraServer::JiraServer(const QString &pathPrefix, QObject *parent)
    : LoopbackHttpServer(parent)
    , m_prefix(pathPrefix.endsWith(QLatin1Char('/')) ? pathPrefix.chopped(1) : pathPrefix)
{
    // The avatar is drawn and PNG-encoded once here. It is served at /secure/useravatar, the
    // address userJson() builds for users without their own avatarUrl.
    QImage avatar(48, 48, QImage::Format_ARGB32);
    avatar.fill(QColor(0x33, 0x66, 0xcc));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    avatar.save(&png, "PNG");
    setStaticFile(QStringLiteral("/secure/useravatar"), png.data(), "image/png");
}

JiraServer::~JiraServer() = default;

QString JiraServer::baseUrl() const
{
    return origin() + m_prefix + QLatin1Char('/');
}

// The moment is converted to UTC and given a literal +0000 offset. For example, 14:05 on a +02:00
// clock comes out as ...T12:05:00.000+0000.
QString JiraServer::jiraTime(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+0000");
}

void JiraServer::addUser(const User &user)
{
    // Adding a user again under the same name replaces the earlier entry, password included.
    m_users.insert(user.name, user);
}

void JiraServer::addIssue(const QString &key, const QList<Attachment> &attachments)
{
    // Attachments without an id take the next number from the counter that uploads also use.
    // Adding an existing key again replaces its whole list.
    QList<Attachment> list;
    for (Attachment attachment : attachments) {
        if (attachment.id.isEmpty())
            attachment.id = QString::number(m_nextId++);
        list.append(attachment);
    }
    m_issues.insert(key, list);
}

QList<JiraServer::Attachment> JiraServer::attachments(const QString &key) const
{
    return m_issues.value(key);
}

void JiraServer::redirectNext(const QString &pathContains, const QString &location, int times)
{
    // The 302 is queued through answerNext for the given number of requests whose path contains
    // the text.
    Response response;
    response.status = 302;
    response.contentType = "text/plain";
    response.headers.append({"Location", location.toUtf8()});
    answerNext(pathContains, response, times);
}

void JiraServer::setStaticFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType)
{
    m_static.insert(path, {bytes, contentType});
}

QString JiraServer::requestPath(const QByteArray &target) const
{
    // Paths under the prefix lose it: with prefix "/jira", "/jira/rest/x" becomes "/rest/x". Paths
    // outside it, including "/jira" alone, get a marker that matches no route, so they end in the
    // final 404.
    const QString path = LoopbackHttpServer::requestPath(target);
    if (m_prefix.isEmpty())
        return path;
    if (path.startsWith(m_prefix + QLatin1Char('/')))
        return path.mid(m_prefix.size());
    return QStringLiteral("/<outside prefix>") + path;
}

// --- Jira resources -------------------------------------------------------------------------

JiraServer::Response JiraServer::json(int status, const QJsonValue &value) const
{
    // Arrays and objects are written compact. Any other value, such as a plain string, is written
    // as an empty object.
    Response response;
    response.status = status;
    response.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return response;
}

JiraServer::Response JiraServer::error(int status, const QString &message) const
{
    // The message goes into errorMessages, and errors stays an empty object.
    return json(status, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{message}},
                                    {QStringLiteral("errors"), QJsonObject()}});
}

QString JiraServer::sessionUser(const Request &request) const
{
    // Each JSESSIONID cookie is tried in order, and the first one naming a live session wins.
    // Unknown or absent cookies give an empty user, which route() treats as not signed in.
    for (const QByteArray &pair : request.header("cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed.startsWith("JSESSIONID=")) {
            // 11 is the length of "JSESSIONID=".
            const QString value = QString::fromUtf8(trimmed.mid(11));
            if (m_sessions.contains(value))
                return m_sessions.value(value);
        }
    }
    return {};
}

QJsonValue JiraServer::userJson(const User &user) const
{
    // The default avatar address carries ownerId, and the smaller sizes append a size parameter to
    // the same address.
    const QString avatar = user.avatarUrl.isEmpty()
                               ? baseUrl() + QStringLiteral("secure/useravatar?ownerId=") + user.name
                               : user.avatarUrl;
    return QJsonObject{
        {QStringLiteral("self"), baseUrl() + QStringLiteral("rest/api/2/user?username=") + user.name},
        {QStringLiteral("key"), user.key},
        {QStringLiteral("name"), user.name},
        {QStringLiteral("emailAddress"), user.email},
        {QStringLiteral("avatarUrls"),
         QJsonObject{{QStringLiteral("48x48"), avatar},
                     {QStringLiteral("24x24"), avatar + QStringLiteral("&size=small")},
                     {QStringLiteral("16x16"), avatar + QStringLiteral("&size=xsmall")},
                     {QStringLiteral("32x32"), avatar + QStringLiteral("&size=medium")}}},
        {QStringLiteral("displayName"), user.displayName},
        {QStringLiteral("active"), true},
        {QStringLiteral("timeZone"), user.timeZone},
    };
}

QJsonValue JiraServer::attachmentJson(const Attachment &attachment) const
{
    // Without an explicit contentUrl, the download address is built from the id and the
    // percent-encoded file name. It points at the /secure/attachment/ route, which reads only the
    // id.
    const QString content = attachment.contentUrl.isEmpty()
                                ? baseUrl() + QStringLiteral("secure/attachment/") + attachment.id + QLatin1Char('/') +
                                      QString::fromLatin1(QUrl::toPercentEncoding(attachment.filename))
                                : attachment.contentUrl;
    // An empty created stamp is filled with the current time on every call, so it can differ
    // between answers. A size that is undefined or null reports the content's byte count.
    return QJsonObject{
        {QStringLiteral("self"), baseUrl() + QStringLiteral("rest/api/2/attachment/") + attachment.id},
        {QStringLiteral("id"), attachment.id},
        {QStringLiteral("filename"), attachment.filename},
        {QStringLiteral("created"), attachment.created.isEmpty() ? jiraTime(QDateTime::currentDateTimeUtc())
                                                                 : attachment.created},
        {QStringLiteral("size"), attachment.size.isUndefined() || attachment.size.isNull() ? QJsonValue(double(attachment.content.size()))
                                                               : attachment.size},
        {QStringLiteral("mimeType"), attachment.mimeType},
        {QStringLiteral("content"), content},
    };
}

JiraServer::Response JiraServer::route(const Request &request)
{
    const QString &path = request.path;
    const QString user = sessionUser(request);

    // Static files are matched before any session check, so they need no sign-in.
    if (request.method == "GET" && m_static.contains(path)) {
        Response response;
        response.body = m_static.value(path).first;
        response.contentType = m_static.value(path).second;
        return response;
    }
    if (path == QLatin1String("/rest/auth/1/session")) {
        // Login needs no session. An unknown user fails exactly like a wrong password.
        if (request.method == "POST") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString name = body.value(QStringLiteral("username")).toString();
            const auto found = m_users.constFind(name);
            if (found == m_users.constEnd() || found->password != body.value(QStringLiteral("password")).toString())
                return error(401, QStringLiteral("Login failed"));
            // Each login adds a new random upper-case session id and leaves older sessions valid.
            const QString value = QUuid::createUuid().toString(QUuid::Id128).toUpper();
            m_sessions.insert(value, name);
            Response response = json(200, QJsonObject{
                {QStringLiteral("session"), QJsonObject{{QStringLiteral("name"), QStringLiteral("JSESSIONID")},
                                                        {QStringLiteral("value"), value}}},
                {QStringLiteral("loginInfo"), QJsonObject{{QStringLiteral("failedLoginCount"), 1},
                                                          {QStringLiteral("loginCount"), 12},
                                                          {QStringLiteral("lastFailedLoginTime"),
                                                           QStringLiteral("2017-03-14T09:00:00.000+0000")},
                                                          {QStringLiteral("previousLoginTime"),
                                                           QStringLiteral("2017-03-15T10:20:30.123+0000")}}}});
            // The cookie path is the prefix, or "/" when there is none.
            response.headers.append({"Set-Cookie", "JSESSIONID=" + value.toUtf8() + "; Path=" +
                                                       (m_prefix.isEmpty() ? QByteArray("/") : m_prefix.toUtf8()) +
                                                       "; HttpOnly"});
            return response;
        }
        // GET and DELETE on the session need a cookie. Other methods with a valid session fall
        // through to the final 404.
        if (user.isEmpty())
            return error(401, QStringLiteral("You are not authenticated. Authentication required to perform this operation."));
        if (request.method == "GET") {
            return json(200, QJsonObject{
                {QStringLiteral("self"), baseUrl() + QStringLiteral("rest/api/latest/user?username=") + user},
                {QStringLiteral("name"), user},
                {QStringLiteral("loginInfo"), QJsonObject{{QStringLiteral("failedLoginCount"), 1},
                                                          {QStringLiteral("loginCount"), 12}}}});
        }
        if (request.method == "DELETE") {
            // key(user) finds one session id of this user, which may not be the cookie's own when
            // the user holds several.
            m_sessions.remove(m_sessions.key(user));
            Response response;
            response.status = 204;
            return response;
        }
    }
    // Every other /rest/ path needs a session. The /secure/attachment/ route checks for one itself
    // below.
    if (user.isEmpty() && path.startsWith(QLatin1String("/rest/")))
        return error(401, QStringLiteral("You are not authenticated. Authentication required to perform this operation."));
    if (path == QLatin1String("/rest/api/2/myself") && request.method == "GET")
        return json(200, userJson(m_users.value(user)));
    if (path.startsWith(QLatin1String("/rest/api/2/issue/"))) {
        // 18 is the length of "/rest/api/2/issue/". For example,
        // "/rest/api/2/issue/AB-1/attachments" splits into "AB-1" and "attachments".
        const QStringList parts = path.mid(18).split(QLatin1Char('/'));
        const QString key = parts.value(0);
        if (!m_issues.contains(key))
            return error(404, QStringLiteral("Issue Does Not Exist"));
        // The issue id and self address are the same for every key. Other methods or deeper paths
        // on a known issue fall through to the final 404.
        if (parts.size() == 1 && request.method == "GET") {
            QJsonArray list;
            for (const Attachment &attachment : m_issues.value(key))
                list.append(attachmentJson(attachment));
            return json(200, QJsonObject{
                {QStringLiteral("id"), QStringLiteral("10001")},
                {QStringLiteral("key"), key},
                {QStringLiteral("self"), baseUrl() + QStringLiteral("rest/api/2/issue/10001")},
                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("summary"), QStringLiteral("An issue")},
                                                       {QStringLiteral("attachment"), list}}}});
        }
        if (parts.size() == 2 && parts[1] == QLatin1String("attachments") && request.method == "POST")
            return upload(request, key);
    }
    if (path.startsWith(QLatin1String("/secure/attachment/")) && request.method == "GET") {
        if (user.isEmpty())
            return error(401, QStringLiteral("You are not authenticated."));
        // 19 is the length of "/secure/attachment/". Only the segment after it, the id, is used,
        // so the file name in the address is ignored.
        const QString id = path.mid(19).section(QLatin1Char('/'), 0, 0);
        for (const auto &list : std::as_const(m_issues)) {
            for (const Attachment &attachment : list) {
                if (attachment.id == id) {
                    Response response;
                    response.contentType = "application/octet-stream";
                    response.body = attachment.content;
                    // paced lets the body go out under the content pacing the base class has been
                    // given.
                    response.paced = true;
                    return response;
                }
            }
        }
        return error(404, QStringLiteral("The attachment does not exist."));
    }
    return error(404, QStringLiteral("No resource at this address."));
}

JiraServer::Response JiraServer::upload(const Request &request, const QString &key)
{
    const QByteArray token = request.header("x-atlassian-token");
    // Both spellings of the XSRF opt-out header are accepted. Anything else, including a missing
    // header, gets a plain-text 403 before the body is read.
    if (token != "no-check" && token != "nocheck") {
        Response response;
        response.status = 403;
        response.contentType = "text/plain";
        response.body = "XSRF check failed";
        return response;
    }
    const QByteArray type = request.header("content-type");
    // 9 is the length of "boundary=". For example, "multipart/form-data; boundary=xyz" gives the
    // boundary "xyz".
    const int at = static_cast<int>(type.indexOf("boundary="));
    if (!type.startsWith("multipart/form-data") || at < 0)
        return error(415, QStringLiteral("The request is not multipart form data."));
    QByteArray boundary = type.mid(at + 9);
    // Quote marks around the boundary are removed by dropping its first and last byte.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    // m_lastParts holds only the parts of the latest upload that passed the header checks.
    m_lastParts.clear();
    // route() has already checked that the key exists, so this reference adds no issue.
    QList<Attachment> &list = m_issues[key];
    QJsonArray created;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // A delimiter followed by "--" closes the body.
        if (request.body.mid(pos, 2) == "--")
            break;
        pos += 2;  // CRLF
        // A part ends at CRLF followed by the next delimiter. A body with no further delimiter
        // stops parsing and keeps the parts read so far.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = request.body.mid(pos, next - pos);
        const qsizetype split = part.indexOf("\r\n\r\n");
        Part parsed;
        for (const QByteArray &line : part.left(split).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            // Header names are matched case-insensitively. 20 and 13 are the lengths of the two
            // header prefixes.
            if (trimmed.toLower().startsWith("content-disposition:")) {
                const QByteArray value = trimmed.mid(20);
                parsed.name = fieldNameOf(value);
                // A part without a filename parameter records a null file name.
                parsed.filename = fileNameOf(value).value_or(QString());
            } else if (trimmed.toLower().startsWith("content-type:")) {
                parsed.contentType = trimmed.mid(13).trimmed();
            }
        }
        parsed.data = part.mid(split + 4);
        m_lastParts.append(parsed);
        // Only parts whose field name is exactly "file" become attachments, in the order sent. All
        // parts are still recorded in m_lastParts.
        if (parsed.name == QLatin1String("file")) {
            Attachment attachment;
            attachment.id = QString::number(m_nextId++);
            attachment.filename = parsed.filename;
            attachment.content = parsed.data;
            attachment.created = jiraTime(QDateTime::currentDateTimeUtc());
            list.append(attachment);
            created.append(attachmentJson(attachment));
        }
        // Resuming at next + 2 skips the CRLF, so pos lands on the next delimiter.
        pos = next + 2;
    }
    // A successful upload answers with an array of only the attachments created by this request.
    if (created.isEmpty())
        return error(400, QStringLiteral("No file part named \u201Cfile\u201D was sent."));
    return json(200, created);
}

} // namespace zk::test
