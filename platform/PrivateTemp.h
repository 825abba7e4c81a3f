#pragma once
// The private temporary root: one folder per user under which every subsystem keeps its scratch
// folders (export work directories, the images buffer, downloaded packages). The system temporary
// folder is shared by every user of the machine, so fixed folder names there could be taken over
// or read by someone else; this root is made with mode 0700, its owner is checked and links in it
// are never followed.
#include <QString>
#include <optional>

namespace zk::platform {

struct FolderResult {
    QString path;   // absolute path when ok
    QString error;  // a clear message otherwise
    bool ok() const { return error.isEmpty() && !path.isEmpty(); }
};

// The root: $ZK_PRIVATE_TMP when set (tests), else $XDG_RUNTIME_DIR/zakrel when that folder is
// usable, else the user's cache folder (~/.cache/zakrel/tmp).
FolderResult privateTempRoot();

// A folder below the root (one level, a plain name such as "com.zakrel.export"), made on demand
// with mode 0700 and checked the same way.
FolderResult privateFolder(const QString &name);

// Makes (when missing) and checks one private folder: a real folder, not a link, owned by this
// user, with no access for group or others (tightened when it is ours).
FolderResult ensurePrivateFolder(const QString &path);

// A folder of this process's own below a private folder: "<parent>/run-<UUID>", locked for as long
// as the process lives. Several processes of one user (two exports at once) each get their own, so
// none can empty another's scratch files; folders of processes that have ended are removed when a
// new one is claimed.
FolderResult claimProcessFolder(const QString &parentName);

// Overrides the root for this process (tests); an empty path restores the default. Returns the
// override set before.
QString setPrivateTempRootOverride(const QString &path);

// Overrides the root for the lifetime of the guard and then puts the earlier override back (tests).
class ScopedPrivateTempRoot {
public:
    explicit ScopedPrivateTempRoot(const QString &path) : m_previous(setPrivateTempRootOverride(path)) {}
    ~ScopedPrivateTempRoot() { setPrivateTempRootOverride(m_previous); }
    ScopedPrivateTempRoot(const ScopedPrivateTempRoot &) = delete;
    ScopedPrivateTempRoot &operator=(const ScopedPrivateTempRoot &) = delete;

private:
    QString m_previous;
};

// True when the name is a single plain path component: not empty, no separator, not "." or "..",
// no control characters.
bool isPlainFileName(const QString &name);

} // namespace zk::platform
