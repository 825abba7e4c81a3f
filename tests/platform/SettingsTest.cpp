/*
 * Settings keeps keys and values in an INI file at a given path, so values written and synced are
 * read back after reopening. A missing key gives a null string. ScopedSettingsFile swaps the
 * shared standardSettings for a store on its own file and puts the previous shared pointer back
 * when it ends.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/Settings.h"

using zk::platform::ScopedSettingsFile;
using zk::platform::Settings;
using zk::platform::standardSettings;

TEST(Settings, ValuesSurviveInTheIniFileAndMissingTextIsNull)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        Settings settings(path);
        // Null, not merely empty, for a key that was never written.
        EXPECT_TRUE(settings.stringValue(QStringLiteral("jiraUrl")).isNull());
        settings.setValue(QStringLiteral("jiraUrl"), QStringLiteral("https://jira.example.com:8443/jira"));
        settings.setValue(QStringLiteral("kClearCach0"), true);
        settings.setValue(QStringLiteral("gone"), QStringLiteral("x"));
        settings.remove(QStringLiteral("gone"));
        // sync writes to disk before the object goes away, so the reopened store reads from the
        // file.
        settings.sync();
    }
    Settings reopened(path);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("jiraUrl")), QStringLiteral("https://jira.example.com:8443/jira"));
    EXPECT_TRUE(reopened.boolValue(QStringLiteral("kClearCach0")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("gone")));
}

TEST(Settings, ScopedFileReplacesTheStandardStoreAndRestoresIt)
{
    // Holding the shared pointer lets the end of the test check that the very same store is back.
    auto before = standardSettings();
    QTemporaryDir dir;
    {
        ScopedSettingsFile scoped(dir.filePath(QStringLiteral("scoped.ini")));
        EXPECT_EQ(standardSettings().get(), &scoped.settings());
        standardSettings()->setValue(QStringLiteral("key"), 1);
        EXPECT_FALSE(before->contains(QStringLiteral("key")));
    }
    EXPECT_EQ(standardSettings(), before);
}
