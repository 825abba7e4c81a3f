#pragma once
// The plumbing every loopback test server shares: listening on 127.0.0.1 (port 0), reading requests
// off each connection one after the other, recording them, answering with what the protocol's
// route() returns, and the faults a test can inject (a canned answer, no answer, a closed
// connection, a body cut in half) or a slow line for paced bodies. A server derives from it and
// keeps only its protocol: routes, JSON shapes and state.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

class QTcpSocket;

namespace zk::test {

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // as sent, percent-encoded, with the query
        QString path;                         // decoded, without the query (see requestPath())
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };
    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";  // left out of a 204 without a body
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool paced = false;  // goes out at the pace set by setContentPacing()
        int delayMs = 0;     // held back this long before it goes out (pages that overtake others)
    };

    ~LoopbackHttpServer() override;

    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString &pathContains) const;
    void clearRequests() { m_requests.clear(); }

    // The next requests whose path contains the text are read and never answered (times: how many).
    void stallNext(const QString &pathContains, int times = 1);
    // ... are read and their connection closed without an answer.
    void dropNext(const QString &pathContains, int times = 1);
    // ... get their headers and half of their body, then the connection closes.
    void truncateNext(const QString &pathContains, int times = 1);
    void clearFaults() { m_faults.clear(); }
    // Paced bodies go out in chunks of this size, one per delay (0: all at once).
    void setContentPacing(int chunkBytes, int delayMs);

protected:
    explicit LoopbackHttpServer(QObject *parent = nullptr);

    // The next requests whose path contains the text get this answer instead of route()'s.
    void answerNext(const QString &pathContains, const Response &response, int times = 1);
    // ... a plain answer with this status, body and type.
    void failNext(const QString &pathContains, int status, const QByteArray &body = {},
                  const QByteArray &contentType = "application/json", int times = 1);

    // The protocol's answer to a request.
    virtual Response route(const Request &request) = 0;
    // The request's path as route() and the fault filters see it; the decoded path by default.
    virtual QString requestPath(const QByteArray &target) const;

private:
    enum class FaultKind { Answer, Stall, Drop, Truncate };
    struct Fault {
        QString pathContains;
        FaultKind kind = FaultKind::Answer;
        Response answer;
        int times = 1;
    };
    struct Connection {
        QByteArray buffer;
        bool busy = false;  // a request is being answered; the next waits for it
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void write(QTcpSocket *socket, const Response &response, bool truncate);
    void finished(QTcpSocket *socket);

    QTcpServer m_listener;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<Request> m_requests;
    QList<Fault> m_faults;
    int m_chunkBytes = 0;
    int m_chunkDelayMs = 0;
};

} // namespace zk::test
