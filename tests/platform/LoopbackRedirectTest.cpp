// The sign-in redirect listener: where it listens, what it takes as an answer, and that it takes
// only one; and the browser seam that refuses anything but web addresses.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "platform/Browser.h"
#include "platform/LoopbackRedirect.h"
#include "tests/support/TestSupport.h"

using zk::platform::LoopbackRedirect;

namespace {

struct Answer {
    int status = 0;
    QByteArray location;
    QByteArray body;
};

Answer get(QNetworkAccessManager &network, const QUrl &url, const QByteArray &verb = "GET")
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network.sendCustomRequest(request, verb);
    EXPECT_TRUE(zk::test::waitUntil([reply] { return reply->isFinished(); }));
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"),
                  reply->readAll()};
    reply->deleteLater();
    return answer;
}

} // namespace

TEST(LoopbackRedirect, ListensOnLoopbackOnlyAtAFreePort)
{
    LoopbackRedirect listener(QUrl(QStringLiteral("https://example.com/done")));
    EXPECT_TRUE(listener.redirectUrl().isEmpty());
    ASSERT_TRUE(listener.start());
    const QUrl url = listener.redirectUrl();
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(url.port(), 0);
    EXPECT_EQ(url.path(), QStringLiteral("/"));

    LoopbackRedirect second(QUrl{});
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.redirectUrl().port(), url.port());
}

TEST(LoopbackRedirect, TakesTheFirstAnswerSendsTheBrowserOnAndStops)
{
    LoopbackRedirect listener(QUrl(QStringLiteral("https://example.com/signed-in")));
    ASSERT_TRUE(listener.start());
    QSignalSpy spy(&listener, &LoopbackRedirect::redirectReceived);
    QNetworkAccessManager network;
    const QUrl base = listener.redirectUrl();

    // Requests that carry no answer are not taken.
    EXPECT_EQ(get(network, base.resolved(QUrl(QStringLiteral("/favicon.ico")))).status, 404);
    EXPECT_EQ(get(network, base).status, 404);
    EXPECT_EQ(get(network, base.resolved(QUrl(QStringLiteral("/?code=x"))), "POST").status, 404);
    EXPECT_EQ(spy.count(), 0);

    const Answer answer = get(network, base.resolved(QUrl(QStringLiteral("/?code=4%2Fabc&state=s1&scope=email"))));
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.location, QByteArray("https://example.com/signed-in"));
    ASSERT_EQ(spy.count(), 1);
    const auto query = spy.at(0).at(0).value<QUrlQuery>();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/abc"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));
    EXPECT_TRUE(listener.answered());
    EXPECT_FALSE(listener.isListening());
}

TEST(LoopbackRedirect, ErrorAnswerWithoutSuccessPageGetsItsOwnPage)
{
    LoopbackRedirect listener(QUrl(QStringLiteral("file:///etc/passwd")));
    ASSERT_TRUE(listener.start());
    QSignalSpy spy(&listener, &LoopbackRedirect::redirectReceived);
    QNetworkAccessManager network;
    const Answer answer = get(network, listener.redirectUrl().resolved(QUrl(QStringLiteral("/?error=access_denied"))));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.location.isEmpty());
    EXPECT_TRUE(answer.body.contains("sign-in is complete"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QUrlQuery>().queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
}

TEST(LoopbackRedirect, DropsAnOversizedRequestHead)
{
    LoopbackRedirect listener(QUrl{});
    ASSERT_TRUE(listener.start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(listener.redirectUrl().port()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("GET /?code=" + QByteArray(20000, 'a'));
    socket.flush();
    EXPECT_TRUE(zk::test::waitUntil([&socket] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(listener.answered());
    EXPECT_TRUE(listener.isListening());
}

TEST(Browser, OpensOnlyWebAddressesThroughTheInstalledOpener)
{
    QList<QUrl> opened;
    zk::platform::ScopedBrowserOpener guard([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    struct Case { const char *url; bool opens; };
    const Case cases[] = {
        {"https://accounts.example.com/auth?x=1", true},
        {"http://127.0.0.1:8080/", true},
        {"file:///usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"ssh://host/", false},
        {"https://", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(zk::platform::openInBrowser(QUrl(QString::fromLatin1(c.url))), c.opens);
    }
    EXPECT_EQ(opened.size(), 2);
}
