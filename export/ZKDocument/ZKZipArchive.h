#pragma once
// Writes a project package: a plain zip (no zip64 records, no encryption, no comments) whose entries
// are deflated at the default level and stamped with the local time at which each is written.
// The archive is built in a temporary file next to its destination and moved into place only when
// every entry and the central directory were written, so a full disk or an unwritable folder
// never leaves a half package under the final name, and never destroys what was there before.
#include <QByteArray>
#include <QString>

namespace zk {

class ZKZipArchive {
public:
    ZKZipArchive() = default;
    ~ZKZipArchive();
    ZKZipArchive(const ZKZipArchive &) = delete;
    ZKZipArchive &operator=(const ZKZipArchive &) = delete;

    // Starts a new archive that will become 'path'. False with an error text when it cannot.
    bool open(const QString &path);
    // Adds one entry with all its bytes. After a failure the archive is unusable.
    bool addEntry(const QString &name, const QByteArray &bytes);
    // Finishes the archive and moves it to its path. False (and nothing at the path changed) on failure.
    bool close();
    // Drops an unfinished archive.
    void discard();

    bool isOpen() const { return m_zip != nullptr; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

private:
    bool fail(const QString &error);

    void *m_zip = nullptr;
    QString m_path;
    QString m_tempPath;
    QString m_error;
};

} // namespace zk
