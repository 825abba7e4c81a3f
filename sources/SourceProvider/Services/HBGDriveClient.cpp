/*
 * Sends authorized Drive requests from the one shared client, each public call handing back a
 * ticket that the caller may cancel. A request is described by a Call; send checks its address and
 * asks the shared authorizer for a token, and sendWithToken builds the request and starts it. That
 * attempt's finished handler then does one of three things: after a 401 it repeats the request
 * once with a renewed token, after a transient failure it retries with a doubling delay, and
 * otherwise it passes the reply to the Call's finished. Every failed and finished path ends its
 * ticket before calling the handler. Listing follows page tokens up to a cap, a download is
 * written through a QSaveFile, and a file upload runs as two calls under one ticket.
 */
#include "sources/SourceProvider/Services/HBGDriveClient.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>

#include "platform/NetworkPolicy.h"

namespace {

// Errors of the client's own making, such as an address it won't use or a local file it can't
// read, all carry code -1 in the sign-in domain.
HBError clientError(qint64 code, const QString &description)
{
    return HBGDriveErrors::make(kHBGDriveSignInErrorDomain, code, description);
}

// Used when a successful reply has no JSON object as its body, or no usable upload address.
HBError unreadableAnswer()
{
    return HBGDriveErrors::make(kHBGDriveHTTPErrorDomain, -1, QStringLiteral("The Google Drive answer could not be read."));
}

// Without an HTTP status, any network error except an abort counts as transient, so a refused
// connection is retried but a cancelled request is not. With a status, only 429, 500, 502, 503 and
// 504 are retried; a 404 or 400 is final.
bool isTransient(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        return reply->error() != QNetworkReply::OperationCanceledError && reply->error() != QNetworkReply::NoError;
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Consumes the rest of the body. Gives none for invalid JSON and also for valid JSON whose top
// level is an array.
std::optional<QJsonObject> jsonObjectOf(QNetworkReply *reply)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Reports a failure after the current event, never inside the call that started the work; a
// cancelled call reports nothing.
void failLater(HBGDriveTicket *ticket, std::function<void(const HBError &)> failed, const HBError &error)
{
    // The timer has the ticket as its context, so it is dropped if the ticket is gone; the guard
    // also catches a ticket that was cancelled but not yet deleted.
    QPointer<HBGDriveTicket> guard(ticket);
    QTimer::singleShot(0, ticket, [guard, failed = std::move(failed), error] {
        if (guard && !guard->isCancelled())
            failed(error);
    });
}

} // namespace

// --- ticket ---------------------------------------------------------------------------------

HBGDriveTicket::HBGDriveTicket(QObject *parent)
    : QObject(parent)
{
}

// A second cancel does nothing. The abort makes the reply finish, and its handler sees the
// cancelled ticket and returns, so the caller's handler never runs.
void HBGDriveTicket::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
    deleteLater();
}

// Runs on each completion path before the handler. It clears the reply, so a cancel that comes
// after end aborts nothing.
void HBGDriveTicket::end()
{
    m_reply = nullptr;
    deleteLater();
}

// --- client ---------------------------------------------------------------------------------

HBGDriveClient &HBGDriveClient::shared()
{
    static HBGDriveClient *client = new HBGDriveClient();  // lives as long as the process
    return *client;
}

HBGDriveClient::HBGDriveClient()
{
    zk::platform::applyNetworkPolicy(m_network);
}

// With 3 retries and a first delay of 500 ms, a transient failure waits 500, 1000 and then 2000 ms
// before attempts 1, 2 and 3.
void HBGDriveClient::setRetryPolicy(int retries, int firstDelayMs)
{
    m_retries = retries;
    m_firstRetryDelayMs = firstDelayMs;
}

