#include "jira/JA/JAController/JAController.h"

#include "jira/JA/JAController/JACookieJar.h"
#include "platform/Log.h"
#include "platform/NetworkPolicy.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace tressok {

using zk::platform::consoleLog;
using zk::platform::kTransferTimeoutMs;

// The state of one download: its own callback, its file, and how it ended.
struct JADownloadState {
    JAController::DownloadCallBack callBack;
    QString savePath;
    // The body is written into a temporary file beside the save path, which goes when the download
    // fails and is moved to the save path, whole, when it has finished.
    std::unique_ptr<QTemporaryFile> file;
    QByteArray errorBody;
    JAErrorOpt fileError;
    qint64 written = 0;
    // The console's name of the download's task, the same across its redirects. A count, not an
    // address: the console need not learn where the process keeps its memory.
    quint64 task = 0;
    bool requested = false;  // a request went out: the download's end is a task's end
    bool abandoned = false;
    bool ended = false;
};

namespace {
const char *const kCancelledProperty = "zkCancelledByUser";

bool isHttpScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// An absolute http(s) address, or an error that says why not.
QUrl checkedAddress(const QString &address, JAErrorOpt &error)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && isHttpScheme(url) && !url.host().isEmpty())
        return url;
    error = JAError(kInputErrorDomain, JAError::InvalidAddress, {},
                    QStringLiteral("The address is not an http or https address."));
    return {};
}

