// The runner as a user runs it: a separate process, its output and its exit code.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include "RunnerProcess.h"
#include <QTemporaryDir>
#include <QUrl>

using zk::test::runRunner;

TEST(RunnerOpen, OpensAPackageFromTheFileSystemAndReportsBothMessages)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Project.vornic");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK");
    file.close();

    const zk::test::RunnerOutcome outcome = runRunner({QStringLiteral("open"), QStringLiteral("--from"), path});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QString url = QUrl::fromLocalFile(path).toString();
    EXPECT_EQ(outcome.out, QStringLiteral("addDocumentWith: %1 needDeleteAfterUse: NO\nopenDocumentWith: %1\n").arg(url));
    EXPECT_TRUE(QFile::exists(path)); // the user's own file is left alone
}

TEST(RunnerOpen, RefusesWhatItCannotDo)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char *message;
    };
    const Case cases[] = {
        {{QStringLiteral("open"), QStringLiteral("--from"), QStringLiteral("/nonexistent/x.vornic")}, 1, "no file at"},
        {{QStringLiteral("open"), QStringLiteral("--bogus")}, 2, "unknown argument"},
        {{QStringLiteral("frobnicate")}, 2, "usage:"},
    };
    for (const Case &c : cases) {
        const zk::test::RunnerOutcome outcome = runRunner(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(outcome.err.contains(QString::fromLatin1(c.message))) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.isEmpty());
    }
}
