// One download with progress into a local file, against a loopback HTTP server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "sources/SourceProvider/Services/HBDownloader.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::LoopbackHttpServer;

// Serves one package under "/files/"; anything else is not found.
class FileServer : public LoopbackHttpServer {
public:
    // 64 KiB of 'p'; with the SetUp pacing of 8 KiB chunks this goes out in eight chunks, so
    // progress is reported more than once.
    QByteArray body = QByteArray(64 * 1024, 'p');

    // Any path outside "/files/" gets a 404 with a JSON body; the failure cases expect "404" in
    // the error text.
    Response route(const Request &request) override
    {
        Response response;
        if (!request.path.startsWith(QStringLiteral("/files/"))) {
            response.status = 404;
            response.body = R"({"error":"not found"})";
            return response;
        }
        response.contentType = "application/octet-stream";
        response.body = body;
        // Sends the body in chunks as set by setContentPacing rather than all at once.
        response.paced = true;
        return response;
    }
};

// Filled in by the callbacks of start; completions counts the calls, so a test can check there was
// exactly one.
struct Outcome {
    int completions = 0;
    QUrl url;
    HBOptionalError error;
    std::vector<std::pair<qint64, qint64>> progress;
};

class Downloader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // 8 KiB chunks every 5 ms, as used by all tests unless one sets its own.
        server.setContentPacing(8 * 1024, 5);
        destination = dir.filePath(QStringLiteral("package.vornic"));
        // The destination already holds "older copy", so a failure can prove it was left alone and
        // a success that it was replaced.
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older copy");
    }

    // The completion stores the file URL and error of each call, and each progress call appends
    // its (done, expected) pair.
    void start(const QString &url)
    {
        downloader.downloadFileFromPath(
            url, QUrl::fromLocalFile(destination),
            [this](const QUrl &fileUrl, const HBOptionalError &error) {
                ++outcome.completions;
                outcome.url = fileUrl;
                outcome.error = error;
            },
            [this](qint64 done, qint64 expected) { outcome.progress.emplace_back(done, expected); });
    }

    QByteArray destinationBytes() const
    {
        QFile file(destination);
        // An unreadable or missing file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString destination;
    FileServer server;
    HBDownloader downloader;
    Outcome outcome;
};

} // namespace

TEST_F(Downloader, MovesTheCompleteFileIntoPlaceWithProgress)
{
    // The space in the file name reaches the server percent-encoded, as the request target check
    // below shows.
    start(server.origin() + QStringLiteral("/files/my package.vornic"));
    EXPECT_EQ(outcome.completions, 0); // never inside the call
    ASSERT_TRUE(zk::test::waitUntil([&] { return outcome.completions > 0; }, 10000));
    EXPECT_FALSE(outcome.error) << outcome.error->localizedDescription.toStdString();
    EXPECT_EQ(outcome.url, QUrl::fromLocalFile(destination));
    EXPECT_EQ(destinationBytes(), server.body);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().target, QByteArray("/files/my%20package.vornic"));

    // Bytes received of the announced size, growing, and (1, 1) after the completion. (A busy
    // machine may deliver all chunks in one read.)
    ASSERT_GE(outcome.progress.size(), 2u);
    EXPECT_EQ(outcome.progress.back(), std::make_pair(qint64(1), qint64(1)));
    // The entry before the final (1, 1) is the full announced size, (65536, 65536) for this body.
    const auto lastChunk = outcome.progress[outcome.progress.size() - 2];
    EXPECT_EQ(lastChunk, std::make_pair(qint64(server.body.size()), qint64(server.body.size())));
    // The last entry is left out by i + 1 < size, since (1, 1) is smaller than the byte counts
    // before it.
    for (size_t i = 1; i + 1 < outcome.progress.size(); ++i)
        EXPECT_GT(outcome.progress[i].first, outcome.progress[i - 1].first);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary file left
    EXPECT_FALSE(downloader.isDownloading());
}

// Each case fails in a different way; each must give one completion with an empty URL and an error
// whose text holds errorContains. The cut-off case's empty errorContains matches any text.
TEST_F(Downloader, AFailedDownloadReportsOnceAndKeepsTheOlderCopy)
{
    struct Case {
        const char *what;
        std::function<QString(FileServer &, HBDownloader &)> arrange;
        const char *errorContains;
    };
    const Case cases[] = {
        {"not found", [](FileServer &s, HBDownloader &) { return s.origin() + QStringLiteral("/gone"); }, "404"},
        {"cut off",
         [](FileServer &s, HBDownloader &) {
             s.truncateNext(QStringLiteral("/files/"));
             return s.origin() + QStringLiteral("/files/a.vornic");
         },
         ""},
        {"silent server",
         [](FileServer &s, HBDownloader &d) {
             // A 300 ms timeout makes the stalled request fail quickly; the default is put back at
             // the end of the loop.
             d.setTimeout(300);
             s.stallNext(QStringLiteral("/files/"));
             return s.origin() + QStringLiteral("/files/a.vornic");
         },
         "timed out"},
        {"plain http elsewhere", [](FileServer &, HBDownloader &) { return QStringLiteral("http://example.com/files/a.vornic"); },
         "not a secure address"},
        {"no address", [](FileServer &, HBDownloader &) { return QStringLiteral("files/a.vornic"); }, "not a secure address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that counts and progress start from nothing.
        outcome = Outcome();
        start(c.arrange(server, downloader));
        EXPECT_EQ(outcome.completions, 0);
        ASSERT_TRUE(zk::test::waitUntil([&] { return outcome.completions > 0; }, 10000));
        zk::test::drainEvents(); // the download has ended: a second report could only be a queued one
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_TRUE(outcome.url.isEmpty());
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->localizedDescription.contains(QString::fromLatin1(c.errorContains)))
            << outcome.error->localizedDescription.toStdString();
        EXPECT_EQ(destinationBytes(), QByteArray("older copy"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // The timeout and faults go back to their defaults so that the next case starts clean.
        downloader.setTimeout(HBDownloader::kTimeoutMs);
        server.clearFaults();
    }
}

TEST_F(Downloader, ACancelledDownloadCallsNothingBack)
{
    // 1 KiB every 20 ms makes 64 chunks, about 1.3 s of sending, which leaves time to cancel
    // mid-download.
    server.setContentPacing(1024, 20);
    start(server.origin() + QStringLiteral("/files/a.vornic"));
    // The first progress report shows the transfer is under way before it is cancelled.
    ASSERT_TRUE(zk::test::waitUntil([&] { return !outcome.progress.empty(); }, 10000));
    downloader.cancelDownload();
    const size_t progressSeen = outcome.progress.size();
    // A fixed wait is sound here: the server goes on sending a chunk every 20 ms, so a download
    // that was not stopped would report progress many times over within it.
    zk::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_EQ(outcome.progress.size(), progressSeen);
    EXPECT_EQ(destinationBytes(), QByteArray("older copy"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