// Puts a finished download at its save path: whatever file lies there is taken away, then the
// temporary file is moved there, whole, or left out and deleted. The older file is only set aside
// until the move has succeeded, and comes back when it fails, so a failed save costs nothing. The
// console gets each step, as the platform's download sessions write them.
JAErrorOpt moveIntoPlace(JADownloadState &state)
{
    QTemporaryFile &temporary = *state.file;
    consoleLog(QStringLiteral("didFinishDownloadingToURL: %1").arg(temporary.fileName()));
    QFile previous(state.savePath);
    const QFileInfo previousInfo(state.savePath);
    QString setAside;
    bool removed = false;
    if (previousInfo.exists() && !previousInfo.isDir()) {
        const QString aside = state.savePath + QStringLiteral(".replaced-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces);
        removed = previous.rename(aside);
        if (removed)
            setAside = aside;
    } else {
        // Nothing (or a folder) is there: the removal fails and says why, as the platform's does.
        removed = previous.remove();
    }
    const QString removeError = removed ? QString() : previous.errorString();
    if (!removed)
        consoleLog(QStringLiteral("Remove item error: %1").arg(removeError));
    temporary.setAutoRemove(false);
    JAErrorOpt error;
    if (!temporary.rename(state.savePath)) {
        const QString reason = temporary.errorString();
        consoleLog(QStringLiteral("Move item error: %1").arg(reason));
        QFile::remove(temporary.fileName());
        if (!setAside.isEmpty())
            QFile::rename(setAside, state.savePath);
        error = JAError(kFileErrorDomain, 0, {},
                        QStringLiteral("The download can\u2019t be saved at \u201C%1\u201D: %2").arg(state.savePath, reason));
    } else if (!setAside.isEmpty()) {
        QFile::remove(setAside);
    }
    state.file.reset();
    consoleLog(QStringLiteral("New location: %1").arg(state.savePath));
    consoleLog(QStringLiteral("Move downloaded path error: %1").arg(removed ? QStringLiteral("(null)") : removeError));
    return error;
}

JAErrorOpt transportErrorOf(QNetworkReply *reply, int status)
{
    const QNetworkReply::NetworkError code = reply->error();
    const bool cancelled = reply->property(kCancelledProperty).toBool();
    if (code == QNetworkReply::NoError) {
        if (status > 0)
            return std::nullopt;
        return JAError(kTransportErrorDomain, QNetworkReply::UnknownNetworkError, {},
                       QStringLiteral("The Jira server sent no answer."));
    }
    // Content, protocol and server errors stand for HTTP statuses: the reply carries them. Connection
    // and proxy failures, and a malformed answer, mean no complete answer arrived.
    const bool networkFailure = code < 200 || code == QNetworkReply::ProtocolUnknownError ||
                                code == QNetworkReply::ProtocolFailure;
    if (status > 0 && !networkFailure)
        return std::nullopt;
    QString message = reply->errorString();
    if (cancelled)
        message = QStringLiteral("The request was cancelled.");
    else if (code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError)
        message = QStringLiteral("The Jira server did not answer in time.");
    JAError error(kTransportErrorDomain, code, {}, message);
    error.setCancelled(cancelled);
    return error;
}

// A reply to a request for a model object: the JSON object of a 200 answer, or an error.
struct ModelOutcome {
    enum class Kind { Transport, Model, Refused } kind = Kind::Refused;
    QJsonObject json;
    JAErrorOpt error;
};

ModelOutcome classify(const QByteArray &bytes, const JAErrorOpt &error, const JAResponse &response)
{
    if (error)
        return {ModelOutcome::Kind::Transport, {}, error};
    const auto json = JAController::jsonSerialization(bytes);
    if (response.status == 200) {
        if (json && json->isObject())
            return {ModelOutcome::Kind::Model, json->toObject(), std::nullopt};
        return {ModelOutcome::Kind::Refused, {},
                JAError(kFatalErrorDomain, 200, {},
                        QStringLiteral("The Jira server's answer is not the JSON that was expected."))};
    }
    return {ModelOutcome::Kind::Refused, {},
            JAError(kInvalidSessionDomain, response.status, json && json->isObject() ? json->toObject() : QJsonObject())};
}

// The domain of an upload's error reply: its "error" member as text, written the way a console line
// writes a value. A missing or null member is nothing, "(null)"; a text stands as it is; any other
// value (a number, an object, an array) is its compact JSON text.
QString errorDomainOf(const QJsonObject &reply)
{
    const QJsonValue member = reply.value(QStringLiteral("error"));
    if (member.isUndefined() || member.isNull())
        return zk::platform::orNull(QString());
    if (member.isString())
        return member.toString();
    // Wrapped in an array, since a document holds no lone scalar; the brackets go again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{member}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString issueKeyMessage()
{
    return QStringLiteral("An issue key may contain only letters, digits, \u201C-\u201D and \u201C_\u201D, "
                          "for example PROJ-123.");
}
} // namespace

JAController &JAController::sharedInstance()
{
    // Lives as long as the process, like the windows that rely on it.
    static JAController *const instance = new JAController();
    return *instance;
}

JAController::JAController(QObject *parent)
    : QObject(parent)
    , m_session(new QNetworkAccessManager(this))
    , m_cookieJar(new JACookieJar())
{
    m_session->setCookieJar(m_cookieJar);
    m_cookieJar->setParent(m_session);
    zk::platform::applyNetworkPolicy(*m_session);
    const auto settings = zk::platform::standardSettings();
    const QString stored = settings->stringValue(kJiraURL);
    m_hostText = withoutCredentials(stored);
    // An address saved with a user name and password in it before is cleaned at once.
    if (m_hostText != stored)
        settings->setValue(kJiraURL, m_hostText);
    m_cookieJar->setOrigin(jiraHost());
}

JAController::~JAController() = default;

// --- server address -------------------------------------------------------------------------

QUrl JAController::baseAddress(const QString &text, QString *problem)
{
    const QString trimmed = text.trimmed();
    const QUrl typed(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !typed.isValid() || !isHttpScheme(typed) || typed.host().isEmpty()) {
        if (problem) {
            *problem = trimmed.isEmpty()
                           ? QStringLiteral("No Jira server address has been entered.")
                           : QStringLiteral("The Jira server address must start with https:// or http:// and name "
                                            "the server, for example https://jira.example.com.");
        }
        return {};
    }
    QUrl base;
    base.setScheme(typed.scheme());
    base.setHost(typed.host());
    base.setPort(typed.port());
    QString path = typed.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path);
    return base;
}

bool JAController::needsPlainHttpConfirmation(const QUrl &base) const
{
    return base.isValid() && base.scheme() == QLatin1String("http") && !zk::platform::isAllowedAddress(base) &&
           base != m_plainHttpConfirmed;
}

void JAController::confirmPlainHttp(const QUrl &base)
{
    m_plainHttpConfirmed = base;
}

QUrl JAController::url(const QString &relativePath) const
{
    const QUrl base = jiraHost();
    if (!base.isValid())
        return {};
    return base.resolved(QUrl(relativePath, QUrl::StrictMode));
}

QString JAController::withoutCredentials(const QString &text)
{
    const QUrl typed(text.trimmed(), QUrl::StrictMode);
    if (!typed.isValid() || typed.userInfo().isEmpty())
        return text;
    QUrl clean = typed;
    clean.setUserInfo(QString());
    return clean.toString();
}

