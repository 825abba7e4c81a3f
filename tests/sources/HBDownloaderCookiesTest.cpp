// The downloader keeps its cookies in the process's shared store.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/SharedCookies.h"
#include "sources/SourceProvider/Services/HBDownloader.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::LoopbackHttpServer;

// "/signed-in" sets a session cookie with the package; every path serves the package.
class CookieServer : public LoopbackHttpServer {
public:
    Response route(const Request &request) override
    {
        Response response;
        response.contentType = "application/octet-stream";
        response.body = "package";
        if (request.path == QStringLiteral("/signed-in"))
            response.headers.append({QByteArray("Set-Cookie"), QByteArray("sid=s3cr3t; Path=/; HttpOnly")});
        return response;
    }
};

// Downloads the address into a new file of the folder; true when the completion came without error.
bool download(HBDownloader &downloader, const QString &address, const QString &destination)
{
    bool done = false;
    HBOptionalError error;
    downloader.downloadFileFromPath(
        address, QUrl::fromLocalFile(destination),
        [&](const QUrl &, const HBOptionalError &result) {
            error = result;
            done = true;
        },
        {});
    return zk::test::waitUntil([&] { return done; }, 10000) && !error;
}

TEST(DownloaderCookies, ACookieSetForOneDownloadIsSentByAnotherDownloader)
{
    zk::platform::ScopedSharedCookies restoreCookies;
    zk::platform::setAllSharedCookies({});
    CookieServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;

    {
        HBDownloader first;
        ASSERT_TRUE(download(first, server.origin() + QStringLiteral("/signed-in"), dir.filePath(QStringLiteral("a"))));
        EXPECT_TRUE(server.requests().last().header("cookie").isEmpty());
    }
    // The first downloader and its session are gone; the cookie stays with the process.
    const auto kept = zk::platform::sharedCookiesForUrl(QUrl(server.origin() + QStringLiteral("/")));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().name(), QByteArray("sid"));

    HBDownloader second;
    ASSERT_TRUE(download(second, server.origin() + QStringLiteral("/files/b.vornic"), dir.filePath(QStringLiteral("b"))));
    EXPECT_EQ(server.requests().last().header("cookie"), QByteArray("sid=s3cr3t"));
    // And by the same downloader again, on its next session.
    ASSERT_TRUE(download(second, server.origin() + QStringLiteral("/files/c.vornic"), dir.filePath(QStringLiteral("c"))));
    EXPECT_EQ(server.requests().last().header("cookie"), QByteArray("sid=s3cr3t"));
}

} // namespace
