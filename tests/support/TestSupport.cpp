#include "tests/support/TestSupport.h"

#include <QDir>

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

} // namespace zk::test