void JAController::setHost(const QString &typedText)
{
    // A user name and password typed into the address are never kept: the settings file is plain text.
    const QString text = typedText.isNull() ? QString() : withoutCredentials(typedText);
    const QUrl oldBase = jiraHost();
    const QUrl newBase = baseAddress(text);
    const auto settings = zk::platform::standardSettings();
    if (text.isNull())
        settings->remove(kJiraURL);
    else
        settings->setValue(kJiraURL, text);
    m_hostText = text;
    if (oldBase != newBase) {
        // Another server: the session of the one before is of no use to it.
        ++m_sessionGeneration;
        forgetSession(oldBase);
        m_cookieJar->setOrigin(newBase);
        if (m_sessionState == SessionState::NotLoaded)
            m_sessionState = SessionState::Loaded;
    }
}

// --- the saved session ----------------------------------------------------------------------

void JAController::whenSessionLoaded(std::function<void()> work)
{
    if (m_sessionState == SessionState::Loaded) {
        work();
        return;
    }
    m_waitingForSession.append(std::move(work));
    if (m_sessionState == SessionState::NotLoaded)
        loadSession();
}

void JAController::loadSession()
{
    m_sessionState = SessionState::Loading;
    const quint64 generation = m_sessionGeneration;
    QPointer<JAController> self(this);
    JALoginObject::restoreSession(jiraHost(), [self, generation](const QString &cookie) {
        if (!self)
            return;
        // A cookie name never holds "=" (it is a token); the value may.
        const qsizetype split = cookie.indexOf(QLatin1Char('='));
        if (split > 0 && generation == self->m_sessionGeneration)
            self->m_cookieJar->putSessionCookie(cookie.left(split), cookie.mid(split + 1));
        self->m_sessionState = SessionState::Loaded;
        const auto waiting = std::exchange(self->m_waitingForSession, {});
        for (const auto &work : waiting)
            work();
    });
}

void JAController::forgetSession(const QUrl &base)
{
    m_cookieJar->clear();
    JALoginObject::resetSession(base);
}

// --- requests -------------------------------------------------------------------------------

void JAController::later(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void JAController::sendValid()
{
    if (const auto delegate = m_delegate)
        delegate->jaValidSession();
}

void JAController::sendInvalid()
{
    if (const auto delegate = m_delegate)
        delegate->jaInvalidSession();
}

QNetworkRequest JAController::jsonRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    return request;
}

QNetworkReply *JAController::send(QNetworkRequest request, const QByteArray &method, const QByteArray &body,
                                  RawCallBack callBack, UploadCallBack progress)
{
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = m_session->get(request);
    else if (method == "DELETE")
        reply = m_session->deleteResource(request);
    else
        reply = m_session->sendCustomRequest(request, method, body);
    if (progress) {
        connect(reply, &QNetworkReply::uploadProgress, this, [progress](qint64 sent, qint64 total) {
            if (total > 0 || sent > 0)
                progress(sent, total);
        });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, method, callBack = std::move(callBack)] {
        reply->deleteLater();
        const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
        JAResponse response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.url = reply->url();
        response.headers = reply->rawHeaderPairs();
        const JAErrorOpt error = transportErrorOf(reply, response.status);
        // Method, path, status and size only: bodies, cookies and headers stay out of the console.
        consoleLog(QStringLiteral("%1 %2 -> %3, %4 bytes")
                       .arg(QString::fromLatin1(method), reply->url().path())
                       .arg(response.status)
                       .arg(bytes.size()));
        if (error && error->isCancelled()) {
            // abort() reports at once; the caller hears of it in a later turn.
            later([callBack, error, response] { callBack({}, error, response); });
            return;
        }
        callBack(bytes, error, response);
    });
    return reply;
}

QUrl JAController::requestAddress(const QString &address, const RawCallBack &callBack)
{
    JAErrorOpt error;
    const QUrl url = checkedAddress(address, error);
    if (error)
        later([callBack, error] { callBack({}, error, {}); });
    return url;
}

void JAController::sendGetRequest(const QString &address, RawCallBack callBack)
{
    const QUrl url = requestAddress(address, callBack);
    if (url.isEmpty())
        return;
    whenSessionLoaded([this, url, callBack] {
        QNetworkRequest request = jsonRequest(url);
        // Another host (an avatar service) may redirect; it never gets the session, see the jar.
        if (!m_cookieJar->isSameOrigin(url))
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        send(request, "GET", {}, callBack);
    });
}

