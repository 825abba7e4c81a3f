#pragma once
// Reads the entries of a zip archive held in memory. Entries are looked up by their exact stored
// name in the archive's own directory and inflated into memory; nothing is ever written to disk.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace host::loader {

struct ZipMemoryStream;

class ZipReader {
public:
    struct Entry {
        std::uint64_t position = 0;   // offset of the entry's directory record
        std::uint64_t number = 0;     // index in the directory
        std::uint64_t declaredSize = 0;
        bool encrypted = false;
        bool duplicate = false;       // another entry carries the same name
    };

    // Opens the archive; on failure error() says why and every read fails. maxEntries bounds the
    // directory so that a crafted archive can't make the index grow without end.
    ZipReader(QByteArray bytes, qsizetype maxEntries);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool isOpen() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    bool contains(const QString &name) const { return m_entries.contains(name); }
    QStringList names() const { return m_entries.keys(); }

    enum class ReadStatus { Ok, Missing, TooLarge, Damaged };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        QByteArray bytes;
        QString detail; // what went wrong, for the caller's message
    };
    // Inflates one entry. maxBytes bounds the entry; the running total of inflated bytes is kept in
    // totalBudget, which is lowered by what is read and fails the read when it would go below 0.
    ReadResult read(const QString &name, qint64 maxBytes, qint64 &totalBudget);

private:
    QByteArray m_bytes;
    std::unique_ptr<ZipMemoryStream> m_stream;
    void *m_unz = nullptr;
    QHash<QString, Entry> m_entries;
    QString m_error;
};

} // namespace host::loader