void HBGDriveClient::send(HBGDriveTicket *ticket, std::shared_ptr<Call> call, int attempt, bool renewed)
{
    // Checked on every attempt, including the upload session address, and before any token is
    // asked for. The failure comes later, so the caller always has its ticket before any handler
    // runs.
    if (!zk::platform::isAllowedAddress(call->url)) {
        failLater(ticket, call->failed, clientError(-1, QStringLiteral("The Google Drive address is not a secure address.")));
        return;
    }
    // The local copy keeps the authorizer alive for this call even if the member is replaced
    // meanwhile.
    const std::shared_ptr<HBGDriveAuthorizer> authorizer = m_authorizer;
    if (!authorizer || !authorizer->canAuthorize()) {
        failLater(ticket, call->failed,
                  HBGDriveErrors::make(kHBGDriveOAuthErrorDomain, 401, QStringLiteral("Not signed in to Google Drive.")));
        return;
    }
    QPointer<HBGDriveTicket> guard(ticket);
    // renewed becomes forceRefresh, so after a 401 the authorizer refreshes instead of handing
    // back the refused token. The answer may come after a refresh, which is why the ticket is
    // checked again.
    authorizer->accessToken(
        [this, guard, call, attempt, renewed](const QString &token, const HBOptionalError &error) {
            if (!guard || guard->isCancelled())
                return;
            if (error)
                failLater(guard, call->failed, *error);
            else
                sendWithToken(guard, call, attempt, renewed, token);
        },
        renewed);
}

void HBGDriveClient::sendWithToken(HBGDriveTicket *ticket, std::shared_ptr<Call> call, int attempt, bool renewed,
                                   const QString &token)
{
    QNetworkRequest request(call->url);
    for (const auto &header : call->headers)
        request.setRawHeader(header.first, header.second);
    // setRawHeader replaces a header of the same name, so a Call's own Authorization header never
    // reaches the server.
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(zk::platform::kTransferTimeoutMs);
    QNetworkReply *reply = nullptr;
    // The upload file is opened afresh on each attempt and parented to the reply, so it is freed
    // together with that reply.
    if (!call->bodyPath.isEmpty()) {
        auto *file = new QFile(call->bodyPath);
        if (!file->open(QIODevice::ReadOnly)) {
            const QString reason = file->errorString();
            delete file;
            failLater(ticket, call->failed, clientError(-1, QStringLiteral("The file to upload could not be read: %1").arg(reason)));
            return;
        }
        reply = m_network.sendCustomRequest(request, call->verb, file);
        file->setParent(reply);
    } else {
        reply = m_network.sendCustomRequest(request, call->verb, call->body);
    }
    // Each attempt replaces this pointer, so cancel always aborts the reply currently in flight.
    ticket->m_reply = reply;
    // started runs once per attempt, which is how a download gets a fresh target file and hooks on
    // every new reply.
    if (call->started)
        call->started(reply);
    QPointer<HBGDriveTicket> guard(ticket);
    connect(reply, &QNetworkReply::finished, this, [this, guard, call, attempt, renewed, reply] {
        reply->deleteLater();
        if (!guard || guard->isCancelled())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 401 is retried only once in a row, but a transient retry resets renewed. For example,
        // attempt 0 gets a 401 and is resent with renewed true; that gets a 503, so attempt 1 goes
        // out with renewed false and may renew again.
        if (status == 401 && !renewed) {
            send(guard, call, attempt, true);  // the token was refused: once more with a renewed one
            return;
        }
        if (call->retryable && attempt < m_retries && isTransient(reply)) {
            // Attempt n waits m_firstRetryDelayMs shifted left by n. The ticket is the timer's
            // context, so deleting the ticket drops a pending retry.
            QTimer::singleShot(m_firstRetryDelayMs << attempt, guard, [this, guard, call, attempt] {
                if (guard && !guard->isCancelled())
                    send(guard, call, attempt + 1, false);
            });
            return;
        }
        call->finished(reply);
    });
}

HBGDriveTicket *HBGDriveClient::listFiles(const QString &fields, ListHandler handler)
{
    auto *ticket = new HBGDriveTicket(this);
    // All pages share one ticket and one array of collected files, starting at page 0 with no
    // token.
    listPage(ticket, fields, {}, std::make_shared<QJsonArray>(), 0, std::move(handler));
    return ticket;
}