void JAController::sendDeleteRequest(const QString &address, RawCallBack callBack)
{
    const QUrl url = requestAddress(address, callBack);
    if (url.isEmpty())
        return;
    whenSessionLoaded([this, url, callBack] { send(jsonRequest(url), "DELETE", {}, callBack); });
}

void JAController::sendPostRequest(const QString &address, const QJsonValue &parametres,
                                   const QMap<QByteArray, QByteArray> &httpFields, RawCallBack callBack)
{
    const QUrl url = requestAddress(address, callBack);
    if (url.isEmpty())
        return;
    QByteArray body;
    if (parametres.isObject())
        body = QJsonDocument(parametres.toObject()).toJson(QJsonDocument::Compact);
    else if (parametres.isArray())
        body = QJsonDocument(parametres.toArray()).toJson(QJsonDocument::Compact);
    whenSessionLoaded([this, url, body, httpFields, callBack] {
        QNetworkRequest request = jsonRequest(url);
        for (auto it = httpFields.begin(); it != httpFields.end(); ++it)
            request.setRawHeader(it.key(), it.value());
        send(request, "POST", body, callBack);
    });
}

template <typename Model>
void JAController::getModel(const QString &relativePath, ModelCallBack<Model> callBack)
{
    whenSessionLoaded([this, relativePath, callBack] {
        QString problem;
        if (!baseAddress(m_hostText, &problem).isValid()) {
            later([callBack, problem] { callBack(nullptr, JAError(kInputErrorDomain, JAError::NoServer, {}, problem)); });
            return;
        }
        send(jsonRequest(url(relativePath)), "GET", {},
             [callBack](const QByteArray &bytes, const JAErrorOpt &error, const JAResponse &response) {
                 const ModelOutcome outcome = classify(bytes, error, response);
                 if (outcome.kind == ModelOutcome::Kind::Model)
                     callBack(std::make_shared<Model>(outcome.json), std::nullopt);
                 else
                     callBack(nullptr, outcome.error);
             });
    });
}

void JAController::getCurrentUser(ModelCallBack<JAUser> callBack)
{
    getModel<JAUser>(kCurrentUserPath, std::move(callBack));
}

void JAController::getIssueObject(const QString &key, ModelCallBack<JAIssueObject> callBack)
{
    if (!isValidIssueKey(key)) {
        later([callBack] {
            callBack(nullptr, JAError(kInputErrorDomain, JAError::InvalidIssueKey, {}, issueKeyMessage()));
        });
        return;
    }
    getModel<JAIssueObject>(kGetIssue.arg(QString::fromLatin1(QUrl::toPercentEncoding(key))), std::move(callBack));
}

void JAController::updateSession(ModelCallBack<JALoginObject> callBack)
{
    whenSessionLoaded([this, callBack] {
        QString problem;
        if (!baseAddress(m_hostText, &problem).isValid()) {
            later([this, callBack, problem] {
                sendInvalid();
                callBack(nullptr, JAError(kInputErrorDomain, JAError::NoServer, {}, problem));
            });
            return;
        }
        send(jsonRequest(url(kLoginURLPath)), "GET", {},
             [this, callBack](const QByteArray &bytes, const JAErrorOpt &error, const JAResponse &response) {
                 const ModelOutcome outcome = classify(bytes, error, response);
                 if (outcome.kind == ModelOutcome::Kind::Model) {
                     auto session = std::make_shared<JALoginObject>(outcome.json);
                     m_jaSession = session;
                     sendValid();
                     callBack(session, std::nullopt);
                 } else if (outcome.kind == ModelOutcome::Kind::Transport || bytes.isEmpty()) {
                     // No answer, or an empty one: the delegate hears first. Nothing of the client
                     // is touched after it, so whatever the delegate does meanwhile (replace itself,
                     // start another request) leaves the callback to run as it would.
                     sendInvalid();
                     callBack(nullptr, outcome.error);
                 } else {
                     callBack(nullptr, outcome.error);
                     sendInvalid();
                 }
             });
    });
}

