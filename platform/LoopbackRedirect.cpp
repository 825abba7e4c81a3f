#include "platform/LoopbackRedirect.h"

#include <QTcpSocket>

namespace zk::platform {

namespace {
// A browser's request head is far below this; anything longer is not a browser redirect.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
} // namespace

LoopbackRedirect::LoopbackRedirect(const QUrl &successPage, QObject *parent)
    : QObject(parent)
    , m_successPage(successPage)
{
    m_server.setMaxPendingConnections(8);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirect::onNewConnection);
}

LoopbackRedirect::~LoopbackRedirect()
{
    stop();
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool LoopbackRedirect::start(QString *error)
{
    if (m_server.isListening())
        return true;
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    return true;
}

void LoopbackRedirect::stop()
{
    m_server.close();
}

QUrl LoopbackRedirect::redirectUrl() const
{
    if (!m_server.isListening())
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

void LoopbackRedirect::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackRedirect::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    it.value() += socket->readAll();
    const qsizetype headEnd = it.value().indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (it.value().size() > kMaxRequestHead) {
            m_buffers.erase(it);
            socket->abort();
        }
        return;
    }
    const QByteArray requestLine = it.value().left(it.value().indexOf("\r\n"));
    m_buffers.erase(it);
    const QList<QByteArray> parts = requestLine.split(' ');
    const QUrl target = QUrl::fromEncoded(parts.value(1));
    const QUrlQuery query(target);
    const bool isAnswer = parts.value(0) == "GET" && target.path() == QLatin1String("/") &&
                          (query.hasQueryItem(QStringLiteral("code")) || query.hasQueryItem(QStringLiteral("error")));
    if (!isAnswer || m_answered) {
        respond(socket, "404 Not Found", {}, "Not found.");
        return;
    }
    m_answered = true;
    const bool pageValid = m_successPage.isValid() &&
                           (m_successPage.scheme() == QLatin1String("https") || m_successPage.scheme() == QLatin1String("http"));
    if (pageValid)
        respond(socket, "302 Found", "Location: " + m_successPage.toEncoded() + "\r\n", {});
    else
        respond(socket, "200 OK", "Content-Type: text/html; charset=utf-8\r\n",
                "<!DOCTYPE html><html><head><title>Signed in</title></head><body>"
                "<p>The sign-in is complete. You can close this window.</p></body></html>");
    stop();
    emit redirectReceived(query);
}

void LoopbackRedirect::respond(QTcpSocket *socket, const QByteArray &statusLine, const QByteArray &extraHeaders,
                               const QByteArray &body)
{
    socket->write("HTTP/1.1 " + statusLine + "\r\n" + extraHeaders + "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace zk::platform
