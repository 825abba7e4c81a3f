#pragma once
// The listener that receives the browser's redirect at the end of an OAuth sign-in of an installed
// application: a tiny HTTP server on 127.0.0.1 only (never on other interfaces), on a port the system
// picks. It takes the first GET of its path that carries an answer ("code" or "error"), hands the
// query on, sends the browser to the success page and stops listening; every other request gets
// 404. What the answer means (state, code exchange) is the sign-in flow's business.
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

class QTcpSocket;

namespace zk::platform {

class LoopbackRedirect : public QObject {
    Q_OBJECT
public:
    // successPage: where the browser goes once the answer has arrived; when it is not a valid
    // http(s) address the listener shows a short page of its own instead.
    explicit LoopbackRedirect(const QUrl &successPage, QObject *parent = nullptr);
    ~LoopbackRedirect() override;

    // Starts listening; false (with a readable reason in *error) when no port could be opened.
    bool start(QString *error = nullptr);
    void stop();
    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>/" once started, else empty.
    QUrl redirectUrl() const;
    // True once an answer has been handed on.
    bool answered() const { return m_answered; }

signals:
    // The query of the browser's redirect, once.
    void redirectReceived(const QUrlQuery &query);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const QByteArray &statusLine, const QByteArray &extraHeaders,
                 const QByteArray &body);

    QTcpServer m_server;
    QUrl m_successPage;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_answered = false;
};

} // namespace zk::platform