void JAController::login(const QString &name, const QString &password, ModelCallBack<JALoginObject> callBack)
{
    whenSessionLoaded([this, name, password, callBack] {
        QString problem;
        const QUrl base = baseAddress(m_hostText, &problem);
        if (!base.isValid()) {
            later([callBack, problem] { callBack(nullptr, JAError(kInputErrorDomain, JAError::NoServer, {}, problem)); });
            return;
        }
        if (needsPlainHttpConfirmation(base)) {
            const QString message =
                QStringLiteral("%1 is reached over plain http, which would send your password unencrypted. "
                               "Log in only after confirming that.")
                    .arg(base.toString());
            later([callBack, message] {
                callBack(nullptr, JAError(kInputErrorDomain, JAError::PlainHttpNotConfirmed, {}, message));
            });
            return;
        }
        const QJsonObject body{{QStringLiteral("username"), name}, {QStringLiteral("password"), password}};
        send(jsonRequest(url(kLoginURLPath)), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
             [this, base, callBack](const QByteArray &bytes, const JAErrorOpt &error, const JAResponse &response) {
                 const ModelOutcome outcome = classify(bytes, error, response);
                 if (outcome.kind == ModelOutcome::Kind::Transport) {
                     callBack(nullptr, outcome.error);
                     return;
                 }
                 if (outcome.kind == ModelOutcome::Kind::Refused) {
                     callBack(nullptr, outcome.error);
                     sendInvalid();
                     return;
                 }
                 auto session = std::make_shared<JALoginObject>(outcome.json);
                 if (!session->hasSession()) {
                     callBack(nullptr, JAError(kFatalErrorDomain, 200, {},
                                               QStringLiteral("The Jira server accepted the log-in but sent no session.")));
                     sendInvalid();
                     return;
                 }
                 // A reply from a server the user has left since is not saved for the new one.
                 if (base == jiraHost()) {
                     m_cookieJar->putSessionCookie(session->sessionName(), session->sessionValue());
                     session->saveSession(base);
                 }
                 m_jaSession = session;
                 sendValid();
                 callBack(session, std::nullopt);
             });
    });
}

void JAController::logout(ResultCallBack callBack)
{
    whenSessionLoaded([this, callBack] {
        QString problem;
        const QUrl base = baseAddress(m_hostText, &problem);
        const QUrl address = url(kLoginURLPath);
        // The server ends the session it is shown; locally it is forgotten at once.
        const QByteArray cookie = base.isValid() ? m_cookieJar->cookieHeader(address) : QByteArray();
        ++m_sessionGeneration;
        forgetSession(base);
        setHost(QString());
        if (!base.isValid()) {
            later([this, callBack, problem] {
                callBack(JAError(kInputErrorDomain, JAError::NoServer, {}, problem));
                sendInvalid();
            });
            return;
        }
        QNetworkRequest request = jsonRequest(address);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        send(request, "DELETE", {}, [this, callBack](const QByteArray &, const JAErrorOpt &error, const JAResponse &response) {
            if (error) {
                callBack(error);
                sendInvalid();
                return;
            }
            sendInvalid();
            if (response.status == 204)
                callBack(std::nullopt);
            else
                callBack(JAError(kInvalidSessionDomain, response.status));
        });
    });
}

// --- upload ---------------------------------------------------------------------------------

const QByteArray &JAController::multipartBoundary()
{
    static const QByteArray boundary("-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-16f8d24075108476");
    return boundary;
}

namespace {

// Whether a Jira server reads the name back unchanged when it is sent between quote marks as it
// stands. Jira takes a part's file name with Commons FileUpload's parameter parser, which reads the
// value up to a ";" outside quote marks (each quote mark not preceded by a backslash opens or closes
// them), takes away one pair of enclosing quote marks and keeps everything else as it is, backslashes
// included: escaping a quote mark would leave its backslash in the name. Newer parsers, and Jira's
// REST layer in every version, also decode RFC 2047 encoded words ("=?charset?B?...?=").
bool readsBackQuoted(const QString &name)
{
    if (name.contains(QLatin1String("=?")))
        return false;
    bool quoted = true;  // the opening quote mark
    bool escaped = false;
    for (const QChar c : name) {
        if (!quoted && c == QLatin1Char(';'))
            return false;
        if (!escaped && c == QLatin1Char('"'))
            quoted = !quoted;
        escaped = !escaped && c == QLatin1Char('\\');
    }
    return true;
}

// The filename parameter's value: the name between quote marks, unescaped, whenever the server reads
// that back unchanged (nearly every name); else the name as one RFC 2047 encoded word of its UTF-8
// bytes, which holds no ";", quote mark or backslash and which the server decodes to the name.
QByteArray fileNameParameter(const QString &name)
{
    // Control characters never go into a header: a line break would end it.
    QString fileName = name;
    fileName.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (readsBackQuoted(fileName))
        return '"' + fileName.toUtf8() + '"';
    return "\"=?UTF-8?B?" + fileName.toUtf8().toBase64() + "?=\"";
}

// The part of the multipart body before the file's bytes, and the part after them.
QByteArray multipartHead(const QString &name)
{
    QByteArray head;
    head += "--" + JAController::multipartBoundary() + "\r\n";
    head += "Content-Disposition: form-data; name=\"file\"; filename=" + fileNameParameter(name) + "\r\n";
    head += "Content-Type: " + JAController::mimeTypeForPath(name).toUtf8() + "\r\n\r\n";
    return head;
}

// The closing line of the body.
QByteArray multipartEnd()
{
    return "--" + JAController::multipartBoundary() + "--\r\n";
}

QByteArray multipartTail()
{
    return "\r\n" + multipartEnd();
}

} // namespace

