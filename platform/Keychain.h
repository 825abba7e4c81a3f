#pragma once
// A small store for secrets (session values, authorisations), reached by service and key. Every
// operation is asynchronous and reports once, on the main thread, never inside the call that
// started it. The process has one current store: the system keychain (Secret Service through
// QtKeychain, never with a clear-text fallback) unless tests install another one.
#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace zk::platform {

struct KeychainResult {
    enum class Status {
        Ok,          // the operation succeeded (for a read: the secret is in data)
        NotFound,    // no secret under that service and key
        NoBackend,   // no keychain service is reachable
        Denied,      // the keychain refused access
        Failed,      // anything else; see error
    };
    Status status = Status::Ok;
    QByteArray data;  // the secret of a successful read
    QString error;    // a readable message when status is neither Ok nor NotFound

    bool ok() const { return status == Status::Ok; }
};

class SecretStore {
public:
    using Callback = std::function<void(const KeychainResult &)>;

    virtual ~SecretStore() = default;
    virtual void read(const QString &service, const QString &key, Callback done) = 0;
    virtual void write(const QString &service, const QString &key, const QByteArray &secret, Callback done) = 0;
    // Removing a secret that isn't there reports Ok.
    virtual void remove(const QString &service, const QString &key, Callback done) = 0;
};

// The system keychain through QtKeychain, with its insecure fallback turned off.
class QtKeychainStore final : public SecretStore {
public:
    void read(const QString &service, const QString &key, Callback done) override;
    void write(const QString &service, const QString &key, const QByteArray &secret, Callback done) override;
    void remove(const QString &service, const QString &key, Callback done) override;
};

// Keeps secrets in memory (unit tests). It can be told to fail every operation.
class MemorySecretStore final : public SecretStore {
public:
    void read(const QString &service, const QString &key, Callback done) override;
    void write(const QString &service, const QString &key, const QByteArray &secret, Callback done) override;
    void remove(const QString &service, const QString &key, Callback done) override;

    // Direct access for tests.
    bool contains(const QString &service, const QString &key) const;
    QByteArray secret(const QString &service, const QString &key) const;
    int size() const { return static_cast<int>(m_items.size()); }
    // Every later operation reports this status (Ok restores normal work).
    void setFailure(KeychainResult::Status status) { m_failure = status; }

private:
    void report(Callback done, KeychainResult result);

    std::map<std::pair<QString, QString>, QByteArray> m_items;
    KeychainResult::Status m_failure = KeychainResult::Status::Ok;
};

// The process's current store (the system keychain until another one is installed).
std::shared_ptr<SecretStore> currentSecretStore();

// Installs a store; nullptr restores the system keychain. Returns the store installed before.
std::shared_ptr<SecretStore> setCurrentSecretStore(std::shared_ptr<SecretStore> store);

// Installs a store for the lifetime of the guard (tests).
class ScopedSecretStore {
public:
    explicit ScopedSecretStore(std::shared_ptr<SecretStore> store);
    ~ScopedSecretStore();
    ScopedSecretStore(const ScopedSecretStore &) = delete;
    ScopedSecretStore &operator=(const ScopedSecretStore &) = delete;

private:
    std::shared_ptr<SecretStore> m_previous;
};

} // namespace zk::platform
