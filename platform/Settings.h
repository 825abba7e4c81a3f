#pragma once
// User defaults of the host application's domain. The process has one current store, reached
// through standardSettings(); by default it is the host's own settings file, and tests point it at a
// temporary INI file so they never touch the user's defaults.
#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

namespace zk::platform {

// The defaults domain of the host application the plug-in runs in.
inline constexpr const char *kHostDefaultsDomain = "com.bohemiancoding.sketch3";

class Settings {
public:
    // The host application's defaults (QSettings of its domain, in the user's scope).
    Settings();
    // A store kept in the given INI file (made on first write).
    explicit Settings(const QString &iniPath);
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    // The text stored under the key, or a null QString when there is none.
    QString stringValue(const QString &key) const;
    bool boolValue(const QString &key, bool fallback = false) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes to disk.
    void sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// The process's current store (the host's defaults until another one is installed).
std::shared_ptr<Settings> standardSettings();

// Installs a store; nullptr restores the host's defaults. Returns the store installed before.
std::shared_ptr<Settings> setStandardSettings(std::shared_ptr<Settings> settings);

// Makes a store in the INI file the current one for the lifetime of the guard (tests).
class ScopedSettingsFile {
public:
    explicit ScopedSettingsFile(const QString &iniPath);
    ~ScopedSettingsFile();
    ScopedSettingsFile(const ScopedSettingsFile &) = delete;
    ScopedSettingsFile &operator=(const ScopedSettingsFile &) = delete;
    Settings &settings() { return *m_settings; }

private:
    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<Settings> m_previous;
};

} // namespace zk::platform