// The request body of one upload, read from the file; or why the file can't be sent.
struct JAUploadBody {
    QByteArray body;
    QString problem;
};

QByteArray JAController::multipartBody(const QString &name, const std::optional<QByteArray> &data)
{
    // Without file bytes the body is the closing line alone.
    if (!data)
        return multipartEnd();
    return multipartHead(name) + *data + multipartTail();
}

JAUploadBody JAController::readUploadBody(const QString &path, const QString &name)
{
    JAUploadBody upload;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        upload.problem = QStringLiteral("The file \u201C%1\u201D can\u2019t be read: %2").arg(path, file.errorString());
        return upload;
    }
    const QByteArray head = multipartHead(name);
    const QByteArray tail = multipartTail();
    if (file.isSequential()) {
        const QByteArray data = file.readAll();
        upload.body = head + data + tail;
    } else {
        // The file goes straight into the body, so a large package is in memory once.
        const qint64 size = file.size();
        upload.body.reserve(head.size() + size + tail.size());
        upload.body.append(head);
        upload.body.resize(head.size() + size);
        const qint64 read = file.read(upload.body.data() + head.size(), size);
        upload.body.resize(head.size() + std::max<qint64>(read, 0));
        upload.body.append(tail);
    }
    if (file.error() != QFileDevice::NoError) {
        upload.problem = QStringLiteral("The file \u201C%1\u201D can\u2019t be read: %2").arg(path, file.errorString());
        upload.body.clear();
    }
    return upload;
}

void JAController::uploadImageDouble2(const QString &address, const QString &path, const QString &name,
                                      const std::optional<QByteArray> &data, RawCallBack callBack,
                                      UploadCallBack progress)
{
    Q_UNUSED(path);
    const QUrl url = requestAddress(address, callBack);
    if (url.isEmpty())
        return;
    sendUpload(url, multipartBody(name, data), std::move(callBack), std::move(progress));
}

void JAController::sendUpload(const QUrl &url, const QByteArray &body, RawCallBack callBack, UploadCallBack progress)
{
    whenSessionLoaded([this, url, body, callBack, progress] {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("multipart/form-data; boundary=" + multipartBoundary()));
        request.setRawHeader("X-Atlassian-Token", "no-check");
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        m_upladTask = send(request, "POST", body, callBack, progress);
    });
}

void JAController::uploadFileInIssue(const QString &path, const QString &name, const QString &keyIssue,
                                     ResultCallBack callBack, UploadCallBack updateCallBack,
                                     std::optional<quint64> cancelsWhenAsked)
{
    // A cancel that comes while the file is still being read stops the upload before it is sent.
    const quint64 cancels = cancelsWhenAsked.value_or(m_uploadCancels.load());
    if (QThread::currentThread() != thread()) {
        // Started from a worker: the package, which may be large, is read here, so the client's
        // thread (the one that runs the windows) never waits for the disk.
        auto upload = std::make_shared<JAUploadBody>(readUploadBody(path, name));
        QMetaObject::invokeMethod(
            this, [=, this] { startUpload(path, name, keyIssue, callBack, updateCallBack, upload, cancels); },
            Qt::QueuedConnection);
        return;
    }
    startUpload(path, name, keyIssue, std::move(callBack), std::move(updateCallBack), nullptr, cancels);
}

