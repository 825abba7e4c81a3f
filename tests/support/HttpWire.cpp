/*
 * Takes one HTTP/1.1 request off the front of a connection buffer and writes response status lines
 * for the loopback test servers. takeHttpRequest leaves the buffer untouched until the head and
 * all Content-Length bytes of the body have arrived. It then removes exactly that request, so any
 * bytes that follow stay for the next call. httpResponseHead pairs each status with the phrase
 * from reasonOf.
 */
#include "tests/support/HttpWire.h"

namespace zk::test {

namespace {
// A status not listed, such as 418, gets the generic phrase "Status".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
} // namespace

std::optional<HttpRequestHead> takeHttpRequest(QByteArray *buffer)
{
    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Lines are split on LF only; trimmed() below removes the CR left at the end of each.
    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
    HttpRequestHead request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length gives 0, so such a request is taken as having no
    // body.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // Example: a head ending at offset 100 with Content-Length 10 needs at least 114 buffered
    // bytes, which is 100, plus 4 for the blank line, plus 10.
    if (buffer->size() < headEnd + 4 + length)
        return std::nullopt;
    request.body = buffer->mid(headEnd + 4, length);
    buffer->remove(0, headEnd + 4 + length);
    return request;
}

QByteArray httpResponseHead(int status, const QByteArray &contentType, qsizetype contentLength,
                            const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    for (const auto &header : headers)
        head += header.first + ": " + header.second + "\r\n";
    return head + "\r\n";
}

} // namespace zk::test
