// The sign-in redirect listener: where it listens, what it takes as an answer, and that it takes
// only one; and the browser seam that refuses anything but web addresses.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QPointer>
#include <QTcpServer>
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

    // An empty success address does not stop start from succeeding.
    LoopbackRedirect second(QUrl{});
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.redirectUrl().port(), url.port());
}

// Requests without a code, at another path, or with another verb get 404 and leave the listener
// running. The first GET that carries a code is answered with a 302 to the success page, emits
// redirectReceived once, and closes the listener.
TEST(LoopbackRedirect, TakesTheFirstAnswerSendsTheBrowserOnAndStops)
{
    LoopbackRedirect listener(QUrl(QStringLiteral("https://example.com/signed-in")));
    ASSERT_TRUE(listener.start());
    QSignalSpy spy(&listener, &LoopbackRedirect::redirectReceived);
    QNetworkAccessManager network;
    const QUrl base = listener.redirectUrl();

    // Requests that carry no answer are not taken.
    EXPECT_EQ(get(network, base.resolved(QUrl(QStringLiteral("/favicon.ico")))).status, 404);
    // A bare "/" with no query is refused like any other request without a code.
    EXPECT_EQ(get(network, base).status, 404);
    // This request carries a code but uses POST, so it is refused without emitting the signal.
    EXPECT_EQ(get(network, base.resolved(QUrl(QStringLiteral("/?code=x"))), "POST").status, 404);
    EXPECT_EQ(spy.count(), 0);

    // "%2F" decodes to "/", so the fully decoded code reads "4/abc". The extra scope item is
    // passed along in the query rather than refused.
    const Answer answer = get(network, base.resolved(QUrl(QStringLiteral("/?code=4%2Fabc&state=s1&scope=email"))));
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.location, QByteArray("https://example.com/signed-in"));
    ASSERT_EQ(spy.count(), 1);
    const auto query = spy.at(0).at(0).value<QUrlQuery>();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/abc"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));
    // The listener closes after one answer, so a second sign-in response to this address finds
    // nobody listening.
    EXPECT_TRUE(listener.answered());
    EXPECT_FALSE(listener.isListening());
}