void JAController::startUpload(const QString &path, const QString &name, const QString &keyIssue,
                               ResultCallBack callBack, UploadCallBack updateCallBack,
                               std::shared_ptr<JAUploadBody> upload, quint64 cancels)
{
    consoleLog(QStringLiteral("uploadFileInIssue path file: %1").arg(path));
    if (cancels != m_uploadCancels.load()) {
        JAError cancelled(kTransportErrorDomain, QNetworkReply::OperationCanceledError, {},
                          QStringLiteral("The request was cancelled."));
        cancelled.setCancelled(true);
        later([callBack, cancelled] { callBack(cancelled); });
        return;
    }
    if (!isValidIssueKey(keyIssue)) {
        later([callBack] { callBack(JAError(kInputErrorDomain, JAError::InvalidIssueKey, {}, issueKeyMessage())); });
        return;
    }
    QString problem;
    if (!baseAddress(m_hostText, &problem).isValid()) {
        later([callBack, problem] { callBack(JAError(kInputErrorDomain, JAError::NoServer, {}, problem)); });
        return;
    }
    if (!upload)
        upload = std::make_shared<JAUploadBody>(readUploadBody(path, name));
    if (!upload->problem.isEmpty()) {
        later([callBack, message = upload->problem] { callBack(JAError(kFileErrorDomain, 0, {}, message)); });
        return;
    }
    const QUrl address = url(kAttachFilePath.arg(QString::fromLatin1(QUrl::toPercentEncoding(keyIssue))));
    const QByteArray body = std::exchange(upload->body, {});
    upload.reset();
    sendUpload(
        address, body,
        [callBack](const QByteArray &bytes, const JAErrorOpt &error, const JAResponse &response) {
            if (error) {
                callBack(error);
                return;
            }
            const auto json = jsonSerialization(bytes);
            const bool success = response.status >= 200 && response.status < 300;
            if (success && json && json->isArray()) {
                callBack(std::nullopt);
            } else if (json && json->isObject()) {
                const QJsonObject object = json->toObject();
                callBack(JAError(errorDomainOf(object), response.status, object));
            } else {
                callBack(JAError(kFatalErrorDomain, response.status));
            }
        },
        std::move(updateCallBack));
}

void JAController::cancelUpload()
{
    ++m_uploadCancels;
    if (QNetworkReply *reply = m_upladTask.data(); reply && reply->isRunning()) {
        reply->setProperty(kCancelledProperty, true);
        reply->abort();
    }
}

// --- download -------------------------------------------------------------------------------

