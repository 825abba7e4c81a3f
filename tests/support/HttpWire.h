#pragma once
// The wire side shared by the loopback test servers: taking one complete HTTP/1.1 request (head
// and a body of Content-Length bytes) off the front of a connection's buffer, and writing a
// status line with its headers.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

#include <optional>

namespace zk::test {

struct HttpRequestHead {
    QByteArray method;
    QByteArray target;                    // as sent, percent-encoded, with the query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Removes and returns the first request once all of it is in the buffer; none while it is not.
std::optional<HttpRequestHead> takeHttpRequest(QByteArray *buffer);

// "HTTP/1.1 <status> <reason>" with Content-Type (when given), Content-Length and the headers,
// up to and including the blank line.
QByteArray httpResponseHead(int status, const QByteArray &contentType, qsizetype contentLength,
                            const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace zk::test
