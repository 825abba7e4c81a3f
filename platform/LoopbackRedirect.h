#pragma once
// The listener that receives the browser's redirect at the end of an OAuth sign-in of an installed
// application: a tiny HTTP server on 127.0.0.1 only (never on other interfaces), either on a port the
// system picks or on the fixed address a service has registered. It answers only its callback path:
// the first GET there that carries an answer ("code" or "error", with the expected "state" when one
// is set) is handed on, the browser gets a page that says truthfully what happened, and the listener
// stops listening. Every other request gets 404 (or 400 for an answer of another sign-in). The page
// is always written out completely, even when the listener is deleted right after the answer.
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

class QTcpSocket;

namespace zk::platform {

class LoopbackRedirect : public QObject {
    Q_OBJECT
public:
    // successPage: where the browser goes once a sign-in answer ("code") has arrived; when it is not
    // a valid http(s) address the listener shows a short page of its own instead.
    explicit LoopbackRedirect(const QUrl &successPage, QObject *parent = nullptr);
    ~LoopbackRedirect() override;

    // Listen at this address instead of a free port: http, a loopback host, a port, and the
    // callback path. Set before start().
    void setFixedAddress(const QUrl &redirectUrl);
    // Whether the address is one the listener can use: http on 127.0.0.1 or localhost with a port.
    static bool isUsableFixedAddress(const QUrl &redirectUrl);
    // Only an answer carrying this state is taken; others get 400 and the listener keeps waiting.
    void setExpectedState(const QString &state) { m_expectedState = state; }
    // Stops listening and emits timedOut() when no answer has come within this time (0: never).
    void setTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }

    // Starts listening; false (with a readable reason in *error) when the port could not be opened.
    bool start(QString *error = nullptr);
    void stop();
    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>/" (or the fixed address) once started, else empty.
    QUrl redirectUrl() const;
    // True once an answer has been handed on.
    bool answered() const { return m_answered; }

signals:
    // The query of the browser's redirect, once.
    void redirectReceived(const QUrlQuery &query);
    // No answer came within the time limit; the listener has stopped.
    void timedOut();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const QByteArray &statusLine, const QByteArray &extraHeaders,
                 const QByteArray &body);

    QTcpServer m_server;
    QUrl m_successPage;
    QUrl m_fixedAddress;
    QString m_callbackPath = QStringLiteral("/");
    QString m_expectedState;
    int m_timeLimitMs = 0;
    QTimer m_timeLimit;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_answered = false;
};

} // namespace zk::platform
