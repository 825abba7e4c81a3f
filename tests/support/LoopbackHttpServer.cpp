/*
 * Accepts loopback TCP connections, cuts each connection's bytes into HTTP requests, records them
 * and answers them one at a time per connection. handle() looks through the injected faults in the
 * order they were added before it asks route(); write() sends the head and body, held back, cut
 * short or paced by a timer as the response asks. finished() clears the connection's busy flag and
 * re-runs onReadyRead for requests already waiting. A socket is tracked in m_connections from
 * accept until it disconnects; the destructor aborts any still open.
 */
#include "tests/support/LoopbackHttpServer.h"

#include "tests/support/HttpWire.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace zk::test {

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

// The keys are copied and the map is cleared first, and each socket's signals to this object are
// cut before abort(), so no disconnected handler runs on a half-destroyed server.
LoopbackHttpServer::~LoopbackHttpServer()
{
    m_listener.close();
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool LoopbackHttpServer::start()
{
    // Port 0 lets the system choose a free port; port() reads it back after a successful listen.
    // Returns false when listening fails.
    return m_listener.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_listener.serverPort();
}

QString LoopbackHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// A substring match on the decoded path, in the order the requests arrived.
QList<LoopbackHttpServer::Request> LoopbackHttpServer::requestsTo(const QString &pathContains) const
{
    QList<Request> result;
    for (const Request &request : m_requests) {
        if (request.path.contains(pathContains))
            result.append(request);
    }
    return result;
}

// Faults are appended, so handle() tries them oldest first.
void LoopbackHttpServer::answerNext(const QString &pathContains, const Response &response, int times)
{
    m_faults.append({pathContains, FaultKind::Answer, response, times});
}

void LoopbackHttpServer::failNext(const QString &pathContains, int status, const QByteArray &body,
                                  const QByteArray &contentType, int times)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    answerNext(pathContains, response, times);
}

void LoopbackHttpServer::stallNext(const QString &pathContains, int times)
{
    m_faults.append({pathContains, FaultKind::Stall, {}, times});
}

void LoopbackHttpServer::dropNext(const QString &pathContains, int times)
{
    m_faults.append({pathContains, FaultKind::Drop, {}, times});
}

void LoopbackHttpServer::truncateNext(const QString &pathContains, int times)
{
    m_faults.append({pathContains, FaultKind::Truncate, {}, times});
}

void LoopbackHttpServer::setContentPacing(int chunkBytes, int delayMs)
{
    m_chunkBytes = chunkBytes;
    m_chunkDelayMs = delayMs;
}

QString LoopbackHttpServer::requestPath(const QByteArray &target) const
{
    // The query is split off before percent-decoding, so an encoded "?" stays in the path:
    // "/a%3Fb?x=1" gives "/a?b".
    return QUrl::fromPercentEncoding(target.split('?').value(0));
}

void LoopbackHttpServer::onNewConnection()
{
    // One signal can stand for several connections, so all pending ones are taken.
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// Bytes that arrive while a request is being answered stay in the buffer until finished() clears
// busy.
void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    while (!it->busy) {
        const std::optional<HttpRequestHead> head = takeHttpRequest(&it->buffer);
        if (!head)
            return;
        Request request;
        request.method = head->method;
        request.target = head->target;
        request.path = requestPath(head->target);
        request.query = QUrlQuery(QUrl::fromEncoded(head->target));
        request.headers = head->headers;
        request.body = head->body;
        // Recorded before any fault applies, so stalled, dropped and truncated requests also show
        // up in requests().
        m_requests.append(request);
        // A synchronous answer reaches finished(), which clears busy and lets this loop take the
        // next request; a delayed or paced answer leaves busy set and ends the loop.
        it->busy = true;
        handle(socket, request);
        // Answering may have closed the connection.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

void LoopbackHttpServer::handle(QTcpSocket *socket, const Request &request)
{
    // The first fault whose text occurs in the path wins. Each match uses up one of its times, and
    // at zero it is removed: with times 2 the first match leaves 1 and the second removes it.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        if (!request.path.contains(fault.pathContains))
            continue;
        // A copy is taken because removeAt() would leave the reference dangling.
        const Fault taken = fault;
        if (--fault.times <= 0)
            m_faults.removeAt(i);
        switch (taken.kind) {
        case FaultKind::Answer:
            write(socket, taken.answer, false);
            return;
        // No answer and no finished(), so busy stays set and later requests on this connection are
        // never answered either.
        case FaultKind::Stall:
            return;
        case FaultKind::Drop:
            socket->disconnectFromHost();
            return;
        // route() still runs, so its side effects on server state happen as usual.
        case FaultKind::Truncate:
            write(socket, route(request), true);
            return;
        }
    }
    write(socket, route(request), false);
}

void LoopbackHttpServer::write(QTcpSocket *socket, const Response &response, bool truncate)
{
    // The timer belongs to the socket, so it dies with it. The copy has delayMs 0 so the second
    // call writes at once, and busy stays set meanwhile.
    if (response.delayMs > 0) {
        Response later = response;
        later.delayMs = 0;
        QTimer::singleShot(response.delayMs, socket, [this, socket, later, truncate] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                write(socket, later, truncate);
        });
        return;
    }
    // Content-Type is left out only for a 204 without a body; a 200 with an empty body still gets
    // one.
    const bool typed = !response.body.isEmpty() || response.status != 204;
    // The head announces the full body length even when the body is truncated, so the client sees
    // a short body.
    socket->write(httpResponseHead(response.status, typed ? response.contentType : QByteArray(), response.body.size(),
                                   response.headers));
    if (truncate) {
        // Integer halving: a 5-byte body sends 2 bytes. This path never calls finished(); the
        // connection just closes.
        socket->write(response.body.left(response.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (!response.paced || m_chunkBytes <= 0) {
        socket->write(response.body);
        finished(socket);
        return;
    }
    // Paced: one chunk per delay, as a slow line would deliver it.
    auto offset = std::make_shared<qsizetype>(0);
    auto *timer = new QTimer(socket);
    timer->setInterval(m_chunkDelayMs);
    const QByteArray body = response.body;
    // The body and chunk size are captured now, so a later setContentPacing() doesn't change a
    // body already going out.
    const int chunk = m_chunkBytes;
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, body, offset, chunk] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // mid() clamps the last chunk: a 10-byte body in chunks of 4 goes out as 4, 4 and 2, and
        // finished() runs on the third tick, when the offset reaches 12.
        socket->write(body.mid(*offset, chunk));
        *offset += chunk;
        if (*offset >= body.size()) {
            timer->stop();
            timer->deleteLater();
            finished(socket);
        }
    });
    timer->start();
}

// The answer is out: the connection takes its next request, if one is waiting already.
void LoopbackHttpServer::finished(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->busy = false;
    // Deferred to the event loop. Bytes that came in while a delayed or paced answer was going out
    // may bring no new readyRead, and this call is what serves them.
    if (!it->buffer.isEmpty())
        QTimer::singleShot(0, socket, [this, socket] { onReadyRead(socket); });
}

} // namespace zk::test
