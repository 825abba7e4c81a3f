#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace zk::test {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(ZK_FIXTURES_DIR) + QLatin1Char('/') + relative;
}

QString artefactsDir()
{
    QString dir = qEnvironmentVariable("ZK_TEST_ARTEFACTS");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/zk-artefacts");
    QDir().mkpath(dir);
    return dir;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace zk::test
