#pragma once
// Runs the runner as a separate process, the way a user runs it, with its scratch folders and
// settings kept inside this test program's own temporary folder.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "platform/PrivateTemp.h"

namespace zk::test {

struct RunnerOutcome {
    int exitCode = -1; // -1 as well when the runner was ended by a signal
    bool crashed = false;
    QString out;
    QString err;
};

// 'overrides' replaces variables of the runner's environment.
inline RunnerOutcome runRunner(const QStringList &arguments, const QProcessEnvironment &overrides = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = platform::privateTempRoot().path;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZK_PRIVATE_TMP"), root + QStringLiteral("/runner"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/runner-config"));
    for (const QString &name : overrides.keys())
        env.insert(name, overrides.value(name));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zk-runner"), arguments);
    if (!process.waitForFinished(300000))
        return {};
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    return {crashed ? -1 : process.exitCode(), crashed, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace zk::test
