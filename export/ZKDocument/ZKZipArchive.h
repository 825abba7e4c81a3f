#pragma once
// Writes a project package: a plain zip (no zip64 records, no encryption, no comments) whose entries
// are deflated at the default level and stamped with the local time at which each is written.
// The archive is built in a temporary file next to its destination and moved into place only when
// every entry and the central directory were written, so a full disk or an unwritable folder
// never leaves a half package under the final name, and never destroys what was there before.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace zk {

// The bytes of an entry deflated beforehand (on any thread), exactly as the archive would have
// deflated them itself, with what the archive records about them.
struct ZKDeflatedEntry {
    QByteArray deflated;
    quint64 size = 0;  // of the bytes before deflating
    quint32 crc = 0;
    bool ok = false;
};
// Raw deflate at the default level, 15-bit window, memory level 8, default strategy.
ZKDeflatedEntry zkDeflateEntry(QByteArrayView bytes);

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
    // Adds an entry piece by piece: beginEntry(), writeEntry() as often as needed, endEntry().
    bool beginEntry(const QString &name);
    bool writeEntry(QByteArrayView bytes);
    bool endEntry();
    // Adds an entry deflated beforehand; the archive holds the same bytes as with addEntry().
    bool addDeflatedEntry(const QString &name, const ZKDeflatedEntry &entry);
    // Finishes the archive and moves it to its path. False (and nothing at the path changed) on failure.
    bool close();
    // Drops an unfinished archive.
    void discard();

    bool isOpen() const { return m_zip != nullptr; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

private:
    bool fail(const QString &error);
    bool openEntry(const QString &name, bool raw);

    // The largest entry a zip without zip64 records holds.
    static constexpr quint64 kMaxEntrySize = 0xFFFFFFFEu;

    void *m_zip = nullptr;
    QString m_path;
    QString m_tempPath;
    QString m_error;
    QString m_entryName;
    quint64 m_entrySize = 0;
    bool m_inEntry = false;
};

// Reads a package back, entry by entry in the archive's order, each inflated a piece at a time and
// checked against its recorded checksum.
class ZKZipReader {
public:
    // Hands the bytes of the current entry to 'sink' a piece at a time; false when the entry is
    // damaged or the sink refused a piece.
    using EntryReader = std::function<bool(const std::function<bool(QByteArrayView)> &sink)>;
    // Gets each entry's name and its reader; returns false to stop with the reason in *error.
    using EntryVisitor = std::function<bool(const QString &name, const EntryReader &read, QString *error)>;

    // False (with the reason) when the package cannot be opened or read, or the visitor stopped.
    static bool readEntries(const QString &path, const EntryVisitor &visit, QString *error);
};

} // namespace zk
