#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

#include "platform/Keychain.h"
#include "tests/support/TestSupport.h"

using zk::platform::KeychainResult;
using zk::platform::MemorySecretStore;
using zk::platform::QtKeychainStore;
using zk::platform::SecretStore;

namespace {
// Runs one operation and waits for its single report, checking that it never arrives inside the call.
template <typename Start>
KeychainResult runOp(Start start)
{
    std::optional<KeychainResult> result;
    int reports = 0;
    start([&](const KeychainResult &r) {
        result = r;
        ++reports;
    });
    EXPECT_EQ(reports, 0) << "reported inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports > 0; }, 20000));
    // The operation has its answer: a second report could only be a queued one.
    zk::test::drainEvents();
    EXPECT_EQ(reports, 1);
    return result.value_or(KeychainResult{KeychainResult::Status::Failed, {}, QStringLiteral("no report")});
}

// A Secret Service runs on the session bus, or the bus would start one when asked.
bool secretServiceOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

void roundTrip(SecretStore &store, const QString &service)
{
    const QString key = QStringLiteral("https://jira.example.com/");
    const QByteArray secret("s3cr\0et", 7);
    auto missing = runOp([&](auto cb) { store.read(service, key, cb); });
    EXPECT_EQ(missing.status, KeychainResult::Status::NotFound);

    EXPECT_TRUE(runOp([&](auto cb) { store.write(service, key, secret, cb); }).ok());
    auto read = runOp([&](auto cb) { store.read(service, key, cb); });
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.data, secret);

    EXPECT_TRUE(runOp([&](auto cb) { store.write(service, key, QByteArray("newer"), cb); }).ok());
    EXPECT_EQ(runOp([&](auto cb) { store.read(service, key, cb); }).data, QByteArray("newer"));

    EXPECT_TRUE(runOp([&](auto cb) { store.remove(service, key, cb); }).ok());
    EXPECT_EQ(runOp([&](auto cb) { store.read(service, key, cb); }).status, KeychainResult::Status::NotFound);
    // Removing what is gone is no failure.
    EXPECT_TRUE(runOp([&](auto cb) { store.remove(service, key, cb); }).ok());
}
} // namespace

TEST(Keychain, MemoryStoreRoundTripAndFailures)
{
    MemorySecretStore store;
    roundTrip(store, QStringLiteral("zk-test"));
    store.setFailure(KeychainResult::Status::NoBackend);
    auto failed = runOp([&](auto cb) { store.write(QStringLiteral("s"), QStringLiteral("k"), "v", cb); });
    EXPECT_EQ(failed.status, KeychainResult::Status::NoBackend);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(store.size(), 0);
}

// The system keychain, for real: runs under ./zk test, which starts a Secret Service for the run
// and says so; there a missing service is a failure. Run on its own, without any Secret Service
// on the session bus, there is nothing to test; one that is there and answers with an error is a
// failure.
TEST(Keychain, SystemKeychainRoundTrip)
{
    if (!secretServiceOnSessionBus()) {
        if (!qEnvironmentVariableIsEmpty("ZK_EXPECT_SECRET_SERVICE"))
            FAIL() << "no Secret Service on the session bus, though the test run started one";
        GTEST_SKIP() << "no Secret Service on the session bus";
    }
    QtKeychainStore store;
    const QString service = QStringLiteral("zk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    roundTrip(store, service);
}