void HBGDriveClient::listPage(HBGDriveTicket *ticket, const QString &fields, const QString &pageToken,
                              std::shared_ptr<QJsonArray> files, int page, ListHandler handler)
{
    auto call = std::make_shared<Call>();
    call->verb = "GET";
    // The settings are read again for each page, so later pages follow a changed API address.
    call->url = HBGDriveConfig::fromSettings().apiUrl.resolved(QUrl(QStringLiteral("files")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QString::fromLatin1(QUrl::toPercentEncoding(fields)));
    // Files in the trash can't be opened or saved into: they are left out of the listing.
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("trashed = false"))));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(kListPageSize));
    if (!pageToken.isEmpty())
        query.addQueryItem(QStringLiteral("pageToken"), QString::fromLatin1(QUrl::toPercentEncoding(pageToken)));
    call->url.setQuery(query);
    call->retryable = true;
    QPointer<HBGDriveTicket> guard(ticket);
    call->failed = [guard, handler](const HBError &error) {
        if (guard)
            guard->end();
        if (handler)
            handler({}, error);
    };
    call->finished = [this, guard, fields, files, page, handler](QNetworkReply *reply) {
        HBOptionalError error = HBGDriveErrors::fromReply(reply);
        std::optional<QJsonObject> answer;
        if (!error && !(answer = jsonObjectOf(reply)))
            error = unreadableAnswer();
        if (error) {
            guard->end();
            if (handler)
                handler({}, error);
            return;
        }
        const QJsonArray pageFiles = answer->value(QStringLiteral("files")).toArray();
        for (const QJsonValue &file : pageFiles)
            files->append(file);
        const QString next = answer->value(QStringLiteral("nextPageToken")).toString();
        // With m_maxListPages of 10, pages 0 to 9 are fetched. If page 9 still names a next page,
        // the listing stops there.
        if (!next.isEmpty() && page + 1 < m_maxListPages) {
            listPage(guard, fields, next, files, page + 1, handler);
            return;
        }
        guard->end();
        HBOptionalError incomplete;
        // A truncated listing is no failure: the handler gets the files collected so far together
        // with this error.
        if (!next.isEmpty()) {
            incomplete = HBGDriveErrors::make(
                kHBGDriveHTTPErrorDomain, kListIncompleteCode,
                QStringLiteral("Google Drive has more files than one listing can show: only the first %1 are listed.")
                    .arg(files->size()));
        }
        if (handler)
            handler(*files, incomplete);
    };
    send(ticket, call);
}

HBGDriveTicket *HBGDriveClient::downloadMedia(const QString &fileId, const QString &destinationPath,
                                              std::function<void(qint64)> progress, ErrorHandler handler)
{
    auto *ticket = new HBGDriveTicket(this);
    QPointer<HBGDriveTicket> guard(ticket);
    auto call = std::make_shared<Call>();
    call->verb = "GET";
    call->url = HBGDriveConfig::fromSettings().apiUrl.resolved(
        QUrl(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId))));
    call->url.setQuery(QStringLiteral("alt=media"));
    call->retryable = true;
    // Each attempt writes into a fresh temporary file beside the destination; only a complete body
    // replaces what lies there.
    auto target = std::make_shared<std::unique_ptr<QSaveFile>>();
    // The target is shared by all attempts. When the next attempt's started replaces the previous
    // QSaveFile uncommitted, that file's temporary file is discarded.
    call->failed = [guard, handler](const HBError &error) {
        if (guard)
            guard->end();
        if (handler)
            handler(error);
    };
    call->started = [guard, target, destinationPath, progress](QNetworkReply *reply) {
        *target = std::make_unique<QSaveFile>(destinationPath);
        QSaveFile *file = target->get();
        // A failed open is not reported here: the first chunk cancels writing, and the commit in
        // finished then fails with the error.
        const bool opened = file->open(QIODevice::WriteOnly);
        connect(reply, &QNetworkReply::readyRead, reply, [reply, file, opened] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status >= 300)
                return;  // an error body stays in the reply for the report
            const QByteArray chunk = reply->readAll();
            // A short write cancels writing, so the commit fails instead of leaving a truncated
            // file at the destination.
            if (!opened || file->write(chunk) != chunk.size())
                file->cancelWriting();
        });
        // received counts only this attempt's bytes, so after a retry the progress starts again
        // from zero.
        connect(reply, &QNetworkReply::downloadProgress, reply, [guard, reply, progress](qint64 received, qint64) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (guard && !guard->isCancelled() && progress && status >= 200 && status < 300)
                progress(received);
        });
    };
    // Reached only by the last attempt. The bytes still unread are written before the commit,
    // which is what puts the file in place.
    call->finished = [guard, target, handler](QNetworkReply *reply) {
        HBOptionalError error = HBGDriveErrors::fromReply(reply);
        QSaveFile *file = target->get();
        if (!error && file) {
            const QByteArray rest = reply->readAll();
            if (!rest.isEmpty())
                file->write(rest);
            if (!file->commit())
                error = HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -1,
                                             QStringLiteral("The downloaded file could not be written: %1").arg(file->errorString()));
        }
        // Releases the file; if it was never committed, its temporary file is discarded.
        target->reset();
        guard->end();
        if (handler)
            handler(error);
    };
    send(ticket, call);
    return ticket;
}

