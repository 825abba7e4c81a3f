#include "tests/support/TestSupport.h"

#include "platform/Keychain.h"
#include "platform/PrivateTemp.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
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

namespace {

// Counts every event the application delivers on its thread.
class EventCounter final : public QObject {
public:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++seen;
        return false;
    }
    int seen = 0;
};

} // namespace

void drainEvents(int timeoutMs)
{
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QElapsedTimer timer;
    timer.start();
    // Posted events run in the order they were posted, so the marker comes after everything that
    // was waiting; a round whose only event was the marker found the queue empty. Two such rounds
    // in a row let a deferred delete, which the loop handles after the posted events, show as well.
    int quietRounds = 0;
    while (quietRounds < 2 && timer.elapsed() <= timeoutMs) {
        counter.seen = 0;
        bool reached = false;
        QMetaObject::invokeMethod(&counter, [&reached] { reached = true; }, Qt::QueuedConnection);
        while (!reached && timer.elapsed() <= timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        quietRounds = reached && counter.seen <= 1 ? quietRounds + 1 : 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    // Leaves no marker behind for a later test when the time ran out.
    QCoreApplication::removePostedEvents(&counter);
}

void isolatePlatform(const QString &root)
{
    zk::platform::setPrivateTempRootOverride(root + QStringLiteral("/private"));
    zk::platform::setStandardSettings(std::make_shared<zk::platform::Settings>(root + QStringLiteral("/defaults.ini")));
    zk::platform::setCurrentSecretStore(std::make_shared<zk::platform::MemorySecretStore>());
}

} // namespace zk::test
