#include "platform/LoopbackRedirect.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace zk::platform {

namespace {
// A browser's request head is far below this; anything longer is not a browser redirect.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// How long an answered connection may take to carry the page out before it is dropped.
constexpr int kAnswerGraceMs = 10000;

// Title and text are HTML-escaped, so query values such as an error description cannot add markup
// to the page.
QByteArray page(const QString &title, const QString &text)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title.toHtmlEscaped().toUtf8() +
           "</title></head><body><p>" + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

bool isLoopbackName(const QString &host)
{
    // Only localhost or an IPv4 loopback literal passes; ::1 is refused, because the listener
    // binds IPv4 LocalHost.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol;
}
} // namespace

LoopbackRedirect::LoopbackRedirect(const QUrl &successPage, QObject *parent)
    : QObject(parent)
    , m_successPage(successPage)
{
    m_server.setMaxPendingConnections(8);
    m_timeLimit.setSingleShot(true);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirect::onNewConnection);
    // Once an answer has been accepted the timer is ignored; otherwise the listener closes and
    // timedOut is emitted.
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        if (m_answered)
            return;
        stop();
        emit timedOut();
    });
}

LoopbackRedirect::~LoopbackRedirect()
{
    // Sockets still being read are owned here. Each is cut off from this object, aborted and
    // deleted later. Sockets already handed to respond are no longer in the map and finish on
    // their own.
    stop();
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool LoopbackRedirect::isUsableFixedAddress(const QUrl &redirectUrl)
{
    return redirectUrl.isValid() && redirectUrl.scheme() == QLatin1String("http") && isLoopbackName(redirectUrl.host()) &&
           redirectUrl.port() > 0 && !redirectUrl.hasQuery() && !redirectUrl.hasFragment() && redirectUrl.userInfo().isEmpty();
}

void LoopbackRedirect::setFixedAddress(const QUrl &redirectUrl)
{
    m_fixedAddress = redirectUrl;
    m_callbackPath = redirectUrl.path().isEmpty() ? QStringLiteral("/") : redirectUrl.path();
}

bool LoopbackRedirect::start(QString *error)
{
    // Calling start while listening does nothing and does not restart the time limit.
    if (m_server.isListening())
        return true;
    // Port 0 lets the system choose a free port, which redirectUrl then reports.
    quint16 port = 0;
    if (!m_fixedAddress.isEmpty()) {
        if (!isUsableFixedAddress(m_fixedAddress)) {
            if (error)
                *error = QStringLiteral("%1 is not an http address on this computer (127.0.0.1) with a port.")
                             .arg(m_fixedAddress.toString());
            return false;
        }
        port = static_cast<quint16>(m_fixedAddress.port());
    }
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    // Cleared only here, so a later start can accept a new answer.
    m_answered = false;
    // A limit of zero or less means no time limit.
    if (m_timeLimitMs > 0)
        m_timeLimit.start(m_timeLimitMs);
    return true;
}

void LoopbackRedirect::stop()
{
    m_timeLimit.stop();
    m_server.close();
}

QUrl LoopbackRedirect::redirectUrl() const
{
    // Empty until start succeeds, and again after stop.
    if (!m_server.isListening())
        return {};
    if (!m_fixedAddress.isEmpty())
        return m_fixedAddress;
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

void LoopbackRedirect::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // remove returns nonzero only for a tracked socket, so a socket already handed off is not
        // deleted twice.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_buffers.remove(socket))
                socket->deleteLater();
        });
    }
}

void LoopbackRedirect::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // Bytes accumulate until the blank line that ends the head; any body is ignored.
    it.value() += socket->readAll();
    const qsizetype headEnd = it.value().indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Past 16 KiB with no blank line, the connection is dropped instead of being buffered
        // further.
        if (it.value().size() > kMaxRequestHead) {
            m_buffers.erase(it);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    // Example: "GET /cb?code=abc&state=xyz HTTP/1.1" gives method GET and target
    // /cb?code=abc&state=xyz. value() yields empty for missing parts, so a malformed line fails
    // the checks below.
    const QByteArray requestLine = it.value().left(it.value().indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    const QUrl target = QUrl::fromEncoded(parts.value(1));
    const QUrlQuery query(target);
    const bool carriesAnswer = query.hasQueryItem(QStringLiteral("code")) || query.hasQueryItem(QStringLiteral("error"));
    const bool isAnswer = parts.value(0) == "GET" && target.path() == m_callbackPath && carriesAnswer;
    // An unrelated path, a request without code or error, a second answer, or a request after stop
    // gets a 404 and leaves the sign-in waiting.
    if (!isAnswer || m_answered || !m_server.isListening()) {
        respond(socket, "404 Not Found", "Content-Type: text/plain; charset=utf-8\r\n", "Not found.");
        return;
    }
    // A null m_expectedState skips this check. Otherwise a missing or different state gets 400,
    // and the listener keeps waiting.
    if (!m_expectedState.isNull() && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_expectedState) {
        respond(socket, "400 Bad Request", "Content-Type: text/html; charset=utf-8\r\n",
                page(QStringLiteral("Sign-in"), QStringLiteral("This answer does not belong to the sign-in in progress.")));
        return;
    }
    // From here the answer is accepted: the timer no longer emits timedOut, and later requests get
    // 404.
    m_answered = true;
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const bool pageValid = m_successPage.isValid() &&
                           (m_successPage.scheme() == QLatin1String("https") || m_successPage.scheme() == QLatin1String("http"));
    const QByteArray html = "Content-Type: text/html; charset=utf-8\r\n";
    // The page depends on the answer. A cancel and other errors each get their own page, with the
    // error description cut to 500 characters. Otherwise the browser is redirected to an http(s)
    // success page, or shown a plain confirmation.
    if (error == QLatin1String("access_denied")) {
        respond(socket, "200 OK", html,
                page(QStringLiteral("Sign-in cancelled"),
                     QStringLiteral("The sign-in was cancelled. You can close this window and return to the application.")));
    } else if (!error.isEmpty()) {
        QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        if (description.isEmpty())
            description = error;
        respond(socket, "200 OK", html,
                page(QStringLiteral("Sign-in failed"), QStringLiteral("The sign-in failed: %1").arg(description.left(500))));
    } else if (pageValid) {
        respond(socket, "302 Found", "Location: " + m_successPage.toEncoded() + "\r\n", {});
    } else {
        respond(socket, "200 OK", html,
                page(QStringLiteral("Signed in"), QStringLiteral("The sign-in is complete. You can close this window.")));
    }
    // The listener closes before the signal is emitted; the answered socket keeps sending on its
    // own.
    stop();
    emit redirectReceived(query);
}

void LoopbackRedirect::respond(QTcpSocket *socket, const QByteArray &statusLine, const QByteArray &extraHeaders,
                               const QByteArray &body)
{
    // The connection leaves the listener's care: it finishes carrying the page out on its own, even
    // when the listener is deleted at once, and goes away when the browser has it (or after a grace).
    m_buffers.remove(socket);
    socket->disconnect(this);
    // The accepted socket is a child of the server; without a parent it survives the listener's
    // deletion.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The timer's context is the socket, so the timer is dropped if the browser disconnects first.
    QTimer::singleShot(kAnswerGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Content-Length and Connection: close mark where the response ends. disconnectFromHost closes
    // once the written bytes have gone out.
    socket->write("HTTP/1.1 " + statusLine + "\r\n" + extraHeaders + "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace zk::platform
