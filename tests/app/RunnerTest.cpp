// The runner as a user runs it: a separate process, its output and its exit code.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "RunnerProcess.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/TestSupport.h"

using zk::test::runRunner;

// The file holds only the two bytes "PK"; the test expects open to succeed with it all the same.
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
    // The standard output must be exactly these two lines, each naming the file by its file URL.
    EXPECT_EQ(outcome.out, QStringLiteral("addDocumentWith: %1 needDeleteAfterUse: NO\nopenDocumentWith: %1\n").arg(url));
    EXPECT_TRUE(QFile::exists(path)); // the user's own file is left alone
}

// Each refusal must write its message to the standard error and nothing to the standard output;
// bad arguments or an unknown command give status 2, a missing file gives 1.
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

// Help goes to the standard output with status 0; wrong use goes to the standard error with status
// 2, and a run that needs a display gets status 1.
TEST(RunnerArguments, HelpAndWrongUseSayHowTheRunnerIsUsed)
{
    const QString document = zk::test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char *out; // in the standard output; nullptr: it stays empty
        const char *err; // in the standard error; nullptr: it stays empty
    };
    // An empty QString after --save-to is refused the same way as a missing one.
    const Case cases[] = {
        {{QStringLiteral("-h")}, 0, "usage: zk open", nullptr},
        {{QStringLiteral("--help")}, 0, "usage: zk export DOC", nullptr},
        {{QStringLiteral("export"), QStringLiteral("-h")}, 0, "--save-to PATH", nullptr},
        {{QStringLiteral("export"), document, QStringLiteral("--help")}, 0, "usage: zk export DOC", nullptr},
        {{QStringLiteral("open"), QStringLiteral("-h")}, 0, "--from PATH", nullptr},
        {{QStringLiteral("open"), QStringLiteral("--help")}, 0, "usage: zk open", nullptr},
        {{QStringLiteral("export"), document, QStringLiteral("--save-to")}, 2, nullptr, "zk export: --save-to needs a path"},
        {{QStringLiteral("export"), document, QStringLiteral("--save-to"), QString()}, 2, nullptr, "zk export: --save-to needs a path"},
        {{QStringLiteral("export")}, 2, nullptr, "usage: zk export DOC"},
        {{QStringLiteral("open"), QStringLiteral("--from")}, 2, nullptr, "zk open: --from needs a path"},
        // Nobody could answer the window: the runner ends at once rather than wait for ever.
        {{QStringLiteral("open")}, 1, nullptr, "zk open: there is no display"},
        {{QStringLiteral("export"), document}, 1, nullptr, "zk export: there is no display"},
        {{}, 2, nullptr, "usage:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // A 30-second limit instead of the default five minutes, so a runner that hangs fails the
        // case quickly (status -1).
        const zk::test::RunnerOutcome outcome = runRunner(c.arguments, {}, 0, 30000);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        if (c.out)
            EXPECT_TRUE(outcome.out.contains(QString::fromLatin1(c.out))) << outcome.out.toStdString();
        else
            EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
        if (c.err)
            EXPECT_TRUE(outcome.err.contains(QString::fromLatin1(c.err))) << outcome.err.toStdString();
        else
            EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    }
}

TEST(RunnerExport, NamesTheFileTheSaveWrote)
{
    QTemporaryDir dir;
    const QString document = zk::test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("other"))));
    // Inside "full" a folder already holds the name the package would get, so that case has to
    // fail.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("full/ref59-shapes.vornic"))));
    struct Case {
        const char *saveTo;
        int exitCode;
        const char *saved; // where the package is, or the text of the last line
    };
    // Each case gives the --save-to value, the expected status, and either where the package lands
    // or text from the failing run's last line.
    const Case cases[] = {
        {"out.zip", 0, "out.zip.vornic"},          // the save adds the extension
        {"named.vornic", 0, "named.vornic"},       // and keeps one that is there
        {"folder", 0, "folder/ref59-shapes.vornic"}, // a folder takes the document's name
        {"other/", 0, "other/ref59-shapes.vornic"},
        {"full", 1, "already there"},              // where that name is a folder, nothing is saved
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saveTo);
        const QString saveTo = dir.filePath(QString::fromLatin1(c.saveTo));
        const zk::test::RunnerOutcome outcome = runRunner({QStringLiteral("export"), document, QStringLiteral("--save-to"), saveTo});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        const QStringList lines = outcome.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Even a failing run must write at least one line.
        ASSERT_FALSE(lines.isEmpty());
        if (c.exitCode != 0) {
            EXPECT_TRUE(lines.last().contains(QString::fromLatin1(c.saved))) << outcome.err.toStdString();
            continue;
        }
        const QString package = dir.filePath(QString::fromLatin1(c.saved));
        // With ZK_VERBOSE removed by runRunner, a success writes exactly one line to the standard
        // error, naming the file actually saved.
        EXPECT_EQ(lines, QStringList{QStringLiteral("zk export: saved ") + package});
        EXPECT_TRUE(zk::test::checkPackage(package).ok()) << package.toStdString();
    }
    // "out.zip" got the extension added, so nothing is written at the bare path.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.zip"))));
}

TEST(RunnerExport, ShowsTheConsoleLinesOnlyWhenAskedTo)
{
    QTemporaryDir dir;
    const QString document = zk::test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch"));
    struct Case {
        const char *name;
        QStringList extra;
        const char *verboseVariable; // nullptr: not set
        bool verbose;
    };
    // Console lines appear with --verbose or ZK_VERBOSE=1; both an unset variable and ZK_VERBOSE=0
    // stay quiet.
    const Case cases[] = {
        {"quiet", {}, nullptr, false},
        {"--verbose", {QStringLiteral("--verbose")}, nullptr, true},
        {"ZK_VERBOSE=1", {}, "1", true},
        {"ZK_VERBOSE=0", {}, "0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".vornic"));
        // These are overrides only; runRunner removes any inherited ZK_VERBOSE before applying
        // them, so the quiet case really runs with it unset.
        QProcessEnvironment env;
        if (c.verboseVariable)
            env.insert(QStringLiteral("ZK_VERBOSE"), QString::fromLatin1(c.verboseVariable));
        const zk::test::RunnerOutcome outcome
            = runRunner(QStringList{QStringLiteral("export"), document, QStringLiteral("--save-to"), target} + c.extra, env);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        if (!c.verbose) {
            // Quiet means the standard error is exactly the one "saved" line.
            EXPECT_EQ(outcome.err, QStringLiteral("zk export: saved %1\n").arg(target));
            continue;
        }
        // Each fragment starts at the "]" that closes a console line's prefix, so it matches
        // without depending on the time stamp.
        for (const char *line : {"] # [DEBUG] ::> [ZKDOCUMENT BEGIN PARSING] ZKDocument: ref59-shapes\n",
                                 "] ------ beginParsingWith beginParsingWith -----\n",
                                 "] # Init Zakrel :: Version: "})
            EXPECT_TRUE(outcome.err.contains(QString::fromLatin1(line))) << line << "\n" << outcome.err.toStdString();
        // The leading newline keeps the "saved" line on a line of its own after the console
        // output.
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("\nzk export: saved %1\n").arg(target))) << outcome.err.toStdString();
    }
}
