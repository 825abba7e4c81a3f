/*
 * Checks the private temporary folders. privateFolder creates folders under a root set by
 * ScopedPrivateTempRoot with mode 0700 and tightens looser ones. ensurePrivateFolder refuses
 * symlinks, files, relative paths and folders under one anyone may write to. claimProcessFolder
 * gives each call a folder of its own and removes folders whose lock nobody holds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/PrivateTemp.h"

using namespace zk::platform;

namespace {
// Uses lstat so a symlink's own mode is read, not its target's, and keeps only the permission
// bits. If lstat fails, st stays zeroed and 0 is returned after the failed check.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}
} // namespace

TEST(PrivateTemp, FoldersAreMadePrivateAndTightened)
{
    QTemporaryDir dir;
    // Neither "a" nor "b" exists yet: privateFolder creates the missing folders, and the root
    // itself ends up 0700.
    const QString root = dir.path() + QStringLiteral("/a/b");
    ScopedPrivateTempRoot scope(root);
    const FolderResult sub = privateFolder(QStringLiteral("com.zakrel.test"));
    ASSERT_TRUE(sub.ok()) << sub.error.toStdString();
    EXPECT_EQ(sub.path, root + QStringLiteral("/com.zakrel.test"));
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(sub.path), 0700u);

    ::chmod(QFile::encodeName(sub.path).constData(), 0777);
    ASSERT_TRUE(privateFolder(QStringLiteral("com.zakrel.test")).ok());
    EXPECT_EQ(modeOf(sub.path), 0700u);
}

TEST(PrivateTemp, RefusesLinksFilesAndUnsafeNames)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(target);
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(ensurePrivateFolder(link).ok());
    // A folder on the way that anyone may change is refused too.
    const QString open = dir.path() + QStringLiteral("/open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    // The call fails and creates nothing below the open folder.
    EXPECT_FALSE(ensurePrivateFolder(open + QStringLiteral("/inside")).ok());
    EXPECT_FALSE(QDir(open + QStringLiteral("/inside")).exists());

    QFile file(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ensurePrivateFolder(file.fileName()).ok());
    EXPECT_FALSE(ensurePrivateFolder(QStringLiteral("relative/path")).ok());

    // Refused names: empty, "." and "..", both kinds of separator, and a line break. Spaces and
    // inner dots are allowed.
    for (const char *name : {"", ".", "..", "a/b", "a\\b", "a\nb"})
        EXPECT_FALSE(isPlainFileName(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(isPlainFileName(QStringLiteral("Image 1.png")));
}

TEST(PrivateTemp, EachProcessClaimsItsOwnFolderAndEndedOnesAreCleared)
{
    QTemporaryDir dir;
    ScopedPrivateTempRoot scope(dir.path() + QStringLiteral("/root"));
    const FolderResult first = claimProcessFolder(QStringLiteral("com.zakrel.test"));
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    QFile keep(first.path + QStringLiteral("/package"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    // A folder left by a process that has ended: nobody holds its lock.
    const QString stale = dir.path() + QStringLiteral("/root/com.zakrel.test/run-stale");
    QDir().mkpath(stale);

    const FolderResult second = claimProcessFolder(QStringLiteral("com.zakrel.test"));
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second.path, first.path);
    EXPECT_TRUE(QFile::exists(first.path + QStringLiteral("/package"))); // still held: left alone
    EXPECT_FALSE(QDir(stale).exists());
    EXPECT_EQ(modeOf(second.path), 0700u);
}