// The page tells the browser what really happened; an error never goes on to the success page.
TEST(LoopbackRedirect, ThePageSaysWhatHappened)
{
    // Each case gives the request's path and query, the success page handed to the listener, the
    // status expected back, and text the returned page must contain.
    struct Case {
        const char *query;
        const char *successPage;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {"/?code=abc", "file:///etc/passwd", 200, "sign-in is complete"},
        {"/?error=access_denied", "https://example.com/done", 200, "sign-in was cancelled"},
        {"/?error=server_error&error_description=%3Cb%3Eboom%3C%2Fb%3E", "https://example.com/done", 200,
         "sign-in failed: &lt;b&gt;boom&lt;/b&gt;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // A fresh listener per case, since each one takes a single answer and then stops.
        LoopbackRedirect listener(QUrl(QString::fromLatin1(c.successPage)));
        ASSERT_TRUE(listener.start());
        QSignalSpy spy(&listener, &LoopbackRedirect::redirectReceived);
        QNetworkAccessManager network;
        const Answer answer = get(network, listener.redirectUrl().resolved(QUrl(QString::fromLatin1(c.query))));
        EXPECT_EQ(answer.status, c.status);
        // No case carries a Location header: errors never redirect, and neither does a success
        // page that is not a web address.
        EXPECT_TRUE(answer.location.isEmpty());
        EXPECT_TRUE(answer.body.contains(c.says)) << answer.body.toStdString();
        // A cancelled or failed sign-in still emits redirectReceived once, so the waiting side
        // learns of it.
        EXPECT_EQ(spy.count(), 1);
    }
}

// A fixed, registered address: only its callback path and only this sign-in's state are taken;
// the page reaches the browser whole even when the listener is deleted right after the answer;
// without an answer the listener gives up after its time limit.
TEST(LoopbackRedirect, FixedAddressTakesOnlyItsCallbackWithTheState)
{
    // The probe binds port 0 to get a free port from the system. It closes at the end of the block
    // so the listener can bind that same port.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/cb").arg(port));
    // Created on the heap because the connection below deletes it with deleteLater once it
    // answers. The QPointer turns null when that happens.
    auto *listener = new LoopbackRedirect(QUrl{});
    listener->setFixedAddress(address);
    listener->setExpectedState(QStringLiteral("s1"));
    ASSERT_TRUE(listener->start());
    EXPECT_EQ(listener->redirectUrl(), address);
    QObject::connect(listener, &LoopbackRedirect::redirectReceived, listener, &QObject::deleteLater);
    QPointer<LoopbackRedirect> alive(listener);
    QNetworkAccessManager network;
    // The right state at "/" instead of "/cb" is refused with 404. A fixed address takes only its
    // own callback path.
    EXPECT_EQ(get(network, address.resolved(QUrl(QStringLiteral("/?code=x&state=s1")))).status, 404);
    EXPECT_EQ(get(network, address.resolved(QUrl(QStringLiteral("/favicon.ico")))).status, 404);
    // The right path with the wrong state gets 400. The listener neither answers this sign-in nor
    // deletes itself, which the next ASSERT confirms.
    EXPECT_EQ(get(network, address.resolved(QUrl(QStringLiteral("/cb?code=x&state=other")))).status, 400);
    ASSERT_TRUE(alive);
    const Answer answer = get(network, address.resolved(QUrl(QStringLiteral("/cb?code=x&state=s1"))));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.contains("sign-in is complete"));
    // Waiting for the QPointer to turn null shows the listener deleted itself after the whole page
    // had reached the client.
    EXPECT_TRUE(zk::test::waitUntil([&] { return !alive; }));

    // The same port is taken now: a second listener says so.
    LoopbackRedirect busy(QUrl{});
    busy.setFixedAddress(address);
    // The holder binds the same port, so the second listener's start must fail and fill in an
    // error text.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
    QString error;
    EXPECT_FALSE(busy.start(&error));
    EXPECT_FALSE(error.isEmpty());
    holder.close();

    LoopbackRedirect waiting(QUrl{});
    // A short limit, so timedOut fires well within the spy's 2000 ms wait. After the time limit
    // the listener has stopped listening.
    waiting.setTimeLimit(50);
    QSignalSpy timedOut(&waiting, &LoopbackRedirect::timedOut);
    ASSERT_TRUE(waiting.start());
    EXPECT_TRUE(timedOut.wait(2000));
    EXPECT_FALSE(waiting.isListening());

    // Only an http address on this computer with a port can be listened at.
    for (const char *bad : {"https://127.0.0.1:1234/cb", "http://example.com:1234/cb", "http://127.0.0.1/cb",
                            "http://0.0.0.0:1234/cb"})
        EXPECT_FALSE(LoopbackRedirect::isUsableFixedAddress(QUrl(QString::fromLatin1(bad)))) << bad;
}

TEST(LoopbackRedirect, DropsAnOversizedRequestHead)
{
    LoopbackRedirect listener(QUrl{});
    ASSERT_TRUE(listener.start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(listener.redirectUrl().port()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    // No line end follows, so the request head never finishes and grows past 20000 bytes.
    socket.write("GET /?code=" + QByteArray(20000, 'a'));
    socket.flush();
    // The listener closes the connection itself rather than answering. It keeps listening for a
    // proper answer afterwards.
    EXPECT_TRUE(zk::test::waitUntil([&socket] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(listener.answered());
    EXPECT_TRUE(listener.isListening());
}

// The guard installs a callback in place of the real browser for this scope. openInBrowser returns
// false, without calling it, for non-web schemes and for an https address with no host. The two
// web addresses are the only calls it receives.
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
