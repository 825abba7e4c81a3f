/*
 * Makes and checks the per-user private folders. Each path is walked from "/": missing parts are
 * made with mode 0700, and links or folders that other users can change are refused. The final
 * folder is then opened without following links, its owner is checked and its mode tightened.
 * privateTempRoot picks the root from the test override, the environment or the cache folder, and
 * privateFolder and claimProcessFolder build one and two levels below it. A process folder is tied
 * to an flock held on its lock file, so a later claim can tell the folders of ended runs apart and
 * remove them.
 */
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QUuid>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zk::platform {

namespace {
// Guards g_override so that a read in overrideRoot and a write through setPrivateTempRootOverride
// never overlap.
std::mutex g_overrideMutex;
QString g_override;

// Reads errno when called, so it must come before any other call that may change errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString overrideRoot()
{
    std::lock_guard lock(g_overrideMutex);
    return g_override;
}

bool trustedOwner(const struct stat &st)
{
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// A folder on the way is trusted when root or this user owns it and nobody else can rename entries
// in it (not writable by others, or sticky like /tmp).
bool trustedFolder(const struct stat &st)
{
    // 022 tests write access for group and others: /tmp with mode 1777 passes through the sticky
    // bit, while a folder of this user with mode 0775 fails.
    return trustedOwner(st) && ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Makes each missing component of an absolute path. Links on the way are followed only when the
// link and its target belong to root or to this user (the usual trust rule for paths).
bool makePathTrusted(const QString &path, QString *error)
{
    // cleanPath drops "." and ".." first, so "/a/./b/../c" is walked as /a and then /a/c.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const bool last = i + 1 == parts.size();
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        // lstat sees a link as a link, not as its target.
        if (::lstat(native.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                struct stat target {};
                // A link passes only when root or this user owns it and it resolves to a trusted
                // folder; the walk then goes on through the link's name, so later parts sit below
                // that target.
                if (!trustedOwner(st) || ::stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode)
                    || !trustedFolder(target)) {
                    *error = QStringLiteral("%1 is a link that cannot be trusted").arg(current);
                    return false;
                }
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                *error = QStringLiteral("%1 is not a folder").arg(current);
                return false;
            }
            // The last folder is checked, and tightened when it is ours, by the caller.
            if (!last && !trustedFolder(st)) {
                *error = QStringLiteral("%1 can be changed by other users").arg(current);
                return false;
            }
            continue;
        }
        // A missing part is made with mode 0700 (less the umask); EEXIST is accepted when the
        // entry appears between lstat and mkdir.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot create %1: %2").arg(current, errnoText());
            return false;
        }
    }
    return true;
}
} // namespace

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

FolderResult ensurePrivateFolder(const QString &path)
{
    FolderResult result;
    // The walk builds every path from "/", so a relative path is refused here.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        result.error = QStringLiteral("private folder path is not absolute: '%1'").arg(path);
        return result;
    }
    const QString clean = QDir::cleanPath(path);
    QString error;
    if (!makePathTrusted(clean, &error)) {
        result.error = error;
        return result;
    }
    const QByteArray native = QFile::encodeName(clean);
    // O_NOFOLLOW makes the open fail when the last component is a link, even one the walk
    // accepted, and fstat then checks the very folder that was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        result.error = QStringLiteral("cannot open %1: %2").arg(clean, errnoText());
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = QStringLiteral("cannot inspect %1: %2").arg(clean, errnoText());
    } else if (st.st_uid != ::geteuid()) {
        result.error = QStringLiteral("%1 belongs to another user").arg(clean);
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        result.error = QStringLiteral("cannot make %1 private: %2").arg(clean, errnoText());
    }
    ::close(fd);
    // The path is set only on success, so ok() is false after any error.
    if (result.error.isEmpty())
        result.path = clean;
    return result;
}

FolderResult privateTempRoot()
{
    // The test override comes first, then ZK_PRIVATE_TMP, and only then the runtime and cache
    // folders.
    const QString forced = overrideRoot();
    if (!forced.isEmpty())
        return ensurePrivateFolder(forced);
    const QByteArray env = qgetenv("ZK_PRIVATE_TMP");
    if (!env.isEmpty())
        return ensurePrivateFolder(QFile::decodeName(env));

    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString runtimeDir = QFile::decodeName(runtime);
        struct stat st {};
        const QByteArray native = QFile::encodeName(runtimeDir);
        // The runtime folder must itself be a real folder of this user with no group or other
        // access; otherwise, or when its zakrel folder fails, the cache folder is used.
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0) {
            FolderResult result = ensurePrivateFolder(runtimeDir + QStringLiteral("/zakrel"));
            if (result.ok())
                return result;
        }
    }
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return ensurePrivateFolder(cache + QStringLiteral("/zakrel/tmp"));
}

FolderResult privateFolder(const QString &name)
{
    // The name is checked before the root is made, so a name such as "../x" never touches the
    // disk.
    if (!isPlainFileName(name))
        return {QString(), QStringLiteral("not a plain folder name: '%1'").arg(name)};
    FolderResult root = privateTempRoot();
    if (!root.ok())
        return root;
    return ensurePrivateFolder(root.path + QLatin1Char('/') + name);
}

namespace {
const char kProcessLock[] = "/.lock";

// An exclusive lock on the folder's lock file; -1 when another process holds it (or it cannot be
// opened).
int lockFolder(const QString &folder)
{
    const QByteArray lockPath = QFile::encodeName(folder + QLatin1String(kProcessLock));
    // O_CREAT makes the lock file on first use, and O_NOFOLLOW refuses a link put in its place.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // LOCK_NB returns at once instead of waiting, so the folder of a live process is skipped
    // rather than blocking the claim.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

FolderResult claimProcessFolder(const QString &parentName)
{
    const FolderResult parent = privateFolder(parentName);
    if (!parent.ok())
        return parent;
    // Folders whose lock nobody holds belong to processes that have ended.
    const QStringList runs = QDir(parent.path).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &run : runs) {
        const QString folder = parent.path + QLatin1Char('/') + run;
        const int fd = lockFolder(folder);
        if (fd >= 0) {
            // The folder is removed while its lock is held, and the descriptor is closed only
            // afterwards.
            QDir(folder).removeRecursively();
            ::close(fd);
        }
    }
    // A fresh UUID gives each claim a name that no other process uses.
    FolderResult mine = ensurePrivateFolder(parent.path + QStringLiteral("/run-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!mine.ok())
        return mine;
    // The descriptor stays open, and the lock held, until the process ends.
    if (lockFolder(mine.path) < 0)
        return {QString(), QStringLiteral("cannot lock %1").arg(mine.path)};
    return mine;
}

QString setPrivateTempRootOverride(const QString &path)
{
    std::lock_guard lock(g_overrideMutex);
    return std::exchange(g_override, path);
}

} // namespace zk::platform