// With no upload path, one POST creates the file from its metadata. Otherwise a resumable upload
// runs as two calls that share the ticket and handlers.
HBGDriveTicket *HBGDriveClient::createFile(const QJsonObject &metadata, const QString &uploadPath, const QString &mimeType,
                                           ProgressHandler progress, FileHandler handler)
{
    auto *ticket = new HBGDriveTicket(this);
    QPointer<HBGDriveTicket> guard(ticket);
    const HBGDriveConfig config = HBGDriveConfig::fromSettings();
    auto failed = [guard, handler](const HBError &error) {
        if (guard)
            guard->end();
        if (handler)
            handler({}, error);
    };
    // Ends both the metadata-only create and the upload PUT. On an error the handler gets an empty
    // object.
    auto finishWithFile = [guard, handler](QNetworkReply *reply) {
        HBOptionalError error = HBGDriveErrors::fromReply(reply);
        std::optional<QJsonObject> created;
        if (!error && !(created = jsonObjectOf(reply)))
            error = unreadableAnswer();
        guard->end();
        if (handler)
            handler(created.value_or(QJsonObject()), error);
    };
    auto first = std::make_shared<Call>();
    first->verb = "POST";
    first->headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    first->body = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    first->failed = failed;
    if (uploadPath.isEmpty()) {
        first->url = config.apiUrl.resolved(QUrl(QStringLiteral("files")));
        first->url.setQuery(QStringLiteral("fields=id,name,mimeType,parents"));
        first->finished = finishWithFile;
        send(ticket, first);
        return ticket;
    }
    // A resumable upload: the metadata opens a session, the file's bytes go to the session address.
    const qint64 size = QFileInfo(uploadPath).size();
    // The X-Upload headers announce the type and size of the bytes to come. A missing file gives a
    // size of 0 here.
    first->url = config.uploadUrl.resolved(QUrl(QStringLiteral("files")));
    first->url.setQuery(QStringLiteral("uploadType=resumable&fields=id,name,mimeType,parents"));
    first->headers.append({"X-Upload-Content-Type", mimeType.toLatin1()});
    first->headers.append({"X-Upload-Content-Length", QByteArray::number(size)});
    const QUrl uploadBase = config.uploadUrl;
    first->finished = [this, guard, failed, finishWithFile, uploadBase, uploadPath, mimeType, progress](QNetworkReply *reply) {
        if (const HBOptionalError error = HBGDriveErrors::fromReply(reply)) {
            failed(*error);
            return;
        }
        // The session address must be absolute; a relative or malformed Location ends the call
        // with an unreadable-answer error.
        const QUrl session = QUrl::fromEncoded(reply->rawHeader("Location"));
        if (!session.isValid() || session.isRelative()) {
            failed(unreadableAnswer());
            return;
        }
        // The session address gets the bearer token: it must lie on the upload server itself.
        if (!zk::platform::isSameOrigin(session, uploadBase)) {
            failed(HBGDriveErrors::make(kHBGDriveHTTPErrorDomain, -1,
                                        QStringLiteral("The upload was refused: Google Drive named an upload address on "
                                                       "another server (%1), and the package was not sent there.")
                                            .arg(session.host())));
            return;
        }
        auto second = std::make_shared<Call>();
        second->verb = "PUT";
        second->url = session;
        second->headers = {{"Content-Type", mimeType.toLatin1()}};
        second->bodyPath = uploadPath;
        second->failed = failed;
        // Upload progress is reported only once the total is known.
        second->started = [guard, progress](QNetworkReply *upload) {
            connect(upload, &QNetworkReply::uploadProgress, upload, [guard, progress](qint64 sent, qint64 total) {
                if (guard && !guard->isCancelled() && progress && total > 0)
                    progress(sent, total);
            });
        };
        second->finished = finishWithFile;
        // The same ticket carries the second call, so a cancel during the upload aborts the PUT.
        send(guard, second);
    };
    send(ticket, first);
    return ticket;
}
