#include <gtest/gtest.h>

#include "platform/Log.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using zk::platform::ScopedLogCapture;
using zk::platform::consoleLog;

TEST(LogSink, CapturesLinesVerbatimAndRestoresPrevious)
{
    ScopedLogCapture outer;
    {
        ScopedLogCapture inner;
        consoleLog(QStringLiteral("100% %@ %s %n\n"));
        ASSERT_EQ(inner.lines(), QStringList{QStringLiteral("100% %@ %s %n")});
    }
    consoleLog(QStringLiteral("after"));
    EXPECT_EQ(outer.lines(), QStringList{QStringLiteral("after")});
}

namespace {
// Points the process's stderr at a file for the guard's lifetime.
class StderrToFile {
public:
    explicit StderrToFile(const QString &path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Sets the TZ variable for the guard's lifetime.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_previous;
};
} // namespace

TEST(LogSink, StderrLinesCarryLocalTimeAndProcessId)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("stderr.txt"));
    // Half an hour off any whole-hour zone: a stamp in UTC, or one kept from another zone, shows.
    ScopedTimeZone zone("UTC-05:30");
    {
        StderrToFile redirect(path);
        // A fresh thread, so no stamp made earlier on this one is reused.
        std::thread([] {
            zk::platform::StderrLogSink().write(QStringLiteral("first %s\n"));
            zk::platform::StderrLogSink().write(QStringLiteral("second"));
        }).join();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    const QRegularExpression form(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) \\S+\\[(\\d+)\\] (.*)$"));
    const QStringList texts{QStringLiteral("first %s"), QStringLiteral("second")};
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch match = form.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid());
        EXPECT_LE(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 10)
            << lines[i].toStdString();
        EXPECT_EQ(match.captured(2).toLongLong(), static_cast<qint64>(::getpid()));
        EXPECT_EQ(match.captured(3), texts[i]);
    }
}
