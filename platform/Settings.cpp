/*
 * Backs each Settings with one QSettings, either the host's native user-scope store or an INI
 * file, and keeps the process's current store in one shared pointer behind a mutex.
 * standardSettings makes the default store on first use; setStandardSettings swaps in another and
 * hands back the old one, which ScopedSettingsFile keeps and restores.
 */
#include "platform/Settings.h"

#include <QSettings>
#include <mutex>

namespace zk::platform {

namespace {
std::mutex g_settingsMutex;

// A function-local static, so the slot exists from its first use; every access to it goes through
// g_settingsMutex.
std::shared_ptr<Settings> &installedSettings()
{
    static std::shared_ptr<Settings> settings;
    return settings;
}
} // namespace

Settings::Settings()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(kHostDefaultsDomain)))
{
}

Settings::Settings(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

Settings::~Settings() = default;

bool Settings::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant Settings::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

QString Settings::stringValue(const QString &key) const
{
    if (!m_settings->contains(key))
        return {};
    return m_settings->value(key).toString();
}

bool Settings::boolValue(const QString &key, bool fallback) const
{
    return m_settings->value(key, fallback).toBool();
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

void Settings::remove(const QString &key)
{
    m_settings->remove(key);
}

void Settings::sync()
{
    m_settings->sync();
}

QString Settings::fileName() const
{
    return m_settings->fileName();
}

std::shared_ptr<Settings> standardSettings()
{
    std::lock_guard lock(g_settingsMutex);
    auto &settings = installedSettings();
    // Also runs after setStandardSettings(nullptr), so the next caller gets a fresh store of the
    // host's defaults.
    if (!settings)
        settings = std::make_shared<Settings>();
    return settings;
}

std::shared_ptr<Settings> setStandardSettings(std::shared_ptr<Settings> settings)
{
    std::lock_guard lock(g_settingsMutex);
    // The old pointer is copied before the move, so the caller receives the store that was
    // installed until now.
    auto previous = installedSettings();
    installedSettings() = std::move(settings);
    return previous;
}

ScopedSettingsFile::ScopedSettingsFile(const QString &iniPath)
    : m_settings(std::make_shared<Settings>(iniPath))
    , m_previous(setStandardSettings(m_settings))
{
}

ScopedSettingsFile::~ScopedSettingsFile()
{
    // Writes the INI file before the store is uninstalled, so anything reading the file after the
    // guard sees every value; the store itself lives on while any caller still holds its pointer.
    m_settings->sync();
    setStandardSettings(m_previous);
}

} // namespace zk::platform
