#pragma once
// Runs the runner as a separate process, the way a user runs it, with its scratch folders and
// settings kept inside this test program's own temporary folder.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <sched.h>

#include "platform/PrivateTemp.h"

namespace zk::test {

struct RunnerOutcome {
    int exitCode = -1; // -1 as well when the runner was ended by a signal
    bool crashed = false;
    QString out;
    QString err;
};

// 'overrides' replaces variables of the runner's environment. With 'cpus' > 0 the runner may use
// only that many of the processors this program may use, as on a machine with so many cores; a
// runner that has not ended after 'timeoutMs' is killed and counts as failed (exit code -1).
inline RunnerOutcome runRunner(const QStringList &arguments, const QProcessEnvironment &overrides = {}, int cpus = 0,
                               int timeoutMs = 300000)
{
    QProcess process;
    if (cpus > 0) {
        cpu_set_t own;
        CPU_ZERO(&own);
        sched_getaffinity(0, sizeof own, &own);
        cpu_set_t few;
        CPU_ZERO(&few);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
            if (CPU_ISSET(cpu, &own)) {
                CPU_SET(cpu, &few);
                ++taken;
            }
        }
        process.setChildProcessModifier([few] { sched_setaffinity(0, sizeof few, &few); });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = platform::privateTempRoot().path;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZK_PRIVATE_TMP"), root + QStringLiteral("/runner"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/runner-config"));
    // Quiet unless a test asks: the terminal then holds the runner's own lines only.
    env.remove(QStringLiteral("ZK_VERBOSE"));
    for (const QString &name : overrides.keys())
        env.insert(name, overrides.value(name));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zk-runner"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, false, {}, QString::fromUtf8(process.readAllStandardError())};
    }
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    return {crashed ? -1 : process.exitCode(), crashed, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace zk::test
