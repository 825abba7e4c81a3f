// What the Jira client's download tells the console about the file it fetched, for a good download
// and for failing ones.
#include "tests/jira/JiraTestFixture.h"

#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

using namespace tressok;
using zk::test::JiraServer;
using zk::test::JiraTest;

namespace {

class JADownloadConsoleTest : public JiraTest {
protected:
    void SetUp() override
    {
        JiraTest::SetUp();
        link = addOneAttachment(content);
        logIn();
    }

    // Downloads the attachment to the save path and waits for the end report.
    void download()
    {
        log.sink().clear();
        client->downloadFile(link, [this](qint64, qint64, const JAErrorOpt &error, bool finished) {
            if ((finished || error) && ++ends == 1) {
                ended = true;
                endError = error;
                finished_ = finished;
                linesAtEnd = log.lines().size();
            }
        }, savePath);
        ASSERT_TRUE(waitFor([&] { return ended; }));
        zk::test::drainEvents();
        EXPECT_EQ(ends, 1) << "one end report";
    }

    // The index of the one captured line that starts with the text, or -1 (none or several).
    int lineStarting(const QString &text) const
    {
        int found = -1;
        const QStringList lines = log.lines();
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(text)) {
                if (found >= 0)
                    return -1;
                found = i;
            }
        }
        return found;
    }
    QString line(int index) const { return index >= 0 ? log.lines().at(index) : QString(); }
    QString allLines() const { return log.lines().join(QLatin1Char('\n')); }

    zk::platform::ScopedLogCapture log;
    QByteArray content = QByteArray(64 * 1024, 'x');
    QString link;
    QString savePath = path(QStringLiteral("A.vornic.vornic"));
    int ends = 0;
    bool ended = false;
    bool finished_ = false;
    JAErrorOpt endError;
    int linesAtEnd = 0;
};

TEST_F(JADownloadConsoleTest, AGoodDownloadTellsWhereTheFileWent)
{
    struct Case {
        const char *what;
        bool previousCopy;
    };
    for (const Case c : {Case{"over a previous copy", true}, Case{"into an empty folder", false}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(savePath);
        if (c.previousCopy) {
            QFile previous(savePath);
            ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
            previous.write("the previous download");
        }
        ended = false;
        ends = 0;
        download();
        ASSERT_TRUE(finished_) << allLines().toStdString();
        EXPECT_EQ(zk::test::fileBytes(savePath), content);

        // The body lay in a temporary file beside the save path, which was moved there.
        const int finishedAt = lineStarting(QStringLiteral("didFinishDownloadingToURL: "));
        ASSERT_GE(finishedAt, 0) << allLines().toStdString();
        const QString temporary = line(finishedAt).mid(QStringLiteral("didFinishDownloadingToURL: ").size());
        EXPECT_NE(temporary, savePath);
        EXPECT_EQ(QFileInfo(temporary).absolutePath(), QFileInfo(savePath).absolutePath());
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files | QDir::Hidden).size(), 2) << "only the defaults and the download";

        // Removing nothing is a failed removal, and said so; a previous copy goes without a word.
        const int removeAt = lineStarting(QStringLiteral("Remove item error: "));
        const int newLocationAt = lineStarting(QStringLiteral("New location: "));
        const int pathErrorAt = lineStarting(QStringLiteral("Move downloaded path error: "));
        EXPECT_EQ(lineStarting(QStringLiteral("Move item error: ")), -1);
        EXPECT_EQ(line(newLocationAt), QStringLiteral("New location: ") + savePath);
        if (c.previousCopy) {
            EXPECT_EQ(removeAt, -1);
            EXPECT_EQ(line(pathErrorAt), QStringLiteral("Move downloaded path error: (null)"));
        } else {
            ASSERT_GT(removeAt, finishedAt);
            const QString reason = line(removeAt).mid(QStringLiteral("Remove item error: ").size());
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_EQ(line(pathErrorAt), QStringLiteral("Move downloaded path error: ") + reason);
        }
        EXPECT_GT(newLocationAt, finishedAt);
        EXPECT_EQ(pathErrorAt, newLocationAt + 1);

        // The caller hears of the finished download after the move; the task's end comes last.
        EXPECT_GT(linesAtEnd, pathErrorAt);
        const int taskAt = lineStarting(QStringLiteral("Error task: "));
        EXPECT_GE(taskAt, linesAtEnd);
        bool number = false;
        line(taskAt).mid(QStringLiteral("Error task: ").size()).toULongLong(&number);
        EXPECT_TRUE(number) << line(taskAt).toStdString();
    }
}

TEST_F(JADownloadConsoleTest, AFailingDownloadEndsItsTaskAndMovesNothing)
{
    struct Case {
        const char *what;
        std::function<void(JiraServer &, const QString &savePath)> arrange;
        bool fetched;  // the whole body arrived, and only putting it in place failed
    };
    const Case cases[] = {
        {"not found", [](JiraServer &s, const QString &) { s.failNext(QStringLiteral("/secure/"), 404, R"({"errorMessages":["gone"]})"); },
         false},
        {"cut short", [](JiraServer &s, const QString &) { s.truncateNext(QStringLiteral("/secure/")); }, false},
        {"save path taken by a folder",
         [](JiraServer &, const QString &taken) {
             ASSERT_TRUE(QDir().mkpath(taken));
             QFile inside(taken + QStringLiteral("/keep"));
             ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(savePath).removeRecursively();
        QFile::remove(savePath);
        server.clearFaults();
        c.arrange(server, savePath);
        ended = false;
        ends = 0;
        download();
        EXPECT_FALSE(finished_);
        ASSERT_TRUE(endError);
        // The task ends once, before the caller hears of it.
        const int taskAt = lineStarting(QStringLiteral("Error task: "));
        ASSERT_GE(taskAt, 0) << allLines().toStdString();
        EXPECT_LT(taskAt, linesAtEnd);
        EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no partial file is left";
        if (!c.fetched) {
            EXPECT_EQ(lineStarting(QStringLiteral("didFinishDownloadingToURL: ")), -1);
            EXPECT_EQ(lineStarting(QStringLiteral("New location: ")), -1);
            continue;
        }
        // The folder could be neither removed nor replaced: both are said, and the folder stays.
        EXPECT_GE(lineStarting(QStringLiteral("Remove item error: ")), 0) << allLines().toStdString();
        EXPECT_GE(lineStarting(QStringLiteral("Move item error: ")), 0);
        EXPECT_GE(lineStarting(QStringLiteral("New location: ")), 0);
        EXPECT_TRUE(QFileInfo::exists(savePath + QStringLiteral("/keep")));
        EXPECT_LT(lineStarting(QStringLiteral("Move downloaded path error: ")), taskAt);
    }
}

} // namespace
