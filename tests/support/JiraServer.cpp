#include "tests/support/JiraServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

namespace zk::test {

namespace {
// Reads a quoted-string parameter value (backslash escapes) or a token, from position i on.
QString parameterValue(const QByteArray &line, int i)
{
    QByteArray value;
    if (i < line.size() && line.at(i) == '"') {
        for (++i; i < line.size() && line.at(i) != '"'; ++i) {
            if (line.at(i) == '\\' && i + 1 < line.size())
                ++i;
            value += line.at(i);
        }
    } else {
        while (i < line.size() && line.at(i) != ';')
            value += line.at(i++);
        value = value.trimmed();
    }
    return QString::fromUtf8(value);
}

QString dispositionParameter(const QByteArray &line, const QByteArray &name)
{
    // The parameter must start after "; " so that "filename=" is not taken for "name=".
    int from = 0;
    while (true) {
        const int at = line.indexOf(name + '=', from);
        if (at < 0)
            return {};
        if (at > 0 && (line.at(at - 1) == ' ' || line.at(at - 1) == ';'))
            return parameterValue(line, at + static_cast<int>(name.size()) + 1);
        from = at + 1;
    }
}
} // namespace

JiraServer::JiraServer(const QString &pathPrefix, QObject *parent)
    : LoopbackHttpServer(parent)
    , m_prefix(pathPrefix.endsWith(QLatin1Char('/')) ? pathPrefix.chopped(1) : pathPrefix)
{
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

QString JiraServer::jiraTime(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+0000");
}

void JiraServer::addUser(const User &user)
{
    m_users.insert(user.name, user);
}

void JiraServer::addIssue(const QString &key, const QList<Attachment> &attachments)
{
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

void JiraServer::redirectNext(const QString &pathContains, const QString &location)
{
    Response response;
    response.status = 302;
    response.contentType = "text/plain";
    response.headers.append({"Location", location.toUtf8()});
    answerNext(pathContains, response);
}

void JiraServer::setStaticFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType)
{
    m_static.insert(path, {bytes, contentType});
}

QString JiraServer::requestPath(const QByteArray &target) const
{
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
    Response response;
    response.status = status;
    response.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return response;
}

JiraServer::Response JiraServer::error(int status, const QString &message) const
{
    return json(status, QJsonObject{{QStringLiteral("errorMessages"), QJsonArray{message}},
                                    {QStringLiteral("errors"), QJsonObject()}});
}

QString JiraServer::sessionUser(const Request &request) const
{
    for (const QByteArray &pair : request.header("cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed.startsWith("JSESSIONID=")) {
            const QString value = QString::fromUtf8(trimmed.mid(11));
            if (m_sessions.contains(value))
                return m_sessions.value(value);
        }
    }
    return {};
}

QJsonValue JiraServer::userJson(const User &user) const
{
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
    const QString content = attachment.contentUrl.isEmpty()
                                ? baseUrl() + QStringLiteral("secure/attachment/") + attachment.id + QLatin1Char('/') +
                                      QString::fromLatin1(QUrl::toPercentEncoding(attachment.filename))
                                : attachment.contentUrl;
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

    if (request.method == "GET" && m_static.contains(path)) {
        Response response;
        response.body = m_static.value(path).first;
        response.contentType = m_static.value(path).second;
        return response;
    }
    if (path == QLatin1String("/rest/auth/1/session")) {
        if (request.method == "POST") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString name = body.value(QStringLiteral("username")).toString();
            const auto found = m_users.constFind(name);
            if (found == m_users.constEnd() || found->password != body.value(QStringLiteral("password")).toString())
                return error(401, QStringLiteral("Login failed"));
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
            response.headers.append({"Set-Cookie", "JSESSIONID=" + value.toUtf8() + "; Path=" +
                                                       (m_prefix.isEmpty() ? QByteArray("/") : m_prefix.toUtf8()) +
                                                       "; HttpOnly"});
            return response;
        }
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
            m_sessions.remove(m_sessions.key(user));
            Response response;
            response.status = 204;
            return response;
        }
    }
    if (user.isEmpty() && path.startsWith(QLatin1String("/rest/")))
        return error(401, QStringLiteral("You are not authenticated. Authentication required to perform this operation."));
    if (path == QLatin1String("/rest/api/2/myself") && request.method == "GET")
        return json(200, userJson(m_users.value(user)));
    if (path.startsWith(QLatin1String("/rest/api/2/issue/"))) {
        const QStringList parts = path.mid(18).split(QLatin1Char('/'));
        const QString key = parts.value(0);
        if (!m_issues.contains(key))
            return error(404, QStringLiteral("Issue Does Not Exist"));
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
        const QString id = path.mid(19).section(QLatin1Char('/'), 0, 0);
        for (const auto &list : std::as_const(m_issues)) {
            for (const Attachment &attachment : list) {
                if (attachment.id == id) {
                    Response response;
                    response.contentType = "application/octet-stream";
                    response.body = attachment.content;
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
    if (token != "no-check" && token != "nocheck") {
        Response response;
        response.status = 403;
        response.contentType = "text/plain";
        response.body = "XSRF check failed";
        return response;
    }
    const QByteArray type = request.header("content-type");
    const int at = static_cast<int>(type.indexOf("boundary="));
    if (!type.startsWith("multipart/form-data") || at < 0)
        return error(415, QStringLiteral("The request is not multipart form data."));
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    m_lastParts.clear();
    QList<Attachment> &list = m_issues[key];
    QJsonArray created;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (request.body.mid(pos, 2) == "--")
            break;
        pos += 2;  // CRLF
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = request.body.mid(pos, next - pos);
        const qsizetype split = part.indexOf("\r\n\r\n");
        Part parsed;
        for (const QByteArray &line : part.left(split).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:")) {
                parsed.name = dispositionParameter(trimmed, "name");
                parsed.filename = dispositionParameter(trimmed, "filename");
            } else if (trimmed.toLower().startsWith("content-type:")) {
                parsed.contentType = trimmed.mid(13).trimmed();
            }
        }
        parsed.data = part.mid(split + 4);
        m_lastParts.append(parsed);
        if (parsed.name == QLatin1String("file")) {
            Attachment attachment;
            attachment.id = QString::number(m_nextId++);
            attachment.filename = parsed.filename;
            attachment.content = parsed.data;
            attachment.created = jiraTime(QDateTime::currentDateTimeUtc());
            list.append(attachment);
            created.append(attachmentJson(attachment));
        }
        pos = next + 2;
    }
    if (created.isEmpty())
        return error(400, QStringLiteral("No file part named \u201Cfile\u201D was sent."));
    return json(200, created);
}

} // namespace zk::test
