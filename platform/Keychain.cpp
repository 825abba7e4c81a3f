/*
 * Implements the secret stores declared in the header. QtKeychainStore turns each request into a
 * QtKeychain job that is created and started on the main thread. MemorySecretStore answers from a
 * map. Both hand their result to the callback through a queued call on the main thread. resultOf
 * maps a job's error onto a KeychainResult status and message. The process's store is one shared
 * pointer guarded by g_storeMutex: currentSecretStore creates the system store on demand, and
 * ScopedSecretStore swaps a store in and puts the previous one back when it is destroyed.
 */
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace zk::platform {

namespace {
std::mutex g_storeMutex;

// A function-local static, so the pointer exists before its first use; both callers hold
// g_storeMutex while they touch it.
std::shared_ptr<SecretStore> &installedStore()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}

// Runs the callback on the main thread, in a later turn of its event loop.
void postToMain(std::function<void()> work)
{
    // Needs a QCoreApplication to exist. Posting even from the main thread defers the work.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

KeychainResult resultOf(const QKeychain::Job &job)
{
    // Starts as Ok with empty data and error.
    KeychainResult result;
    switch (job.error()) {
    // Ok and NotFound return early, so they carry no error text.
    case QKeychain::NoError:
        result.status = KeychainResult::Status::Ok;
        return result;
    case QKeychain::EntryNotFound:
        result.status = KeychainResult::Status::NotFound;
        return result;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.status = KeychainResult::Status::NoBackend;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        result.status = KeychainResult::Status::Denied;
        break;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        result.status = KeychainResult::Status::Failed;
        break;
    }
    // An empty message from the job is replaced by a generic one, so every failure status reaching
    // here has readable text.
    result.error = job.errorString();
    if (result.error.isEmpty())
        result.error = QStringLiteral("The keychain could not be used.");
    return result;
}

// The job reports through its finished signal, on the thread it lives on (the main thread); a
// second queued hop keeps the report out of any call stack that started it.
template <typename Job>
void startJob(Job *job, const QString &key, SecretStore::Callback done, bool missingIsOk = false)
{
    // The job deletes itself after finishing, so neither this function nor the lambda frees it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    // The application object is the receiver, so the lambda runs in the main thread.
    QObject::connect(job, &QKeychain::Job::finished, QCoreApplication::instance(),
                     [done = std::move(done), missingIsOk](QKeychain::Job *finished) {
                         KeychainResult result = resultOf(*finished);
                         // Only a successful read copies the secret out; write and delete jobs
                         // leave data empty.
                         if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finished);
                             reader && result.ok())
                             result.data = reader->binaryData();
                         if (missingIsOk && result.status == KeychainResult::Status::NotFound)
                             result.status = KeychainResult::Status::Ok;
                         // A null callback is allowed: the job still runs and its result is
                         // dropped.
                         if (done)
                             postToMain([done, result] { done(result); });
                     });
    job->start();
}
} // namespace

void QtKeychainStore::read(const QString &service, const QString &key, Callback done)
{
    // The job is created inside the posted call, so it belongs to the main thread even when read
    // is called from another thread.
    postToMain([service, key, done = std::move(done)]() mutable {
        startJob(new QKeychain::ReadPasswordJob(service), key, std::move(done));
    });
}

void QtKeychainStore::write(const QString &service, const QString &key, const QByteArray &secret, Callback done)
{
    postToMain([service, key, secret, done = std::move(done)]() mutable {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setBinaryData(secret);
        startJob(job, key, std::move(done));
    });
}

void QtKeychainStore::remove(const QString &service, const QString &key, Callback done)
{
    postToMain([service, key, done = std::move(done)]() mutable {
        // true: remove treats a missing entry as success.
        startJob(new QKeychain::DeletePasswordJob(service), key, std::move(done), true);
    });
}

// Posting gives the in-memory store the same timing as the system store: the callback runs later,
// on the main thread.
void MemorySecretStore::report(Callback done, KeychainResult result)
{
    if (done)
        postToMain([done = std::move(done), result = std::move(result)] { done(result); });
}

void MemorySecretStore::read(const QString &service, const QString &key, Callback done)
{
    KeychainResult result;
    // A set failure status wins over the map, so reads, writes and removes all fail without
    // touching m_items.
    if (m_failure != KeychainResult::Status::Ok) {
        result.status = m_failure;
        result.error = QStringLiteral("The keychain could not be used.");
    } else if (auto it = m_items.find({service, key}); it != m_items.end()) {
        result.data = it->second;
    } else {
        result.status = KeychainResult::Status::NotFound;
    }
    report(std::move(done), result);
}

void MemorySecretStore::write(const QString &service, const QString &key, const QByteArray &secret, Callback done)
{
    KeychainResult result;
    if (m_failure != KeychainResult::Status::Ok) {
        result.status = m_failure;
        result.error = QStringLiteral("The keychain could not be used.");
    } else {
        // Writing an existing service and key pair overwrites its secret.
        m_items[{service, key}] = secret;
    }
    report(std::move(done), result);
}

void MemorySecretStore::remove(const QString &service, const QString &key, Callback done)
{
    KeychainResult result;
    if (m_failure != KeychainResult::Status::Ok) {
        result.status = m_failure;
        result.error = QStringLiteral("The keychain could not be used.");
    } else {
        // Erasing a missing pair does nothing, so remove reports Ok either way.
        m_items.erase({service, key});
    }
    report(std::move(done), result);
}

// These test accessors ignore m_failure and read the map directly.
bool MemorySecretStore::contains(const QString &service, const QString &key) const
{
    return m_items.count({service, key}) > 0;
}

QByteArray MemorySecretStore::secret(const QString &service, const QString &key) const
{
    auto it = m_items.find({service, key});
    // A missing pair gives an empty QByteArray, the same as a stored empty secret; contains tells
    // them apart.
    return it == m_items.end() ? QByteArray() : it->second;
}

std::shared_ptr<SecretStore> currentSecretStore()
{
    std::lock_guard lock(g_storeMutex);
    auto &store = installedStore();
    // The system store is created on the first request and again whenever nullptr was installed,
    // which is how setCurrentSecretStore(nullptr) restores it.
    if (!store)
        store = std::make_shared<QtKeychainStore>();
    return store;
}

std::shared_ptr<SecretStore> setCurrentSecretStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(g_storeMutex);
    // The previous pointer may be null if no store was ever requested or installed.
    auto previous = installedStore();
    installedStore() = std::move(store);
    return previous;
}

ScopedSecretStore::ScopedSecretStore(std::shared_ptr<SecretStore> store)
    : m_previous(setCurrentSecretStore(std::move(store)))
{
}

ScopedSecretStore::~ScopedSecretStore()
{
    // Restores exactly what was there before, including null; nested guards must be destroyed in
    // reverse order.
    setCurrentSecretStore(m_previous);
}

} // namespace zk::platform
