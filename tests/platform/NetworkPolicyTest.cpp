// The one network policy: which addresses may be contacted, where a redirect may lead, and when a
// stalled transfer gives up.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

#include "platform/NetworkPolicy.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::LoopbackHttpServer;

TEST(NetworkPolicy, OnlyHttpsOrPlainHttpToThisComputer)
{
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://jira.example.com/rest/api/2/myself", true},
        {"https://93.184.216.34:8443/", true},
        {"http://127.0.0.1:8080/drive/v3/", true},
        {"http://127.1.2.3/", true},
        {"http://[::1]:9000/token", true},
        {"http://localhost/token", true},
        {"http://LOCALHOST:80/", true},
        {"http://jira.example.com/", false},
        {"http://192.168.1.10/", false},
        {"http://[::2]/", false},
        {"http://localhost.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"ws://localhost/", false},
        {"https://", false},
        {"https:///path", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zk::platform::isAllowedAddress(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(NetworkPolicy, SameOriginIsSchemeHostAndPort)
{
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"https://www.googleapis.com/upload/drive/v3/", "https://www.googleapis.com:443/upload?id=1", true},
        {"https://WWW.googleapis.com/", "https://www.googleapis.com/other", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
        {"http://127.0.0.1/a", "http://127.0.0.1:80/b", true},
        {"https://www.googleapis.com/", "https://evil.example.com/", false},
        {"https://www.googleapis.com/", "http://www.googleapis.com/", false},
        {"https://www.googleapis.com/", "https://www.googleapis.com:8443/", false},
        {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
        {"https://www.googleapis.com/", "", false},
    };
    for (const auto &c : cases) {
        const QUrl a(QString::fromLatin1(c.a));
        const QUrl b(QString::fromLatin1(c.b));
        EXPECT_EQ(zk::platform::isSameOrigin(a, b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(zk::platform::isSameOrigin(b, a), c.same) << c.b << " / " << c.a;
    }
}

// Answers "/go" with a redirect to where a test sends it, "/stall" never, anything else with its path.
class RedirectServer : public LoopbackHttpServer {
public:
    // The value the next "/go" request gets as its Location header. Each case sets it before
    // fetching.
    QByteArray location;

    Response route(const Request &request) override
    {
        // Any path other than "/go" is answered as plain text whose body is the path, so a
        // followed redirect shows where it landed. For example, "/landed" returns "/landed".
        Response response;
        if (request.path == QStringLiteral("/go")) {
            response.status = 302;
            response.headers.append({"Location", location});
            return response;
        }
        response.contentType = "text/plain";
        response.body = request.path.toUtf8();
        return response;
    }
};

// The outcome of one fetch: the network error, the HTTP status (0 if none was received), and the
// body.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

// Waits up to 10000 ms for the reply to finish. The unique_ptr deletes the reply when fetch
// returns.
Answer fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    EXPECT_TRUE(zk::test::waitUntil([&] { return reply->isFinished(); }, 10000)) << url.toString().toStdString();
    return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// A followed redirect means two requests reach the server and the landing page comes back. A
// refused redirect means one request and an error. The second server must never be asked, not even
// in the case whose redirect points at it.
TEST(NetworkPolicy, RedirectsAreFollowedOnlyToTheSameOrigin)
{
    RedirectServer server;
    RedirectServer other;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(other.start());
    const QByteArray port = QByteArray::number(server.port());
    const struct {
        const char *what;
        QByteArray location;
        bool followed;
    } cases[] = {
        {"a path on the same server", "/landed", true},
        {"the same origin, written out", "http://127.0.0.1:" + port + "/landed", true},
        {"another port", other.origin().toLatin1() + "/landed", false},
        {"another host name for this computer", "http://localhost:" + port + "/landed", false},
        {"another scheme", "https://127.0.0.1:" + port + "/landed", false},
        {"a scheme that is no web address", "ftp://127.0.0.1:" + port + "/landed", false},
    };
    QNetworkAccessManager manager;
    // applyNetworkPolicy puts the policy's redirect rule on this manager. The same manager serves
    // every case.
    zk::platform::applyNetworkPolicy(manager);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.location = c.location;
        // Request logs are cleared so each case counts only its own requests.
        server.clearRequests();
        other.clearRequests();
        const Answer answer = fetch(manager, QUrl(server.origin() + QStringLiteral("/go")));
        if (c.followed) {
            EXPECT_EQ(answer.error, QNetworkReply::NoError);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.body, QByteArray("/landed"));
            EXPECT_EQ(server.requests().size(), 2);
        } else {
            EXPECT_NE(answer.error, QNetworkReply::NoError);
            EXPECT_NE(answer.body, QByteArray("/landed"));
            EXPECT_EQ(server.requests().size(), 1) << "the redirect's target was asked";
        }
        EXPECT_TRUE(other.requests().isEmpty());
    }
}

// stallNext makes the server hold the next "/stall" request unanswered. With a 200 ms transfer
// timeout the reply ends with OperationCanceledError. Called without a number, applyNetworkPolicy
// uses kTransferTimeoutMs.
TEST(NetworkPolicy, AStalledTransferFails)
{
    RedirectServer server;
    ASSERT_TRUE(server.start());
    server.stallNext(QStringLiteral("/stall"));
    QNetworkAccessManager manager;
    zk::platform::applyNetworkPolicy(manager, 200);
    EXPECT_EQ(manager.transferTimeout(), 200);
    const Answer answer = fetch(manager, QUrl(server.origin() + QStringLiteral("/stall")));
    EXPECT_EQ(answer.error, QNetworkReply::OperationCanceledError);

    QNetworkAccessManager standard;
    zk::platform::applyNetworkPolicy(standard);
    EXPECT_EQ(standard.transferTimeout(), zk::platform::kTransferTimeoutMs);
}

} // namespace