void JAController::downloadFile(const QString &address, DownloadCallBack callBack, const QString &savePath)
{
    if (m_download && !m_download->ended) {
        m_download->abandoned = true;
        if (QNetworkReply *previous = m_downloadTask.data()) {
            previous->disconnect(this);
            previous->abort();
            previous->deleteLater();
        }
        m_download->file.reset();
    }
    static quint64 tasks = 0;
    auto state = std::make_shared<JADownloadState>();
    state->task = ++tasks;
    state->callBack = std::move(callBack);
    state->savePath = savePath;
    m_download = state;
    m_downloadTask = nullptr;

    auto end = [this, state](const JAError &error) {
        if (state->ended || state->abandoned)
            return;
        state->ended = true;
        state->file.reset();
        consoleLog(QStringLiteral("download failed: %1").arg(error.description()));
        if (state->requested)
            consoleLog(QStringLiteral("Error task: %1").arg(state->task));
        if (state->callBack)
            state->callBack(0, 0, error, false);
    };

    JAErrorOpt error;
    const QUrl url = checkedAddress(address, error);
    if (error) {
        later([end, error] { end(*error); });
        return;
    }
    whenSessionLoaded([this, state, url, end] {
        if (state->abandoned)
            return;
        state->file = std::make_unique<QTemporaryFile>(state->savePath);
        if (!state->file->open()) {
            const JAError fileError(kFileErrorDomain, 0, {},
                                    QStringLiteral("The download can\u2019t be saved at \u201C%1\u201D: %2")
                                        .arg(state->savePath, state->file->errorString()));
            later([end, fileError] { end(fileError); });
            return;
        }
        // Jira Cloud answers with a redirect to its media host. Redirects are followed here, not by
        // Qt, which would carry the session's Cookie header along to whatever host comes next: the
        // session goes to the Jira server's own origin only.
        auto fetch = std::make_shared<std::function<void(const QUrl &, int)>>();
        std::weak_ptr<std::function<void(const QUrl &, int)>> weakFetch = fetch;
        *fetch = [this, state, end, weakFetch](const QUrl &target, int hops) {
            QNetworkRequest request(target);
            request.setTransferTimeout(kTransferTimeoutMs);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            if (!m_cookieJar->isSameOrigin(target)) {
                request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
                request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
            }
            QNetworkReply *reply = m_session->get(request);
            m_downloadTask = reply;
            state->requested = true;
            auto take = [state, reply] {
                if (!reply->isOpen())
                    return;
                const QByteArray chunk = reply->readAll();
                if (chunk.isEmpty())
                    return;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status < 200 || status >= 300) {
                    if (state->errorBody.size() < 64 * 1024)
                        state->errorBody += chunk;
                    return;
                }
                if (state->fileError || !state->file)
                    return;
                if (state->file->write(chunk) != chunk.size()) {
                    state->fileError = JAError(kFileErrorDomain, 0, {},
                                               QStringLiteral("The download can\u2019t be written to \u201C%1\u201D: %2")
                                                   .arg(state->savePath, state->file->errorString()));
                    reply->abort();
                    return;
                }
                state->written += chunk.size();
                const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                consoleLog(QStringLiteral("didWriteData: %1, totalBytesWritten %2, totalBytesExpectedToWrite: %3")
                               .arg(chunk.size())
                               .arg(state->written)
                               .arg(expected));
                if (state->callBack)
                    state->callBack(chunk.size(), state->written, std::nullopt, false);
            };
            connect(reply, &QNetworkReply::readyRead, this, take);
            const auto again = weakFetch.lock();
            connect(reply, &QNetworkReply::finished, this, [this, state, reply, take, end, again, hops] {
                reply->deleteLater();
                if (state->abandoned || state->ended)
                    return;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray location = reply->rawHeader("Location");
                if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.isEmpty() &&
                    !reply->property(kCancelledProperty).toBool()) {
                    const QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
                    consoleLog(QStringLiteral("GET %1 -> %2, sent on").arg(reply->url().path()).arg(status));
                    const bool downgrade = reply->url().scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
                    // The Jira server itself, or a host the policy allows (https, never downgraded).
                    const bool allowed = zk::platform::isSameOrigin(reply->url(), next) || zk::platform::isAllowedAddress(next);
                    if (hops >= 10 || !allowed || downgrade) {
                        end(JAError(kFatalErrorDomain, status, {},
                                    QStringLiteral("The server sent the download on to an address that can\u2019t be used.")));
                        return;
                    }
                    state->errorBody.clear();
                    (*again)(next, hops + 1);
                    return;
                }
                if (reply->error() == QNetworkReply::NoError)
                    take();
                consoleLog(QStringLiteral("GET %1 -> %2, %3 bytes").arg(reply->url().path()).arg(status).arg(state->written));
                if (state->fileError) {
                    end(*state->fileError);
                    return;
                }
                if (const JAErrorOpt transport = transportErrorOf(reply, status)) {
                    if (transport->isCancelled())
                        later([end, transport] { end(*transport); });
                    else
                        end(*transport);
                    return;
                }
                if (status < 200 || status >= 300) {
                    const auto json = jsonSerialization(state->errorBody);
                    end(JAError(kInvalidSessionDomain, status, json && json->isObject() ? json->toObject() : QJsonObject()));
                    return;
                }
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && length.toLongLong() != state->written) {
                    end(JAError(kFatalErrorDomain, status, {},
                                QStringLiteral("The download ended before the whole file arrived.")));
                    return;
                }
                // Finished is told only once the file is at its save path.
                if (const JAErrorOpt moveError = moveIntoPlace(*state)) {
                    end(*moveError);
                    return;
                }
                state->ended = true;
                if (state->callBack)
                    state->callBack(100, 100, std::nullopt, true);
                consoleLog(QStringLiteral("Error task: %1").arg(state->task));
            });
        };
        (*fetch)(url, 0);
    });
}

void JAController::cancelDownload()
{
    if (QNetworkReply *reply = m_downloadTask.data(); reply && reply->isRunning()) {
        reply->setProperty(kCancelledProperty, true);
        reply->abort();
    }
}

// --- utilities ------------------------------------------------------------------------------

std::optional<QJsonValue> JAController::jsonSerialization(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return QJsonValue(document.object());
        if (document.isArray())
            return QJsonValue(document.array());
    }
    // A bare string, number, boolean or null counts too.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + data + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
        return wrapped.array().first();
    return std::nullopt;
}

QString JAController::mimeTypeForPath(const QString &path)
{
    Q_UNUSED(path);
    return QStringLiteral("application/octet-stream");
}

bool JAController::isValidIssueKey(const QString &key)
{
    if (key.isEmpty() || key.size() > 255)
        return false;
    for (const QChar c : key) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

} // namespace tressok
