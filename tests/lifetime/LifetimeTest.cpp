// A host application may quit while any window of the system is up: in the middle of the source
// chooser (open and save), the Jira download window, the Jira upload sheet (also while its session
// check is out at the server), the cloud container (also while a sign-in waits for the browser) and
// a running export. Each flow runs in a child process that quits in its middle; the child must end
// promptly, by itself, with its own status.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "platform/PrivateTemp.h"

namespace {

struct Ending {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString output;
};

Ending runChild(const QString &scenario)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZK_VERBOSE"), QStringLiteral("1")); // the console lines tell where a child stopped
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zk-lifetime-child"), {scenario});
    Ending ending;
    // A few seconds are enough; the bound is wide for a busy machine. A child that hangs at its
    // end (a deadlock) runs into it.
    ending.finished = child.waitForFinished(30000);
    if (!ending.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    ending.status = child.exitStatus();
    ending.code = child.exitCode();
    ending.output = QString::fromLocal8Bit(child.readAll());
    return ending;
}

} // namespace

TEST(Lifetime, QuittingInTheMiddleOfAnyWindowFlowEndsTheProcessCleanly)
{
    const char *const scenarios[] = {
        "open-chooser",
        "save-chooser",
        "jira-download",
        "jira-download-closed",
        "jira-upload",
        "jira-upload-checking-session",
        "cloud-open",
        "cloud-save",
        "cloud-signing-in",
        "export-running",
    };
    for (const char *scenario : scenarios) {
        SCOPED_TRACE(scenario);
        const Ending ending = runChild(QString::fromLatin1(scenario));
        EXPECT_TRUE(ending.finished) << "still running after 30 s\n" << ending.output.toStdString();
        EXPECT_EQ(ending.status, QProcess::NormalExit) << "ended by a signal\n" << ending.output.toStdString();
        EXPECT_EQ(ending.code, 0) << ending.output.toStdString();
    }
}
